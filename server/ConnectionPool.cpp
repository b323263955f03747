/*
 * Runs queued jobs on worker threads started on demand: enqueue queues a job and may start a
 * thread, and each worker takes jobs from the front until shutdown sets the stop flag and the
 * queue is empty.
 */
#include "server/ConnectionPool.h"

#include <system_error>

namespace tarnwick {

ConnectionPool::ConnectionPool(size_t maxThreads) : maxThreads_(maxThreads) {}

ConnectionPool::~ConnectionPool()
{
    shutdown();
}

void ConnectionPool::enqueue(std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    // Example: with two idle workers, a third queued job starts a thread if fewer than maxThreads_
    // exist.
    if (jobs_.size() > idle_ && threads_.size() < maxThreads_) {
        // Out of threads the job waits for a busy one, as in a fixed pool.
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
        }
    }
    wake_.notify_one();
}

void ConnectionPool::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
}

void ConnectionPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            // Reached only when stopping with nothing queued, so queued jobs still run.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace tarnwick
