/*
 * Queues paths and hands them one at a time to the Forget callback on a worker thread started in
 * the constructor, calling it without the lock so add(), drop() and idle() never wait on the
 * kernel. The destructor discards what waits and joins once any call in progress has returned.
 */
#include "mount/MountInvalidation.h"

namespace tarnwick {

// thread_ is the last member declared, so everything work() touches is built before the thread
// starts.
MountInvalidation::MountInvalidation(Forget forget) : forget_(std::move(forget)), thread_([this] { work(); }) {}

MountInvalidation::~MountInvalidation()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        waiting_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void MountInvalidation::add(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    {
        const std::lock_guard lock(mutex_);
        waiting_.insert(waiting_.end(), paths.begin(), paths.end());
    }
    wake_.notify_one();
}

void MountInvalidation::drop()
{
    const std::lock_guard lock(mutex_);
    waiting_.clear();
}

bool MountInvalidation::idle() const
{
    const std::lock_guard lock(mutex_);
    return waiting_.empty() && !busy_;
}

void MountInvalidation::work()
{
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (ending_)
            return;
        const std::string path = std::move(waiting_.front());
        waiting_.pop_front();
        // Set while still locked, so idle() never sees an empty queue while a path is in flight.
        busy_ = true;
        lock.unlock();
        forget_(path);
        lock.lock();
        busy_ = false;
    }
}

}  // namespace tarnwick
