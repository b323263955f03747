/*
 * A bounded thread pool: async() queues a task and starts a worker only when the queued tasks
 * outnumber the idle workers and the bound allows one more. Workers take tasks from the front
 * under mutex_, run them unlocked, and report idleness through idle_ for waitUntilIdle(). Threads
 * stay alive until destruction.
 */
#include "platform/LimitedQueue.h"

#include "platform/SystemLog.h"

#include <exception>

namespace tarnwick {

// A bound of 0 is raised to 1, so the queue can always make progress.
LimitedQueue::LimitedQueue(std::string name, unsigned maxConcurrent) : name_(std::move(name)), max_(maxConcurrent == 0 ? 1 : maxConcurrent) {}

LimitedQueue::~LimitedQueue()
{
    {
        std::lock_guard lock(mutex_);
        // Workers finish the tasks still queued before they see the empty queue and return, so the
        // joins below wait for them.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

LimitedQueue& LimitedQueue::global()
{
    // Leaked on purpose: tasks may still block in it while the process exits.
    static auto* pool = new LimitedQueue("global", 64);
    return *pool;
}

void LimitedQueue::async(Task task)
{
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Example: with 2 idle workers and 3 queued tasks, a third thread starts if the bound allows;
    // with 3 idle workers none starts.
    if (waiting_ < tasks_.size() && threads_.size() < max_)
        threads_.emplace_back([this] { work(); });
    wake_.notify_one();
}

void LimitedQueue::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void LimitedQueue::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --waiting_;
        // Reached only when stopping_ was set and nothing is left to do.
        if (tasks_.empty())
            return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            SystemLog::error("%s", e.what());
        } catch (...) {
            SystemLog::error("%s", "unknown exception in a queued task");
        }
        lock.lock();
        --running_;
        // Signalled only when the last running task ends with the queue empty, which is the
        // condition waitUntilIdle() waits for.
        if (tasks_.empty() && running_ == 0)
            idle_.notify_all();
    }
}

}  // namespace tarnwick
