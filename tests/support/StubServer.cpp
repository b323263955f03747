/*
 * Runs a scripted HTTP/1.1 peer on a kernel-chosen loopback port. The constructor starts one
 * accept thread, and that thread starts a worker thread for each connection. Each worker reads
 * requests, records them, and writes back the next queued reply or the handler's reply. mutex_
 * guards the reply queue, the handler, the recorded requests, the open descriptors and the worker
 * list. changed_ wakes waitForRequests when a request is recorded, and wakes every stall when stop
 * begins. stop shuts the listener, joins the acceptor, shuts the open connections and then joins
 * the workers, so no worker is added while they are joined.
 */
#include "StubServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick::test {
namespace {

bool sameName(const std::string& a, const std::string& b)
{
    // Compares ASCII case-insensitively. The bytes go through unsigned char because tolower needs
    // non-negative values. The sizes must match before any byte is compared.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    const auto last = s.find_last_not_of(" \t\r");
    // Strips spaces and tabs in front, and also a carriage return at the end, so " gzip \r"
    // becomes "gzip". An all-blank string makes first npos and gives an empty result.
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> StubServer::Request::header(const std::string& name) const
{
    // With repeated names the first one wins.
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return std::nullopt;
}

StubServer::StubServer()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0 from the zeroed addr, so bind takes a free port, which getsockname reads
    // back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 16) != 0)
        throw std::runtime_error("stub server cannot listen");
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, so port_ and listenFd_ are already set when it runs.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

StubServer::~StubServer()
{
    stop();
}

std::string StubServer::url(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

void StubServer::reply(Reply reply)
{
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void StubServer::setHandler(Handler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<StubServer::Request> StubServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool StubServer::waitForRequests(std::size_t count, double timeoutSeconds) const
{
    std::unique_lock lock(mutex_);
    // Gives false if fewer than count requests have been recorded after the timeout. The notify
    // from stop only rechecks the predicate.
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return requests_.size() >= count; });
}

void StubServer::stop()
{
    // A second call, such as the destructor's after an explicit stop, returns at once.
    if (stopping_.exchange(true))
        return;
    changed_.notify_all();
    shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Shutting the live sockets makes the workers' blocked recv or send return, so the joins
        // below finish. The acceptor is joined first, so workers_ no longer grows.
        for (int fd : openFds_)
            shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_)
        worker.join();
    close(listenFd_);
}

void StubServer::acceptLoop()
{
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms poll timeout lets the loop see stopping_ without waiting on accept.
        if (poll(&p, 1, 100) <= 0)
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The first connection gets 1, because the counter starts at 0.
        const int connection = ++connections_;
        std::lock_guard lock(mutex_);
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void StubServer::serve(int fd, int connection)
{
    std::string buffer;
    while (!stopping_) {
        auto request = readRequest(fd, buffer, connection);
        if (!request)
            break;
        // The request is recorded before any stall in the reply, so a test can wait for it while
        // the reply is held back.
        Reply reply = nextReply(*request);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        changed_.notify_all();
        if (!send(fd, reply))
            break;
    }
    std::lock_guard lock(mutex_);
    // The fd is removed under the lock before close, so stop never shuts a descriptor number that
    // has been closed and reused.
    std::erase(openFds_, fd);
    close(fd);
}

std::optional<StubServer::Request> StubServer::readRequest(int fd, std::string& buffer, int connection)
{
    // Gives false on end of stream or error, and the caller then drops the connection.
    auto fill = [&]() {
        char chunk[16384];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    };
    std::size_t end;
    // The buffer may already hold the start of the next pipelined request, left from the previous
    // call.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!fill())
            return std::nullopt;
    Request request;
    request.connection = connection;
    const std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::size_t lineStart = 0;
    bool first = true;
    // The <= lets the last header line, which has no trailing CRLF, be read. Its lineEnd becomes
    // head.size(), and +2 ends the loop.
    while (lineStart <= head.size()) {
        auto lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            // "GET /a?b HTTP/1.1" gives method GET, target /a?b and version HTTP/1.1. With no
            // second space, the version is empty.
            const auto a = line.find(' ');
            const auto b = line.find(' ', a + 1);
            request.method = line.substr(0, a);
            request.target = line.substr(a + 1, b - a - 1);
            request.version = b == std::string::npos ? "" : line.substr(b + 1);
            continue;
        }
        const auto colon = line.find(':');
        if (colon != std::string::npos)
            request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    const auto length = request.header("Content-Length");
    // Only Content-Length frames the body. Without it the body is empty and any later bytes stay
    // buffered as the next request.
    const std::size_t bodyLength = length ? std::stoul(*length) : 0;
    while (buffer.size() < bodyLength)
        if (!fill())
            return std::nullopt;
    request.body = buffer.substr(0, bodyLength);
    buffer.erase(0, bodyLength);
    return request;
}

StubServer::Reply StubServer::nextReply(const Request& request)
{
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Queued replies are used once each, oldest first, and take priority over the handler.
        if (!script_.empty()) {
            Reply reply = std::move(script_.front());
            script_.pop_front();
            return reply;
        }
        // The handler is copied so it runs without the lock, and can then call reply or requests,
        // which lock the same non-recursive mutex.
        handler = handler_;
    }
    if (handler)
        return handler(request);
    Reply missing;
    missing.status = 404;
    missing.reason = "Not Found";
    return missing;
}

bool StubServer::pause(double seconds)
{
    // A non-positive pause does not wait and only reports whether the server is stopping.
    if (seconds <= 0)
        return !stopping_;
    std::unique_lock lock(mutex_);
    // wait_for is true when stop set the flag, and stop's notify_all ends the wait early.
    return !changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_.load(); });
}

