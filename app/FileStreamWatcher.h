#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

// Watches a folder and every folder below it (also those made later, and the
// folder itself when it is removed and made again) with inotify, and hands
// the changed file paths to `batch` on the main queue, gathered over
// `latency` after the first change.
class FileStreamWatcher {
public:
    using Batch = std::function<void(const std::vector<std::string>&)>;

    FileStreamWatcher(std::string root, std::chrono::milliseconds latency, Batch batch);
    ~FileStreamWatcher();
    FileStreamWatcher(const FileStreamWatcher&) = delete;
    FileStreamWatcher& operator=(const FileStreamWatcher&) = delete;

    bool watching() const { return inotify_ >= 0; }

private:
    // Watches `folder` and the folders below it. Files already there are
    // added to `found` when given: in a folder that just appeared they may
    // have been written before its watch existed.
    void addTree(const std::string& folder, std::vector<std::string>* found = nullptr);
    void run();
    // Reads what inotify has; false when the watcher should stop.
    bool readEvents(std::vector<std::string>& changed);

    std::string root_;
    std::chrono::milliseconds latency_;
    Batch batch_;
    int inotify_ = -1;
    int wake_[2] = {-1, -1};
    // The folder above the root: the root may be removed (by hand, or by an
    // older client clearing the temporary area), and watching stays alive by
    // adding it again when it reappears.
    int parentWatch_ = -1;
    std::string rootName_;
    std::map<int, std::string> folders_;
    std::thread thread_;
};

}  // namespace tarnwick
