#pragma once

#include <openssl/evp.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// The MD5 of each upload's partial file, taken on threads of its own while
// the bytes arrive. The commit of a large file then waits at most for the
// tail of the digest instead of reading the whole file again, and the digest
// runs beside the transfer rather than after it.
//
// Only ever a shortcut: whatever it cannot vouch for (an upload resumed
// after a restart, a chunk cut short, bytes out of order, a read that
// failed) it forgets, and the commit reads the file as before.
class UploadDigests {
public:
    explicit UploadDigests(unsigned threads = 0);
    ~UploadDigests();
    UploadDigests(const UploadDigests&) = delete;
    UploadDigests& operator=(const UploadDigests&) = delete;

    // Bytes [offset, offset + length) of upload `id` are now in its partial
    // file at `path`. Offset 0 starts the upload's digest afresh.
    void written(const std::string& id, const std::string& path, int64_t offset, int64_t length);
    // What was written for `id` may not stand in the file as digested.
    void forget(const std::string& id);
    // The lower-case hex digest of the upload's first `size` bytes, once the
    // threads have caught up; nothing when it is not known for sure.
    std::optional<std::string> finish(const std::string& id, int64_t size);

private:
    struct State {
        ~State();
        std::mutex mutex;
        std::condition_variable caughtUp;
        int fd = -1;
        EVP_MD_CTX* ctx = nullptr;
        int64_t written = 0;
        int64_t digested = 0;
        bool queued = false;
        bool failed = false;
    };

    void work();
    static void drain(State& state);
    void evictIfFull();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<std::string, std::shared_ptr<State>> states_;
    // Oldest first; an upload abandoned half way must not keep its file
    // open for ever.
    std::list<std::string> order_;
    std::deque<std::shared_ptr<State>> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace tarnwick
