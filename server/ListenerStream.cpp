#include "server/ListenerStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cstring>

namespace tarnwick {

namespace {

thread_local ListenerStream* currentStream = nullptr;

const size_t kMaxHeadLine = 64 * 1024;

bool pollFor(int fd, short events, int milliseconds) {
    struct pollfd p {};
    p.fd = fd;
    p.events = events;
    int rc;
    do {
        rc = ::poll(&p, 1, milliseconds);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Puts a socket in non-blocking mode for a scope.
class NonBlocking {
public:
    explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
        if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    }
    ~NonBlocking() {
        if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
    }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    int fd_;
    int flags_;
};

void addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
        port = ntohs(in6->sin6_port);
    }
    ip = buf;
}

}  // namespace

ListenerStream::ListenerStream(int fd, SSL* ssl, time_t readTimeoutSeconds, time_t writeTimeoutSeconds)
    : fd_(fd), ssl_(ssl), readTimeout_(readTimeoutSeconds), writeTimeout_(writeTimeoutSeconds) {
    // The kernel keeps the write time limit, so a reply costs no poll
    // before each piece; a send that cannot go on for that long fails.
    timeval limit{static_cast<time_t>(writeTimeout_), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

ListenerStream* ListenerStream::current() { return currentStream; }
void ListenerStream::setCurrent(ListenerStream* stream) { currentStream = stream; }

bool ListenerStream::is_readable() const {
    if (aborted_) return false;
    if (pos_ < buffer_.size()) return true;
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    int waitMs = readWaitMs();
    return waitMs > 0 && pollFor(fd_, POLLIN, waitMs);
}

int ListenerStream::readWaitMs() const {
    int waitMs = static_cast<int>(readTimeout_ * 1000);
    if (!inHead_) return waitMs;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(headDeadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::min<int64_t>(waitMs, std::max<int64_t>(left.count(), 0)));
}

bool ListenerStream::waitReadable(int milliseconds) const {
    if (aborted_) return false;
    if (pos_ < buffer_.size()) return true;
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    return pollFor(fd_, POLLIN, milliseconds);
}

bool ListenerStream::is_writable() const { return !aborted_; }

bool ListenerStream::fill() {
    if (pos_ > 0 && pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
        lineEnd_ = std::string::npos;
    }
    if (aborted_) return false;
    char chunk[65536];
    ssize_t n = ssl_ ? readTls(chunk, sizeof chunk) : readPlain(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    lineEnd_ = std::string::npos;
    return true;
}

bool ListenerStream::waitSocket(short events) const {
    int waitMs = events == POLLOUT ? static_cast<int>(writeTimeout_ * 1000) : readWaitMs();
    return waitMs > 0 && pollFor(fd_, events, waitMs);
}

// Waits here rather than through is_readable(), which answers at once while
// part of a line is buffered, so a trickling client cannot keep a read
// going past the head's deadline.
// Bytes already there are taken without a poll: the next request of a
// kept-alive connection usually is. The head's deadline holds all the same.
ssize_t ListenerStream::readPlain(char* into, size_t size) {
    for (;;) {
        if (readWaitMs() <= 0) return -1;
        ssize_t n = ::recv(fd_, into, size, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (errno != EINTR && !waitSocket(POLLIN)) return -1;
    }
}

// Non-blocking for the call: a blocking SSL_read would stay inside while a
// record arrives byte by byte, whatever the deadline.
ssize_t ListenerStream::readTls(char* into, size_t size) {
    NonBlocking during(fd_);
    for (;;) {
        int n = SSL_read(ssl_, into, static_cast<int>(size));
        if (n > 0) return n;
        int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_WANT_READ && waitSocket(POLLIN)) continue;
        if (error == SSL_ERROR_WANT_WRITE && waitSocket(POLLOUT)) continue;
        return -1;
    }
}

bool ListenerStream::acceptTls(SSL* ssl, int fd, std::chrono::steady_clock::time_point deadline) {
    NonBlocking during(fd);
    for (;;) {
        int rc = SSL_accept(ssl);
        if (rc == 1) return true;
        int error = SSL_get_error(ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!pollFor(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, static_cast<int>(left.count())))
            return false;
    }
}

void ListenerStream::beginRequest(std::chrono::steady_clock::time_point headDeadline) {
    headDeadline_ = headDeadline;
    inHead_ = true;
    atLineStart_ = true;
    requestLine_ = true;
}

size_t ListenerStream::prepareHeadLine() {
    size_t nl;
    while ((nl = buffer_.find('\n', pos_)) == std::string::npos) {
        // The library refuses over-long lines itself; hand those on as they are.
        if (buffer_.size() - pos_ > kMaxHeadLine || !fill()) return std::string::npos;
    }
    if (requestLine_) {
        requestLine_ = false;
        return nl;
    }
    if (nl == pos_ || (nl == pos_ + 1 && buffer_[pos_] == '\r')) {
        inHead_ = false;
        return nl;
    }
    if (nl - pos_ >= 6 && strncasecmp(buffer_.data() + pos_, "range:", 6) == 0)
        memcpy(buffer_.data() + pos_, "x-rng:", 6);
    size_t colon = buffer_.find(':', pos_);
    if (colon == std::string::npos || colon > nl) return nl;
    for (size_t i = buffer_.find('%', colon); i < nl; i = buffer_.find('%', i + 3)) {
        buffer_.insert(i + 1, "25");
        nl += 2;
    }
    return nl;
}

ssize_t ListenerStream::read(char* ptr, size_t size) {
    // The library reads the head a byte at a time; inside a line whose end
    // is already known, a byte is all there is to do.
    if (size == 1 && inHead_ && !atLineStart_ && !aborted_ && lineEnd_ != std::string::npos && pos_ <= lineEnd_ &&
        lineEnd_ < buffer_.size()) {
        *ptr = buffer_[pos_];
        atLineStart_ = pos_++ == lineEnd_;
        return 1;
    }
    if (aborted_ || size == 0) return aborted_ ? -1 : 0;
    if (pos_ >= buffer_.size() && !fill()) return -1;
    if (inHead_ && atLineStart_) {
        // The line's end as found there, '%' escapes and all.
        lineEnd_ = prepareHeadLine();
        atLineStart_ = false;
        if (pos_ >= buffer_.size()) return -1;
    }
    size_t n = std::min(size, buffer_.size() - pos_);
    if (inHead_) {
        // Hand out the head line by line so each new line gets looked at.
        // The library reads the head a byte at a time, so the line's end is
        // looked for once, not at every byte.
        if (lineEnd_ == std::string::npos || lineEnd_ < pos_) lineEnd_ = buffer_.find('\n', pos_);
        size_t nl = lineEnd_;
        if (nl != std::string::npos && nl - pos_ + 1 < n) n = nl - pos_ + 1;
        if (nl != std::string::npos && nl < pos_ + n) atLineStart_ = true;
    }
    memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ListenerStream::sendFile(int fileFd, int64_t offset, size_t count) {
    off_t at = static_cast<off_t>(offset);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::sendfile(fd_, fileFd, &at, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    alreadySent_ += done;
    return done > 0 ? static_cast<ssize_t>(done) : -1;
}

ssize_t ListenerStream::write(const char* ptr, size_t size) {
    if (alreadySent_ > 0) {
        size_t n = std::min(size, alreadySent_);
        alreadySent_ -= n;
        return static_cast<ssize_t>(n);
    }
    size_t done = 0;
    while (done < size) {
        if (aborted_) return -1;
        ssize_t n;
        if (ssl_) {
            n = SSL_write(ssl_, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 30)));
            if (n <= 0) return -1;
        } else {
            n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

// Asked at every request; the answers last as long as the connection.
void ListenerStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    lookUp(remote_, fd_, ::getpeername);
    ip = remote_.ip;
    port = remote_.port;
}

void ListenerStream::get_local_ip_and_port(std::string& ip, int& port) const {
    lookUp(local_, fd_, ::getsockname);
    ip = local_.ip;
    port = local_.port;
}

void ListenerStream::lookUp(Address& address, int fd, int (*name)(int, sockaddr*, socklen_t*)) {
    if (address.known) return;
    sockaddr_storage addr {};
    socklen_t len = sizeof addr;
    if (name(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, address.ip, address.port);
    address.known = true;
}

void ListenerStream::abort() {
    aborted_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace tarnwick
