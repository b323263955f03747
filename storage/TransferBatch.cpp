#include "storage/TransferBatch.h"

#include "engine/TransferStopRelay.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <thread>

namespace tarnwick {

TransferBatch::TransferBatch(Runner run, Runner ended, Predicate makesFolder)
    : run_(std::move(run)), ended_(std::move(ended)), makesFolder_(std::move(makesFolder))
{
}

int TransferBatch::run(const std::vector<Command>& commands, int transfers)
{
    commands_ = commands;
    const auto workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, transfers)), commands_.size());
    // One at a time is the plain loop on the caller's thread: the same
    // requests in the same order as ever.
    if (workers <= 1) {
        work();
        return result_;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        threads.emplace_back([this] {
            work();
            {
                std::lock_guard lock(mutex_);
                ++workersDone_;
            }
            settled_.notify_all();
            MainQueue::shared().async([] {});
        });
    waitForWorkers(workers);
    for (auto& thread : threads)
        thread.join();
    std::lock_guard lock(mutex_);
    return result_;
}

void TransferBatch::work()
{
    std::size_t index = 0;
    while (claim(index)) {
        run_(commands_[index]);
        finished(index);
    }
}

bool TransferBatch::claim(std::size_t& index)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return result_ != 1 || next_ >= commands_.size() || foldersRunning_ == 0; });
    if (result_ != 1 || next_ >= commands_.size())
        return false;
    index = next_++;
    ++running_;
    if (makesFolder_ && makesFolder_(commands_[index]))
        ++foldersRunning_;
    return true;
}

void TransferBatch::finished(std::size_t index)
{
    const auto& command = commands_[index];
    bool failed = false;
    {
        // Decided before anyone hears of it, so no further command starts
        // after a failure has been seen.
        std::lock_guard lock(mutex_);
        --running_;
        if (makesFolder_ && makesFolder_(command))
            --foldersRunning_;
        const int result = command->commandRes.load();
        if (result != 1 && result_ == 1) {
            result_ = result;
            failed = true;
        }
    }
    changed_.notify_all();
    // The caller only acts on a failure (a stop it must pass on) or on
    // workers ending.
    if (failed)
        settled_.notify_all();
    if (!ended_)
        return;
    // Watchers were written for one command ending at a time.
    std::lock_guard lock(endedMutex_);
    ended_(command);
}

void TransferBatch::waitForWorkers(std::size_t workers)
{
    // The exchange that saw the stop took the flag; the other commands
    // still running must see it too.
    TransferStopRelay::waitForWorkers(
        mutex_, settled_, [this, workers] { return workersDone_ >= workers; }, [this] { return result_ == 4 && running_ > 0; },
        [this](bool raised) {
            for (const auto& command : commands_)
                command->stopRequested.store(raised);
        });
}

}  // namespace tarnwick
