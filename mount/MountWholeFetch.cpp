/*
 * Downloads a whole file on a thread of its own into a local copy whose name is removed at once.
 * The download's landing callback merges each stretch into `landed_` under the mutex and wakes
 * waiters. `waitFor` blocks on the same condition variable until its range is covered or the
 * thread has set `finished_` and `result_`.
 */
#include "mount/MountWholeFetch.h"

#include "engine/CloudServiceCommand.h"
#include "engine/RangedDownload.h"
#include "protocol/StorageServiceAdaptor.h"

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>
#include <utility>

namespace tarnwick {

MountWholeFetch::MountWholeFetch(std::shared_ptr<StorageServiceAdaptor> storage, const std::string& remote, const Dictionary& option,
                                 std::uint64_t total, const std::string& local)
    : storage_(std::move(storage)), command_(std::make_shared<CloudServiceCommand>()), total_(total)
{
    command_->applicationType = "file";
    command_->inputParameter = std::make_shared<CommandParameter>();
    command_->inputParameter->remoteFileName = remote;
    command_->inputParameter->cmdOption = std::make_shared<Dictionary>(option);
    // The descriptor opened before the unlink keeps the copy alive with no name left in the
    // folder.
    if (file_.create(local)) {
        fd_ = ::open(local.c_str(), O_RDWR | O_CLOEXEC);
        ::unlink(local.c_str());
    }
    // With no descriptor, the fetch counts as finished with result 2 and no thread starts, so
    // `waitFor` of any non-empty range returns 2 at once.
    if (fd_ < 0) {
        finished_ = true;
        result_ = 2;
        return;
    }
    thread_ = std::thread([this] {
        const auto& config = *storage_->config();
        RangedDownload download(*storage_, command_, file_, config.retries);
        download.onLanded([this](std::uint64_t offset, std::uint64_t length) { landed(offset, length); });
        // An empty file succeeds without a download; the maximum of 1 keeps the range size from
        // being zero.
        const int result = total_ == 0 ? 1 : download.run(total_, std::max<std::uint64_t>(1, config.maxDownloadSize), config.transfers);
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            result_ = result;
        }
        changed_.notify_all();
    });
}

MountWholeFetch::~MountWholeFetch()
{
    // Lets the running download end, so that the join below returns.
    command_->stopRequested = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

int MountWholeFetch::takeFd()
{
    return std::exchange(fd_, -1);
}

int MountWholeFetch::waitFor(std::uint64_t offset, std::uint64_t size)
{
    // The end is clamped to the file: with total 100, offset 90 and size 20 it is 100; an offset
    // of 120 is then past it and returns 1 at once.
    const std::uint64_t end = std::min(total_, offset + size);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ || offset >= end || covered(offset, end); });
    if (offset >= end || covered(offset, end))
        return 1;
    // A download that ended well brought every byte.
    return result_ == 1 ? 2 : result_;
}

bool MountWholeFetch::complete()
{
    std::lock_guard lock(mutex_);
    return finished_ && result_ == 1;
}

void MountWholeFetch::landed(std::uint64_t offset, std::uint64_t length)
{
    std::uint64_t start = offset;
    std::uint64_t end = offset + length;
    {
        std::lock_guard lock(mutex_);
        // Merges with neighbours that overlap or touch: with {0→10, 20→30}, landing 10..20 takes
        // in 0→10 (10 >= 10), then 20→30 (20 <= 20), leaving {0→30}.
        auto next = landed_.upper_bound(start);
        if (next != landed_.begin()) {
            const auto before = std::prev(next);
            if (before->second >= start) {
                start = before->first;
                end = std::max(end, before->second);
                next = landed_.erase(before);
            }
        }
        while (next != landed_.end() && next->first <= end) {
            end = std::max(end, next->second);
            next = landed_.erase(next);
        }
        landed_[start] = end;
    }
    changed_.notify_all();
}

bool MountWholeFetch::covered(std::uint64_t offset, std::uint64_t end) const
{
    // Stretches are merged, so the range is covered only if the one stretch starting at or before
    // `offset` reaches `end`.
    auto at = landed_.upper_bound(offset);
    if (at == landed_.begin())
        return false;
    return std::prev(at)->second >= end;
}

}  // namespace tarnwick
