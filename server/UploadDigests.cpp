/*
 * Keeps a running MD5 of each upload's partial file, hashed by worker threads while chunks arrive,
 * so a commit seldom has to read the whole file again. After each stored write, written records
 * the new extent and queues the upload's State; a worker preads from digested up to written and
 * feeds the context. finish waits for that work to end and yields a digest only if exactly size
 * bytes were hashed in order. forget, a restart at offset 0, eviction or a gap mark the state
 * failed, and finish then answers nothing, so the caller reads the file again.
 */
#include "server/UploadDigests.h"

#include "server/ServerText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace tarnwick {

namespace {

// At most 1 MiB is read and hashed between two lockings of a state.
const int64_t kReadBlock = 1 << 20;
// Uploads in progress at once that keep a digest; one more drops the oldest,
// whose commit then reads its file again.
const size_t kMaxUploads = 64;

}  // namespace

UploadDigests::State::~State()
{
    if (fd >= 0)
        ::close(fd);
    EVP_MD_CTX_free(ctx);
}

UploadDigests::UploadDigests(unsigned threads)
{
    // hardware_concurrency may return 0; the floor of 2 covers that.
    if (threads == 0)
        threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

UploadDigests::~UploadDigests()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so no worker misses it between its check and its wait; workers still
        // empty the queue before returning, so the joins wait for queued digests.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void UploadDigests::written(const std::string& id, const std::string& path, int64_t offset, int64_t length)
{
    if (length <= 0)
        return;
    std::lock_guard lock(mutex_);
    auto found = states_.find(id);
    // A write at offset 0 always starts a fresh digest, even for an upload already known.
    if (offset == 0) {
        auto state = std::make_shared<State>();
        state->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        state->ctx = EVP_MD_CTX_new();
        const bool ready = state->fd >= 0 && state->ctx && EVP_DigestInit_ex(state->ctx, EVP_md5(), nullptr) == 1;
        if (found != states_.end()) {
            // The upload started over: the old digest is of other bytes.
            std::lock_guard oldLock(found->second->mutex);
            found->second->failed = true;
        }
        // When the file or context cannot be set up, a replaced state stays in the map marked
        // failed, so finish answers nothing and the commit reads the file again.
        if (!ready)
            return;
        if (found != states_.end()) {
            found->second = state;
        } else {
            states_.emplace(id, state);
            order_.push_back(id);
            evictIfFull();
        }
        found = states_.find(id);
    }
    if (found == states_.end())
        return;
    auto state = found->second;
    std::lock_guard stateLock(state->mutex);
    if (state->failed)
        return;
    // Writes must follow one another: with 65536 bytes recorded, a write at 131072 leaves a gap
    // and fails the digest.
    if (offset != state->written) {
        state->failed = true;
        return;
    }
    state->written += length;
    // A state is queued once; its worker reads the raised written value on its next turn of the
    // loop.
    if (state->queued)
        return;
    state->queued = true;
    queue_.push_back(state);
    wake_.notify_one();
}

void UploadDigests::forget(const std::string& id)
{
    std::lock_guard lock(mutex_);
    auto found = states_.find(id);
    if (found == states_.end())
        return;
    std::shared_ptr<State> state = found->second;
    states_.erase(found);
    order_.remove(id);
    // A worker still holding the state stops at its next check.
    std::lock_guard stateLock(state->mutex);
    state->failed = true;
}

std::optional<std::string> UploadDigests::finish(const std::string& id, int64_t size)
{
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(mutex_);
        auto found = states_.find(id);
        if (found == states_.end())
            return std::nullopt;
        state = found->second;
        states_.erase(found);
        order_.remove(id);
    }
    std::unique_lock stateLock(state->mutex);
    state->caughtUp.wait(stateLock, [&] { return !state->queued; });
    // For a size of 1000, all 1000 bytes must have been both reported and hashed.
    if (state->failed || state->written != size || state->digested != size)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state->ctx, digest, &length) != 1)
        return std::nullopt;
    // The context is finalised, so anything still holding the state must not hash into it.
    state->failed = true;
    return ServerText::hex(digest, length);
}

void UploadDigests::work()
{
    for (;;) {
        std::shared_ptr<State> state;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // A commit may be waiting on what is queued.
            if (queue_.empty())
                return;
            state = std::move(queue_.front());
            queue_.pop_front();
        }
        drain(*state);
    }
}

// Only the one thread that took the state from the queue digests it, so the
// context is used outside the lock; writers meanwhile only move `written`.
void UploadDigests::drain(State& state)
{
    std::vector<char> buffer;
    std::unique_lock lock(state.mutex);
    while (!state.failed && state.digested < state.written) {
        const int64_t at = state.digested;
        // The lock is dropped for the read and the hash; only this thread uses the context, and
        // writers may raise written meanwhile, which the loop then catches up with.
        const auto want = static_cast<size_t>(std::min(kReadBlock, state.written - at));
        lock.unlock();
        buffer.resize(want);
        ssize_t got = ::pread(state.fd, buffer.data(), want, static_cast<off_t>(at));
        bool ok = got == static_cast<ssize_t>(want) && EVP_DigestUpdate(state.ctx, buffer.data(), want) == 1;
        lock.lock();
        if (!ok)
            state.failed = true;
        else
            state.digested += static_cast<int64_t>(want);
    }
    // Cleared under the lock so a waiting finish sees the final counts.
    state.queued = false;
    state.caughtUp.notify_all();
}

void UploadDigests::evictIfFull()
{
    while (states_.size() > kMaxUploads && !order_.empty()) {
        auto found = states_.find(order_.front());
        order_.pop_front();
        if (found == states_.end())
            continue;
        std::shared_ptr<State> state = found->second;
        states_.erase(found);
        std::lock_guard stateLock(state->mutex);
        state->failed = true;
    }
}

}  // namespace tarnwick
