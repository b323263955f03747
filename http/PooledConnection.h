#pragma once

#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <string>

namespace tarnwick {

// One persistent connection: a libcurl multi handle whose connection cache
// holds the open socket, and the easy handle that last used it. Only one
// request at a time owns it; the pool keeps it while it is idle.
class PooledConnection {
public:
    PooledConnection(std::uint64_t id, std::string scheme, std::string host, int port);
    ~PooledConnection();
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

    std::uint64_t id() const { return id_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    bool matches(const std::string& scheme, const std::string& host, int port) const { return scheme == scheme_ && host == host_ && port == port_; }

    CURLM* multi() const { return multi_; }
    CURL* easy() const { return easy_; }
    // Times this connection carried a request; 1 on its first.
    int uses() const { return uses_; }
    void countUse() { ++uses_; }

    std::chrono::steady_clock::time_point expires;

private:
    std::uint64_t id_;
    std::string scheme_;
    std::string host_;
    int port_;
    CURLM* multi_;
    CURL* easy_;
    int uses_ = 0;
};

}  // namespace tarnwick
