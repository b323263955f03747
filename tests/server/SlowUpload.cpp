/*
 * Sends one upload chunk by hand over a loopback socket. beginChunk connects, writes a built
 * request head and the first `sent` body bytes, and keeps the rest in rest_. finish sends rest_
 * and reads the reply until the service closes. begin or beginChunk must come before finish, and
 * each object uses one connection, which the destructor closes.
 */
#include "SlowUpload.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnwick::test {

SlowUpload::SlowUpload(int port, std::string authorization, std::string deviceId)
    : port_(port), authorization_(std::move(authorization)), deviceId_(std::move(deviceId))
{
}

SlowUpload::~SlowUpload()
{
    // fd_ stays -1 when no begin call was made.
    if (fd_ >= 0)
        ::close(fd_);
}

bool SlowUpload::sendAll(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send may write fewer bytes than asked, so the loop continues from `done`. MSG_NOSIGNAL
        // makes a closed peer return an error rather than raise SIGPIPE.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SlowUpload::begin(const std::string& method, const std::string& path, const std::string& content, size_t sent,
                       const std::vector<std::string>& headers)
{
    // The whole content becomes one chunk: offset 0 and length content.size().
    return beginChunk(method, path, content, 0, content.size(), sent, headers);
}

bool SlowUpload::beginChunk(const std::string& method, const std::string& path, const std::string& content, size_t offset, size_t length, size_t sent,
                            const std::vector<std::string>& headers)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // A 30-second receive timeout keeps finish from blocking forever when no reply comes.
    timeval patience{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    std::string size = std::to_string(content.size());
    // The md5 and size describe the whole content, while Content-Length and the range describe
    // only this chunk. For offset 1048576 and length 951424 the range is 1048576-1999999.
    // Connection: close makes the service end the connection after replying, which ends the read
    // loop in finish.
    std::string head = method + " " + path + "?md5=" + CurlPeer::md5(content) + "&size=" + size +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: " + authorization_ + "\r\nX-Device-Id: " + deviceId_ +
                       "\r\nContent-Type: application/octet-stream\r\n" + "Content-Length: " + std::to_string(length) +
                       "\r\nx-zks-file-write-range: " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) + "\r\n";
    for (const auto& h : headers)
        head += h + "\r\n";
    std::string chunk = content.substr(offset, length);
    // sent must not exceed length, or substr throws std::out_of_range.
    rest_ = chunk.substr(sent);
    // The empty line ends the head, so the body bytes follow directly.
    return sendAll(head + "\r\n" + chunk.substr(0, sent));
}

CurlReply SlowUpload::finish()
{
    CurlReply reply;
    // A failed send returns a default reply.
    if (!sendAll(rest_))
        return reply;
    std::string raw;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0)
        raw.append(buf, static_cast<size_t>(n));
    // The status is read from the digits after "HTTP/1.1 ": "HTTP/1.1 201 Created" gives 201.
    if (raw.rfind("HTTP/1.1 ", 0) == 0)
        reply.status = std::atoi(raw.c_str() + 9);
    size_t body = raw.find("\r\n\r\n");
    // The body is everything after the first blank line, taken as raw bytes.
    if (body != std::string::npos)
        reply.body = raw.substr(body + 4);
    return reply;
}

}  // namespace tarnwick::test
