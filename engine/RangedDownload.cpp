#include "engine/RangedDownload.h"

#include "engine/DownloadTarget.h"
#include "engine/TransferRetry.h"
#include "platform/MainQueue.h"
#include "protocol/StorageServiceAdaptor.h"
#include "protocol/TransferStopFlag.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace tarnwick {

RangedDownload::RangedDownload(StorageServiceAdaptor& storage, std::shared_ptr<CloudServiceCommand> command, DownloadTarget& file, TransferRetry& retry)
    : storage_(storage)
    , command_(std::move(command))
    , file_(file)
    , retry_(retry)
{
}

int RangedDownload::run(std::uint64_t total, std::uint64_t range, int transfers)
{
    total_ = total;
    range_ = range;
    count_ = (total + range - 1) / range;
    const auto workers = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(1, transfers)), count_);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    std::atomic<std::uint64_t> finished{0};
    for (std::uint64_t i = 0; i < workers; ++i)
        threads.emplace_back([this, &finished] {
            work();
            ++finished;
            MainQueue::shared().async([] {});
        });
    // The main thread keeps its queue turning (progress, windows) meanwhile.
    auto& main = MainQueue::shared();
    if (main.isMainThread())
        while (finished.load() < workers)
            main.runUntil([&] { return finished.load() >= workers; }, std::chrono::milliseconds(50));
    for (auto& thread : threads)
        thread.join();
    std::lock_guard lock(mutex_);
    return result_;
}

void RangedDownload::work()
{
    // One range's bytes at a time per connection: memory stays bounded by
    // the ranges in flight.
    std::string scratch;
    std::uint64_t index = 0;
    while (claim(index)) {
        const int result = fetch(index, scratch);
        if (result != 1) {
            fail(result);
            return;
        }
        written(scratch.size());
    }
}

bool RangedDownload::claim(std::uint64_t& index)
{
    std::lock_guard lock(mutex_);
    if (result_ != 1 || next_ >= count_)
        return false;
    // A stop pressed between two ranges ends the download here.
    if (TransferStopFlag::take()) {
        result_ = 4;
        return false;
    }
    index = next_++;
    return true;
}

int RangedDownload::fetch(std::uint64_t index, std::string& scratch)
{
    const std::uint64_t start = index * range_;
    const std::uint64_t expected = std::min(range_, total_ - start);
    const auto& in = command_->inputParameter;
    int result = 1;
    for (;;) {
        scratch.clear();
        result = storage_.get(in->remoteFileName, scratch, command_->applicationType, static_cast<std::int64_t>(start), static_cast<std::int64_t>(range_),
                              nullptr, static_cast<std::int64_t>(total_), static_cast<std::int64_t>(start), in->cmdOption.get(), command_->lastExecuteTime);
        if (result == 1 || !retry_.again(result, storage_))
            break;
        std::lock_guard lock(mutex_);
        if (result_ != 1)
            return result_;
    }
    if (result != 1)
        return retry_.stopped() ? 4 : result;
    // Every range but the last is full, and the last ends at the listed size.
    if (scratch.size() != expected || !file_.writeAt(start, scratch))
        return 2;
    return 1;
}

void RangedDownload::fail(int result)
{
    std::lock_guard lock(mutex_);
    if (result_ == 1)
        result_ = result;
}

void RangedDownload::written(std::uint64_t bytes)
{
    // Told under the lock, so the queue sees the totals in the order they grew.
    std::lock_guard lock(mutex_);
    written_ += bytes;
    const double fraction = static_cast<double>(written_) / static_cast<double>(total_);
    MainQueue::shared().async([command = command_, fraction] { command->setProgress(fraction); });
}

}  // namespace tarnwick
