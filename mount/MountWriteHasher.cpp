#include "mount/MountWriteHasher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// Large enough that the thread reads the page cache in few calls, small
// enough that the one buffer costs little beside the mount.
constexpr std::uint64_t pieceSize = 4 << 20;

bool readAll(int fd, char* into, std::uint64_t length, std::uint64_t offset)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        length -= static_cast<std::uint64_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

struct MountWriteHasher::Stream {
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream()
    {
        if (fd >= 0)
            ::close(fd);
        EVP_MD_CTX_free(context);
    }

    // A descriptor of its own: the cache file may be renamed meanwhile.
    int fd = -1;
    EVP_MD_CTX* context = nullptr;
    std::string name;
    // The bytes counted into the digest, and those the writer has appended.
    std::uint64_t hashed = 0;
    std::uint64_t written = 0;
    // Once false never true again: a file that starts anew gets a new stream.
    bool valid = true;
    // An upload waits for this digest.
    bool awaited = false;
    // The thread reads through the descriptor outside the lock.
    bool reading = false;
    bool closed = false;
};

MountWriteHasher::MountWriteHasher(Log debug) : debug_(std::move(debug)) {}

MountWriteHasher::~MountWriteHasher()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::shared_ptr<MountWriteHasher::Stream> MountWriteHasher::begin(const std::string& local, const std::string& name)
{
    auto stream = std::make_shared<Stream>();
    stream->fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    stream->context = EVP_MD_CTX_new();
    if (stream->fd < 0 || !stream->context || EVP_DigestInit_ex(stream->context, EVP_md5(), nullptr) != 1)
        return nullptr;
    stream->name = name;
    const std::lock_guard lock(mutex_);
    // Started by the first file written: a mount only read from has none.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    streams_.push_back(stream);
    return stream;
}

bool MountWriteHasher::writing(Stream& stream, std::uint64_t offset)
{
    {
        const std::lock_guard lock(mutex_);
        // Anything below the end written may be in the piece being read, or
        // counted already; a write past it leaves a hole never written.
        if ((offset == stream.written && !stream.closed) || !stream.valid)
            return stream.valid;
        stream.valid = false;
        settle(stream);
    }
    changed_.notify_all();
    return false;
}

void MountWriteHasher::wrote(Stream& stream, std::uint64_t offset, std::uint64_t size)
{
    {
        const std::lock_guard lock(mutex_);
        if (!stream.valid || offset != stream.written)
            return;
        stream.written += size;
    }
    changed_.notify_all();
}

void MountWriteHasher::giveUp(Stream& stream)
{
    {
        const std::lock_guard lock(mutex_);
        stream.valid = false;
        settle(stream);
    }
    changed_.notify_all();
}

void MountWriteHasher::closed(Stream& stream)
{
    const std::lock_guard lock(mutex_);
    stream.closed = true;
    settle(stream);
}

void MountWriteHasher::settle(Stream& stream)
{
    if (!stream.closed || stream.reading || stream.fd < 0 || (stream.valid && stream.hashed != stream.written))
        return;
    ::close(stream.fd);
    stream.fd = -1;
}

void MountWriteHasher::rename(Stream& stream, const std::string& name)
{
    const std::lock_guard lock(mutex_);
    stream.name = name;
}

std::optional<std::string> MountWriteHasher::finish(Stream& stream, std::uint64_t size)
{
    std::unique_lock lock(mutex_);
    if (stream.written != size)
        stream.valid = false;
    if (!stream.valid)
        return std::nullopt;
    stream.awaited = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !stream.valid || stream.hashed == stream.written || stopping_; });
    stream.awaited = false;
    if (!stream.valid || stream.hashed != size)
        return std::nullopt;
    // The running digest goes on for a writer that appends after this upload.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    const bool done = copy && EVP_MD_CTX_copy_ex(copy, stream.context) == 1 && EVP_DigestFinal_ex(copy, digest, &length) == 1;
    EVP_MD_CTX_free(copy);
    if (!done)
        return std::nullopt;
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        text += two;
    }
    return text;
}

void MountWriteHasher::forget(const std::shared_ptr<Stream>& stream)
{
    {
        const std::lock_guard lock(mutex_);
        stream->valid = false;
        std::erase(streams_, stream);
    }
    changed_.notify_all();
}

std::shared_ptr<MountWriteHasher::Stream> MountWriteHasher::next() const
{
    std::shared_ptr<Stream> found;
    for (const auto& stream : streams_) {
        if (!stream->valid || stream->hashed >= stream->written)
            continue;
        if (stream->awaited)
            return stream;
        if (!found)
            found = stream;
    }
    return found;
}

void MountWriteHasher::run()
{
    std::vector<char> buffer(pieceSize);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || next(); });
        if (stopping_)
            return;
        // Held here, the stream's descriptor stays open while it is read,
        // even when the file is deleted meanwhile.
        const auto stream = next();
        const std::uint64_t from = stream->hashed;
        const std::uint64_t length = std::min(stream->written - from, pieceSize);
        stream->reading = true;
        lock.unlock();
        const bool read = readAll(stream->fd, buffer.data(), length, from);
        lock.lock();
        stream->reading = false;
        settle(*stream);
        // Every change below the end written gives the digest up before it
        // reaches the file: still valid now, nothing changed these bytes
        // before or while they were read.
        if (!stream->valid)
            continue;
        lock.unlock();
        const bool counted = read && EVP_DigestUpdate(stream->context, buffer.data(), length) == 1;
        lock.lock();
        if (!counted)
            stream->valid = false;
        else if (stream->valid)
            stream->hashed = from + length;
        settle(*stream);
        changed_.notify_all();
        if (!stream->valid || stream->hashed != stream->written)
            continue;
        const std::string line = stream->name + ": digest taken of the " + std::to_string(stream->hashed) + " bytes written so far";
        lock.unlock();
        debug_(line);
        lock.lock();
    }
}

}  // namespace tarnwick
