#include "engine/RangedDownload.h"

#include "engine/DownloadTarget.h"
#include "engine/TransferRetry.h"
#include "engine/TransferStopRelay.h"
#include "platform/MainQueue.h"
#include "protocol/StorageServiceAdaptor.h"
#include "protocol/TransferStopFlag.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace tarnwick {

RangedDownload::RangedDownload(StorageServiceAdaptor& storage, std::shared_ptr<CloudServiceCommand> command, DownloadTarget& file, int retries)
    : storage_(storage), command_(std::move(command)), file_(file), retries_(retries)
{
}

std::uint64_t RangedDownload::rangeSize(std::uint64_t total, std::uint64_t smallest, int transfers)
{
    // Past this a slow connection keeps the others waiting at the end.
    constexpr std::uint64_t largest = 64ull << 20;
    const auto shares = static_cast<std::uint64_t>(std::max(1, transfers));
    return std::clamp((total + shares - 1) / shares, std::max<std::uint64_t>(1, smallest), std::max<std::uint64_t>(largest, smallest));
}

int RangedDownload::run(std::uint64_t total, std::uint64_t smallest, int transfers)
{
    total_ = total;
    range_ = rangeSize(total, smallest, transfers);
    count_ = (total + range_ - 1) / range_;
    const auto workers = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(1, transfers)), count_);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::uint64_t i = 0; i < workers; ++i)
        threads.emplace_back([this] {
            // The ranges honour the Stop of the download they are part of.
            const TransferStopFlag::Scope ownStop(&command_->stopRequested);
            work();
            {
                std::lock_guard lock(mutex_);
                ++workersDone_;
            }
            settled_.notify_all();
            MainQueue::shared().async([] {});
        });
    // A stop seen by one range, in its exchange, its retry pause or between
    // two ranges, ends every other range too, whatever it is doing.
    TransferStopRelay::waitForWorkers(
        mutex_, settled_, [this, workers] { return workersDone_ >= workers; }, [this] { return stopping_; },
        [this](bool raised) { command_->stopRequested.store(raised); });
    for (auto& thread : threads)
        thread.join();
    std::lock_guard lock(mutex_);
    return result_;
}

void RangedDownload::work()
{
    TransferRetry retry(retries_);
    std::uint64_t index = 0;
    while (claim(index)) {
        const int result = fetch(index, retry);
        if (result != 1) {
            fail(result);
            return;
        }
    }
}

bool RangedDownload::claim(std::uint64_t& index)
{
    std::lock_guard lock(mutex_);
    if (result_ != 1 || next_ >= count_)
        return false;
    // A stop pressed between two ranges ends the download here.
    if (TransferStopFlag::take()) {
        stopping_ = true;
        result_ = 4;
        settled_.notify_all();
        return false;
    }
    index = next_++;
    return true;
}

int RangedDownload::fetch(std::uint64_t index, TransferRetry& retry)
{
    const std::uint64_t start = index * range_;
    // Every range but the last is full, and the last ends at the listed size.
    const std::uint64_t length = std::min(range_, total_ - start);
    const auto& in = command_->inputParameter;
    std::uint64_t done = 0;
    Pending pending;
    const StorageServiceAdaptor::RangeSink sink = [&](std::uint64_t offset, std::string_view bytes) {
        return store(start, done, pending, offset, bytes);
    };
    for (;;) {
        // A try after a dropped connection goes on from the first byte not yet written.
        std::uint64_t delivered = 0;
        const int result = storage_.getRange(in->remoteFileName, command_->applicationType, start + done, length - done, sink, delivered,
                                             in->cmdOption.get(), command_->lastExecuteTime);
        // What arrived before a cut is as good as the rest of the range.
        if (!flush(start, done, pending))
            return 2;
        if (result == 1)
            return done == length ? 1 : 2;
        if (!retry.again(result, storage_))
            return retry.stopped() ? 4 : result;
        std::lock_guard lock(mutex_);
        if (result_ != 1)
            return result_;
    }
}

bool RangedDownload::store(std::uint64_t start, std::uint64_t& done, Pending& pending, std::uint64_t offset, std::string_view bytes)
{
    // The reply hands over at most 16 KiB at a time (libcurl's write size,
    // whatever its receive buffer); writing each piece on its own, four
    // ranges apart, made writing to disk the slowest part.
    constexpr std::size_t writeSize = 1 << 20;
    if (!pending.bytes.empty() && offset != pending.at + pending.bytes.size() && !flush(start, done, pending))
        return false;
    if (pending.bytes.empty()) {
        pending.bytes.reserve(writeSize + bytes.size());
        pending.at = offset;
    }
    pending.bytes.append(bytes);
    return pending.bytes.size() < writeSize || flush(start, done, pending);
}

bool RangedDownload::flush(std::uint64_t start, std::uint64_t& done, Pending& pending)
{
    if (pending.bytes.empty())
        return true;
    const bool stored = file_.writeAt(pending.at, pending.bytes);
    if (stored) {
        if (landed_)
            landed_(pending.at, pending.bytes.size());
        // Bytes written again after a restarted reply are not counted twice.
        const std::uint64_t end = pending.at + pending.bytes.size() - start;
        if (end > done) {
            written(end - done);
            done = end;
        }
    }
    pending.bytes.clear();
    return stored;
}

void RangedDownload::fail(int result)
{
    {
        std::lock_guard lock(mutex_);
        if (result_ == 1)
            result_ = result;
        // Even after another failure decided: the ranges still running were
        // stopped as well.
        if (result == 4)
            stopping_ = true;
    }
    settled_.notify_all();
}

void RangedDownload::written(std::uint64_t bytes)
{
    // Told under the lock, so the queue sees the totals in the order they grew.
    std::lock_guard lock(mutex_);
    written_ += bytes;
    // Told in steps, not for every buffer the connections hand over.
    constexpr std::uint64_t step = 1u << 20;
    if (written_ - told_ < step && written_ != total_)
        return;
    told_ = written_;
    const double fraction = static_cast<double>(written_) / static_cast<double>(total_);
    MainQueue::shared().async([command = command_, fraction] { command->setProgress(fraction); });
}

}  // namespace tarnwick
