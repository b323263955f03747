#include "mount/MountReadWindow.h"

#include "engine/TransferRetry.h"
#include "engine/TransferStopRelay.h"
#include "protocol/StorageServiceAdaptor.h"
#include "protocol/TransferStopFlag.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace tarnwick {

namespace {

// Lower than the mount's own thread by as much as a background job takes.
constexpr int fetchAheadNice = 5;

}  // namespace

MountReadWindow::MountReadWindow(std::shared_ptr<StorageServiceAdaptor> storage, const std::string& remote, const Dictionary& option,
                                 std::uint64_t from, std::uint64_t total)
    : storage_(std::move(storage)), remote_(remote), option_(option), from_(from), total_(total)
{
    count_ = total_ > from_ ? (total_ - from_ + chunkSize - 1) / chunkSize : 0;
    const auto& config = *storage_->config();
    retries_ = config.retries;
    const int transfers = std::max(1, config.transfers);
    // Room for three chunks more behind each range in flight, so the ranges
    // go on while the one bringing the chunk the reader waits for is late.
    const auto chunks = std::min<std::uint64_t>(count_, std::clamp(4 * transfers, 2, mostChunks));
    ring_.resize(chunks);
    // Pages come as the ranges first write them, as with any memory.
    memorySize_ = chunks * chunkSize;
    if (memorySize_ > 0) {
        memoryFd_ = ::memfd_create("tarnwick-read-window", MFD_CLOEXEC);
        if (memoryFd_ >= 0 && ::ftruncate(memoryFd_, static_cast<off_t>(memorySize_)) != 0) {
            ::close(memoryFd_);
            memoryFd_ = -1;
        }
        void* mapped = memoryFd_ >= 0 ? ::mmap(nullptr, memorySize_, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFd_, 0)
                                      : ::mmap(nullptr, memorySize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            if (memoryFd_ >= 0)
                ::close(memoryFd_);
            throw std::bad_alloc();
        }
        memory_ = static_cast<char*>(mapped);
    }
    for (std::size_t slot = 0; slot < ring_.size(); ++slot)
        ring_[slot].bytes = memory_ + slot * chunkSize;
    const auto workers = std::min<std::uint64_t>(static_cast<std::uint64_t>(transfers), chunks);
    running_ = workers;
    for (std::uint64_t i = 0; i < workers; ++i)
        workers_.emplace_back([this] {
            work();
            {
                std::lock_guard lock(mutex_);
                --running_;
            }
            changed_.notify_all();
        });
}

MountReadWindow::~MountReadWindow()
{
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    // A range waiting on the service (a retry's pause, a slow reply) ends
    // within a slice too.
    TransferStopRelay::waitForWorkers(
        mutex_, changed_, [this] { return running_ == 0; }, [] { return true; }, [this](bool raised) { stop_.store(raised); });
    for (auto& worker : workers_)
        worker.join();
    if (memory_)
        ::munmap(memory_, memorySize_);
    if (memoryFd_ >= 0)
        ::close(memoryFd_);
}

std::uint64_t MountReadWindow::lengthOf(std::uint64_t index) const
{
    return std::min(chunkSize, total_ - startOf(index));
}

bool MountReadWindow::holds(std::uint64_t offset) const
{
    std::lock_guard lock(mutex_);
    return offset >= startOf(kept_) && offset < total_ && (offset - from_) / chunkSize < kept_ + ring_.size();
}

