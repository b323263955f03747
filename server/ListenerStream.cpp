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

// A body may keep the service waiting this long, and a second more for each
// kMinBodyRate bytes it brought: a client on the slowest link still sends
// that much, a client that trickles a byte now and then does not.
const int64_t kBodyGraceMs = 10'000;
const int64_t kMinBodyRate = 1024;

bool pollFor(int fd, short events, int milliseconds)
{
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
    explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL))
    {
        if (flags_ >= 0)
            ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    }
    ~NonBlocking()
    {
        if (flags_ >= 0)
            ::fcntl(fd_, F_SETFL, flags_);
    }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    int fd_;
    int flags_;
};

void addressOf(const sockaddr_storage& addr, std::string& ip, int& port)
{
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

ListenerStream::ListenerStream(int fd, SSL* ssl, time_t readTimeoutSeconds, time_t writeTimeoutSeconds, ClientWaits* waits)
    : fd_(fd),
      ssl_(ssl),
      readTimeout_(readTimeoutSeconds),
      writeTimeout_(writeTimeoutSeconds),
      waits_(waits),
      since_(std::chrono::steady_clock::now())
{
    // The kernel keeps the write time limit, so a reply costs no poll
    // before each piece; a send that cannot go on for that long fails.
    timeval limit{static_cast<time_t>(writeTimeout_), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

ListenerStream* ListenerStream::current()
{
    return currentStream;
}
void ListenerStream::setCurrent(ListenerStream* stream)
{
    currentStream = stream;
}

bool ListenerStream::is_readable() const
{
    if (aborted_)
        return false;
    if (pos_ < buffer_.size())
        return true;
    if (ssl_ && SSL_pending(ssl_) > 0)
        return true;
    int waitMs = readWaitMs();
    return waitMs > 0 && waitForClient(POLLIN, waitMs);
}

int ListenerStream::readWaitMs() const
{
    int waitMs = static_cast<int>(readTimeout_ * 1000);
    if (!inHead_) {
        int64_t left = kBodyGraceMs + bodyBytes_ * 1000 / kMinBodyRate - bodyWaitedMs_;
        return static_cast<int>(std::clamp<int64_t>(left, 0, waitMs));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(headDeadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::min<int64_t>(waitMs, std::max<int64_t>(left.count(), 0)));
}

bool ListenerStream::waitReadable(int milliseconds) const
{
    if (aborted_)
        return false;
    if (pos_ < buffer_.size())
        return true;
    if (ssl_ && SSL_pending(ssl_) > 0)
        return true;
    return waitForClient(POLLIN, milliseconds);
}

bool ListenerStream::waitForClient(short events, int milliseconds) const
{
    ClientWaits::Wait counted(waits_, const_cast<ListenerStream*>(this), since_);
    return pollFor(fd_, events, milliseconds) && !aborted_;
}

bool ListenerStream::is_writable() const
{
    return !aborted_;
}

bool ListenerStream::fill()
{
    if (pos_ > 0 && pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
        lineEnd_ = std::string::npos;
    }
    if (aborted_)
        return false;
    char chunk[65536];
    ssize_t n = ssl_ ? readTls(chunk, sizeof chunk) : readPlain(chunk, sizeof chunk);
    if (n <= 0) {
        // A body cut short leaves the connection in no state for another request.
        if (!inHead_)
            closeAfterReply_ = true;
        return false;
    }
    if (!inHead_)
        bodyBytes_ += n;
    buffer_.append(chunk, static_cast<size_t>(n));
    lineEnd_ = std::string::npos;
    return true;
}

bool ListenerStream::waitSocket(short events)
{
    if (events == POLLOUT)
        return pollFor(fd_, events, static_cast<int>(writeTimeout_ * 1000));
    int waitMs = readWaitMs();
    if (waitMs <= 0)
        return false;
    auto start = std::chrono::steady_clock::now();
    bool ready = waitForClient(events, waitMs);
    if (!inHead_)
        bodyWaitedMs_ += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return ready;
}

// Waits here rather than through is_readable(), which answers at once while
// part of a line is buffered, so a trickling client cannot keep a read
// going past the head's deadline.
// Bytes already there are taken without a poll: the next request of a
// kept-alive connection usually is. The head's deadline holds all the same;
// a body's allowance counts only the waiting, so time the service itself
// spent before reading on is not held against the client.
ssize_t ListenerStream::readPlain(char* into, size_t size)
{
    for (;;) {
        if (inHead_ && readWaitMs() <= 0)
            return -1;
        ssize_t n = ::recv(fd_, into, size, MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (errno != EINTR && !waitSocket(POLLIN))
            return -1;
    }
}

// Non-blocking for the call: a blocking SSL_read would stay inside while a
// record arrives byte by byte, whatever the deadline.
ssize_t ListenerStream::readTls(char* into, size_t size)
{
    NonBlocking during(fd_);
    for (;;) {
        int n = SSL_read(ssl_, into, static_cast<int>(size));
        if (n > 0)
            return n;
        int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_WANT_READ && waitSocket(POLLIN))
            continue;
        if (error == SSL_ERROR_WANT_WRITE && waitSocket(POLLOUT))
            continue;
        return -1;
    }
}

bool ListenerStream::acceptTls(std::chrono::steady_clock::time_point deadline)
{
    NonBlocking during(fd_);
    for (;;) {
        int rc = SSL_accept(ssl_);
        if (rc == 1)
            return true;
        int error = SSL_get_error(ssl_, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (!waitForClient(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, static_cast<int>(left.count())))
            return false;
    }
}

void ListenerStream::beginRequest(std::chrono::steady_clock::time_point headDeadline, bool first)
{
    headDeadline_ = headDeadline;
    if (!first)
        since_ = std::chrono::steady_clock::now();
    inHead_ = true;
    atLineStart_ = true;
    requestLine_ = true;
}

size_t ListenerStream::prepareHeadLine()
{
    size_t nl;
    while ((nl = buffer_.find('\n', pos_)) == std::string::npos) {
        // The library refuses over-long lines itself; hand those on as they are.
        if (buffer_.size() - pos_ > kMaxHeadLine || !fill())
            return std::string::npos;
    }
    if (requestLine_) {
        requestLine_ = false;
        return nl;
    }
    if (nl == pos_ || (nl == pos_ + 1 && buffer_[pos_] == '\r')) {
        inHead_ = false;
        bodyBytes_ = 0;
        bodyWaitedMs_ = 0;
        return nl;
    }
    if (nl - pos_ >= 6 && strncasecmp(buffer_.data() + pos_, "range:", 6) == 0)
        memcpy(buffer_.data() + pos_, "x-rng:", 6);
    size_t colon = buffer_.find(':', pos_);
    if (colon == std::string::npos || colon > nl)
        return nl;
    for (size_t i = buffer_.find('%', colon); i < nl; i = buffer_.find('%', i + 3)) {
        buffer_.insert(i + 1, "25");
        nl += 2;
    }
    return nl;
}

ssize_t ListenerStream::read(char* ptr, size_t size)
{
    // The library reads the head a byte at a time; inside a line whose end
    // is already known, a byte is all there is to do.
    if (size == 1 && inHead_ && !atLineStart_ && !aborted_ && lineEnd_ != std::string::npos && pos_ <= lineEnd_ && lineEnd_ < buffer_.size()) {
        *ptr = buffer_[pos_];
        atLineStart_ = pos_++ == lineEnd_;
        return 1;
    }
    if (aborted_ || size == 0)
        return aborted_ ? -1 : 0;
    if (pos_ >= buffer_.size() && !fill())
        return -1;
    if (inHead_ && atLineStart_) {
        // The line's end as found there, '%' escapes and all.
        lineEnd_ = prepareHeadLine();
        atLineStart_ = false;
        if (pos_ >= buffer_.size())
            return -1;
    }
    size_t n = std::min(size, buffer_.size() - pos_);
    if (inHead_) {
        // Hand out the head line by line so each new line gets looked at.
        // The library reads the head a byte at a time, so the line's end is
        // looked for once, not at every byte.
        if (lineEnd_ == std::string::npos || lineEnd_ < pos_)
            lineEnd_ = buffer_.find('\n', pos_);
        size_t nl = lineEnd_;
        if (nl != std::string::npos && nl - pos_ + 1 < n)
            n = nl - pos_ + 1;
        if (nl != std::string::npos && nl < pos_ + n)
            atLineStart_ = true;
    }
    memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ListenerStream::sendFile(int fileFd, int64_t offset, size_t count)
{
    off_t at = static_cast<off_t>(offset);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::sendfile(fd_, fileFd, &at, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    alreadySent_ += done;
    return done > 0 ? static_cast<ssize_t>(done) : -1;
}

ssize_t ListenerStream::write(const char* ptr, size_t size)
{
    if (alreadySent_ > 0) {
        size_t n = std::min(size, alreadySent_);
        alreadySent_ -= n;
        return static_cast<ssize_t>(n);
    }
    size_t done = 0;
    while (done < size) {
        if (aborted_)
            return -1;
        ssize_t n;
        if (ssl_) {
            n = SSL_write(ssl_, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 30)));
            if (n <= 0)
                return -1;
        } else {
            n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

// Asked at every request; the answers last as long as the connection.
void ListenerStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    lookUp(remote_, fd_, ::getpeername);
    ip = remote_.ip;
    port = remote_.port;
}

void ListenerStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    lookUp(local_, fd_, ::getsockname);
    ip = local_.ip;
    port = local_.port;
}

void ListenerStream::lookUp(Address& address, int fd, int (*name)(int, sockaddr*, socklen_t*))
{
    if (address.known)
        return;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (name(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        addressOf(addr, address.ip, address.port);
    address.known = true;
}

void ListenerStream::abort()
{
    aborted_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace tarnwick
