#pragma once

#include "http/PooledConnection.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnwick {

// Idle persistent connections of the process, keyed by scheme, host and
// port. A request takes one out for its exchange and gives it back only
// when the server allowed the connection to be reused.
class ConnectionPool {
public:
    static ConnectionPool& shared();

    // An idle, unexpired connection to that address, or a new one.
    std::unique_ptr<PooledConnection> take(const std::string& scheme, const std::string& host, int port);
    // A connection for one exchange that is never pooled.
    std::unique_ptr<PooledConnection> single(const std::string& scheme, const std::string& host, int port);
    // Keeps the connection for `closeDelay` seconds.
    void giveBack(std::unique_ptr<PooledConnection> connection, double closeDelay);
    std::size_t idleCount();
    void clear();

private:
    void dropExpired(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    std::vector<std::unique_ptr<PooledConnection>> idle_;
    std::atomic<std::uint64_t> nextId_{1};
};

}  // namespace tarnwick