bool StubServer::sendBytes(int fd, const std::string& bytes, std::size_t& sent, const Reply& reply)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::size_t n = bytes.size() - offset;
        if (reply.dropAfterBytes) {
            if (sent >= *reply.dropAfterBytes)
                return false;
            // sent counts bytes across the whole reply. With dropAfterBytes 10 and a 30-byte head,
            // 10 bytes go out, and the next turn returns false.
            n = std::min(n, *reply.dropAfterBytes - sent);
        }
        const ssize_t out = ::send(fd, bytes.data() + offset, n, MSG_NOSIGNAL);
        if (out <= 0)
            return false;
        offset += static_cast<std::size_t>(out);
        sent += static_cast<std::size_t>(out);
    }
    // Reaching the limit exactly also gives false, so the caller closes the connection.
    return !(reply.dropAfterBytes && sent >= *reply.dropAfterBytes);
}

bool StubServer::send(int fd, const Reply& reply)
{
    std::size_t sent = 0;
    if (!pause(reply.stallBeforeHeaders))
        return false;
    if (reply.raw)
        return sendBody(fd, *reply.raw, sent, reply) && reply.keepAlive;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // An endless body, or contentLength switched off, leaves the length out, and keepOpen is then
    // false, which forces Connection: close.
    const bool announced = reply.contentLength && !reply.endless;
    if (announced)
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    const bool keepOpen = reply.keepAlive && announced;
    if (!keepOpen)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (!sendBytes(fd, head, sent, reply) || !pause(reply.stallAfterHeaders))
        return false;
    // With stallInBody 0.5, stallAfterBodyBytes 3 and body "hello", "hel" goes out, then the
    // pause, then "lo". With no stall, everything goes in the first part.
    const std::size_t split = reply.stallInBody > 0 ? std::min(reply.stallAfterBodyBytes, reply.body.size()) : reply.body.size();
    if (!sendBody(fd, reply.body.substr(0, split), sent, reply) || !pause(reply.stallInBody))
        return false;
    if (!sendBody(fd, reply.body.substr(split), sent, reply))
        return false;
    // Repeats until a send fails, when the peer closes or stop shuts the socket. An empty body is
    // skipped, since it would loop without sending.
    while (reply.endless && !reply.body.empty())
        if (!sendBody(fd, reply.body, sent, reply))
            return false;
    // False makes serve close the connection after this reply.
    return keepOpen;
}

bool StubServer::sendBody(int fd, const std::string& body, std::size_t& sent, const Reply& reply)
{
    if (reply.tricklePause <= 0)
        return sendBytes(fd, body, sent, reply);
    for (char byte : body)
        if (!pause(reply.tricklePause) || !sendBytes(fd, std::string(1, byte), sent, reply))
            return false;
    return true;
}

}  // namespace tarnwick::test