int MountReadWindow::read(std::uint64_t offset, std::uint64_t size, std::vector<Piece>& pieces)
{
    const std::uint64_t end = std::min(total_, offset + size);
    std::unique_lock lock(mutex_);
    const std::uint64_t first = (offset - from_) / chunkSize;
    if (first > kept_) {
        // The chunks before this read are done with: their places take the
        // chunks further on.
        kept_ = first;
        changed_.notify_all();
    }
    for (std::uint64_t at = offset; at < end;) {
        const std::uint64_t index = (at - from_) / chunkSize;
        if (index >= kept_ + ring_.size())
            return 2;
        const std::uint64_t start = startOf(index);
        const std::uint64_t upTo = std::min(end, start + lengthOf(index));
        Chunk& chunk = slotOf(index);
        // The ranges wake the reader only once this part has landed, not
        // for every piece of a reply on its way.
        awaitedIndex_ = index;
        awaitedEnd_ = upTo;
        changed_.wait(lock, [&] { return (index < next_ && chunk.index == index && start + chunk.filled >= upTo) || index >= failedAt_; });
        awaitedIndex_ = UINT64_MAX;
        if (index >= next_ || chunk.index != index || start + chunk.filled < upTo)
            return result_;
        // The chunk is not taken again before the reader goes past it.
        const auto within = static_cast<std::uint64_t>(chunk.bytes - memory_) + (at - start);
        pieces.push_back({memoryFd_, within, chunk.bytes + (at - start), upTo - at});
        at = upTo;
    }
    return 1;
}

void MountReadWindow::work()
{
    // The ranges end with the reader, whatever they are waiting for.
    const TransferStopFlag::Scope ownStop(&stop_);
    // The reader waits on the thread that answers the kernel, not on these:
    // they run ahead of it, so on a busy processor they give way to that
    // thread and to the program reading, and catch up in the gaps.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), fetchAheadNice);
    for (;;) {
        Chunk* chunk = nullptr;
        {
            std::unique_lock lock(mutex_);
            // A reader that jumped ahead lets go of chunks still on their
            // way: their place is taken once their range has ended.
            changed_.wait(lock, [&] { return ended_ || result_ != 1 || next_ >= count_ || (next_ < kept_ + ring_.size() && !slotOf(next_).busy); });
            if (ended_ || result_ != 1 || next_ >= count_)
                return;
            const std::uint64_t index = next_++;
            chunk = &slotOf(index);
            chunk->index = index;
            chunk->filled = 0;
            chunk->busy = true;
        }
        const int result = fetch(*chunk);
        {
            std::lock_guard lock(mutex_);
            chunk->busy = false;
            if (result != 1) {
                if (result_ == 1)
                    result_ = result;
                failedAt_ = std::min(failedAt_, chunk->index);
            }
        }
        changed_.notify_all();
        if (result != 1)
            return;
    }
}

int MountReadWindow::fetch(Chunk& chunk)
{
    const std::uint64_t start = startOf(chunk.index);
    const std::uint64_t length = lengthOf(chunk.index);
    TransferRetry retry(retries_);
    const StorageServiceAdaptor::RangeSink sink = [&](std::uint64_t offset, std::string_view bytes) {
        // Only the bytes asked for, each in its place; a stopped read takes
        // no more.
        if (ended_ || offset < start || offset + bytes.size() > start + length)
            return false;
        std::memcpy(chunk.bytes + (offset - start), bytes.data(), bytes.size());
        bool awaited = false;
        {
            std::lock_guard lock(mutex_);
            chunk.filled = std::max(chunk.filled, offset + bytes.size() - start);
            awaited = chunk.index == awaitedIndex_ && start + chunk.filled >= awaitedEnd_;
        }
        if (awaited)
            changed_.notify_all();
        return true;
    };
    for (;;) {
        std::uint64_t filled = 0;
        {
            std::lock_guard lock(mutex_);
            filled = chunk.filled;
        }
        std::uint64_t delivered = 0;
        const int result = storage_->getRange(remote_, "file", start + filled, length - filled, sink, delivered, &option_, std::nullopt);
        if (result == 1) {
            std::lock_guard lock(mutex_);
            return chunk.filled == length ? 1 : 2;
        }
        if (ended_)
            return 4;
        if (!retry.again(result, *storage_))
            return retry.stopped() ? 4 : result;
    }
}

}  // namespace tarnwick
