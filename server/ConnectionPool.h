#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {

// The listener's worker threads. Each connection holds a thread while it is
// open, so a fixed pool lets a handful of slow or idle clients keep everyone
// else waiting; this one starts another thread whenever every thread is
// busy, up to a ceiling, and keeps the threads it made until shutdown.
class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(size_t maxThreads);
    ~ConnectionPool() override;

    void enqueue(std::function<void()> fn) override;
    // Runs what is queued, then joins every thread.
    void shutdown() override;

private:
    void work();

    const size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace tarnwick
