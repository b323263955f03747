/*
 * Keeps idle libcurl connections in one mutex-guarded vector so that later requests to the same
 * scheme, host and port can reuse them. A request calls take, which pulls out a matching unexpired
 * entry or builds a new one, and afterwards giveBack, which parks the connection with an expiry
 * time. Both take and idleCount drop entries past that time. Entries removed by take and clear are
 * destroyed after the lock is released, so closing their sockets does not hold up other threads.
 */
#include "http/ConnectionPool.h"

#include <algorithm>

namespace tarnwick {

ConnectionPool& ConnectionPool::shared()
{
    // Allocated and never deleted, so the pool stays usable during static destruction.
    static auto* pool = new ConnectionPool();
    return *pool;
}

void ConnectionPool::dropExpired(std::chrono::steady_clock::time_point now)
{
    std::erase_if(idle_, [&](const std::unique_ptr<PooledConnection>& c) { return c->expires <= now; });
}

std::unique_ptr<PooledConnection> ConnectionPool::take(const std::string& scheme, const std::string& host, int port)
{
    const auto now = std::chrono::steady_clock::now();
    std::unique_ptr<PooledConnection> found;
    std::vector<std::unique_ptr<PooledConnection>> expired;
    {
        std::lock_guard lock(mutex_);
        // Closing sockets happens outside the lock.
        for (auto& c : idle_)
            if (c->expires <= now)
                expired.push_back(std::move(c));
        // The loop above left null slots where expired entries were moved out; this removes them.
        std::erase(idle_, nullptr);
        auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->matches(scheme, host, port); });
        if (it != idle_.end()) {
            found = std::move(*it);
            idle_.erase(it);
        }
    }
    if (found)
        return found;
    return single(scheme, host, port);
}

std::unique_ptr<PooledConnection> ConnectionPool::single(const std::string& scheme, const std::string& host, int port)
{
    return std::make_unique<PooledConnection>(nextId_++, scheme, host, port);
}

void ConnectionPool::giveBack(std::unique_ptr<PooledConnection> connection, double closeDelay)
{
    // With no connection or a delay of zero or less, nothing is pooled and the connection is
    // destroyed on return.
    if (!connection || closeDelay <= 0)
        return;
    connection->expires =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(closeDelay));
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
}

std::size_t ConnectionPool::idleCount()
{
    std::lock_guard lock(mutex_);
    dropExpired(std::chrono::steady_clock::now());
    return idle_.size();
}

void ConnectionPool::clear()
{
    std::vector<std::unique_ptr<PooledConnection>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(idle_);
    }
}

}  // namespace tarnwick
