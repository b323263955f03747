#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

// Takes the MD5 of files written through the mount while they are written:
// a thread of its own reads what a writer has appended so far back from the
// cache file (the page cache, in large pieces) behind it, so the upload
// finds the digest ready instead of reading the whole file for it first.
//
// Only a file written in order from its empty start has a digest kept. A
// change anywhere but at the end written so far gives it up, and the upload
// reads the file for its digest as any other. That rule, checked under the
// one lock before the change reaches the file, and a piece's bytes counted
// only if no such change came before its read ended, keep a digest from
// ever covering bytes the file no longer holds.
class MountWriteHasher {
public:
    using Log = std::function<void(const std::string&)>;
    // One file's digest in progress.
    struct Stream;

    // `debug` says each time the digest has caught up with the writer.
    explicit MountWriteHasher(Log debug);
    ~MountWriteHasher();
    MountWriteHasher(const MountWriteHasher&) = delete;
    MountWriteHasher& operator=(const MountWriteHasher&) = delete;

    // Starts the digest of the cache file `local`, empty now, which the
    // log names `name`; nothing when it cannot be read.
    std::shared_ptr<Stream> begin(const std::string& local, const std::string& name);
    // Before bytes at `offset` are written: false, the digest given up,
    // unless they go on from the end written so far.
    bool writing(Stream& stream, std::uint64_t offset);
    // After `size` bytes were written at `offset`.
    void wrote(Stream& stream, std::uint64_t offset, std::uint64_t size);
    // Before any other change of the file's bytes.
    void giveUp(Stream& stream);
    // No writer holds the file open now: the stream lets its descriptor go
    // once it has caught up, so files waiting for their upload hold none,
    // and a later write gives the digest up.
    void closed(Stream& stream);
    void rename(Stream& stream, const std::string& name);
    // The digest of the file's `size` bytes, once the thread has read up
    // to there; nothing when the digest was given up or covers another size.
    std::optional<std::string> finish(Stream& stream, std::uint64_t size);
    // The file is gone: its digest is no longer taken.
    void forget(const std::shared_ptr<Stream>& stream);

private:
    void run();
    // The stream with bytes to read, one that is waited for first.
    std::shared_ptr<Stream> next() const;
    // Closes the descriptor of a closed stream that needs it no more.
    static void settle(Stream& stream);

    Log debug_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Stream>> streams_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarnwick
