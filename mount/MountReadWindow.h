#pragma once

#include "platform/Dictionary.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

class StorageServiceAdaptor;

// A file read in order, fetched a little ahead of its reader into memory
// and nowhere else: the parallel ranges fill a fixed ring of chunks from
// `from` on, each chunk taken again once the reader has gone past it, so
// the memory held stays within the ring however large the file. Each read
// is answered as soon as its own part has landed, whatever the other
// ranges are doing. Every range carries the version the reader opened, so
// a newer version fails the read instead of splicing the two. The ring is
// a file in memory, so the kernel can take a read's bytes from it through
// a pipe without a copy here.
class MountReadWindow {
public:
    MountReadWindow(std::shared_ptr<StorageServiceAdaptor> storage, const std::string& remote, const Dictionary& option, std::uint64_t from,
                    std::uint64_t total);
    // Stops the ranges still in flight.
    ~MountReadWindow();
    MountReadWindow(const MountReadWindow&) = delete;
    MountReadWindow& operator=(const MountReadWindow&) = delete;

    // The bytes a chunk holds, and how many chunks the ring has at most.
    static constexpr std::uint64_t chunkSize = 2 << 20;
    static constexpr int mostChunks = 16;

    // Where a read's bytes lie: at `at` in the ring's file `fd`, also
    // mapped at `bytes` (the file is -1 where none could be made).
    struct Piece {
        int fd = -1;
        std::uint64_t at = 0;
        const char* bytes = nullptr;
        std::uint64_t length = 0;
    };

    // Whether a read at `offset` is served here: from the first chunk kept
    // to as far as the ring reaches. A read elsewhere is for the caller.
    bool holds(std::uint64_t offset) const;
    // Waits until [offset, offset + size) has landed and adds where it
    // lies to `pieces`, letting go of the chunks before `offset`: 1, else
    // the result code of the range that failed to bring it. The part past
    // the end of the file is left out. The pieces stay as they are until
    // the next call.
    int read(std::uint64_t offset, std::uint64_t size, std::vector<Piece>& pieces);

private:
    struct Chunk {
        std::uint64_t index = 0;
        // The bytes landed, from the chunk's start.
        std::uint64_t filled = 0;
        // Its range is still running and writes into `bytes`.
        bool busy = false;
        char* bytes = nullptr;
    };

    void work();
    int fetch(Chunk& chunk);
    std::uint64_t startOf(std::uint64_t index) const { return from_ + index * chunkSize; }
    std::uint64_t lengthOf(std::uint64_t index) const;
    Chunk& slotOf(std::uint64_t index) { return ring_[index % ring_.size()]; }

    std::shared_ptr<StorageServiceAdaptor> storage_;
    std::string remote_;
    Dictionary option_;
    std::uint64_t from_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t count_ = 0;
    int retries_ = 0;
    std::vector<Chunk> ring_;
    // The chunks' memory, one after another.
    int memoryFd_ = -1;
    char* memory_ = nullptr;
    std::uint64_t memorySize_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // The first chunk still kept for the reader, and the next one to fetch.
    std::uint64_t kept_ = 0;
    std::uint64_t next_ = 0;
    std::uint64_t running_ = 0;
    // The chunk whose range failed first, and its result code.
    std::uint64_t failedAt_ = UINT64_MAX;
    int result_ = 1;
    // The chunk and the end within it the reader waits for, if it waits.
    std::uint64_t awaitedIndex_ = UINT64_MAX;
    std::uint64_t awaitedEnd_ = 0;
    // The reader is gone. Apart from the flag the ranges' waits honour,
    // which the first of them to see it clears.
    std::atomic<bool> ended_{false};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

}  // namespace tarnwick
