#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

// Tells the kernel to forget what it keeps of paths (names, attributes, a
// folder's entries), on a thread of its own: the kernel may hold such a
// notice until the serving thread has answered a request already on its
// way (a read in flight keeps the pages it would drop locked), so the
// serving thread must never wait for one.
class MountInvalidation {
public:
    using Forget = std::function<void(const std::string& path)>;

    explicit MountInvalidation(Forget forget);
    ~MountInvalidation();
    MountInvalidation(const MountInvalidation&) = delete;
    MountInvalidation& operator=(const MountInvalidation&) = delete;

    void add(const std::vector<std::string>& paths);
    // Drops what waits; a path being forgotten now still completes.
    void drop();
    // Whether nothing waits and nothing is being forgotten.
    bool idle() const;

private:
    void work();

    Forget forget_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> waiting_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace tarnwick
