/*
 * Watches a folder tree with inotify on a background thread and hands batches of changed file
 * paths to the main queue. The constructor opens the inotify descriptor and a wake pipe, watches
 * the root's parent and every folder under the root, then starts run(). run() polls both
 * descriptors; readEvents() turns events into paths and calls addTree() for folders that appear.
 * The first path of a batch starts a latency clock, and the batch is delivered when it runs out.
 * The destructor writes to the pipe to end run(), joins the thread, and only then closes the
 * descriptors.
 */
#include "app/FileStreamWatcher.h"

#include "platform/MainQueue.h"
#include "platform/SystemLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tarnwick {
namespace {

// IN_CLOSE_WRITE and IN_MODIFY report written files; IN_MOVED_TO and IN_CREATE report files and
// folders that appear; IN_ATTRIB reports changed metadata.
constexpr std::uint32_t fileEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_ATTRIB;
// IN_ONLYDIR makes inotify_add_watch fail on a path that is not a directory, and addTree then
// skips it.
constexpr std::uint32_t folderEvents = fileEvents | IN_ONLYDIR;

}  // namespace

FileStreamWatcher::FileStreamWatcher(std::string root, std::chrono::milliseconds latency, Batch batch)
    : root_(std::move(root)), latency_(latency), batch_(std::move(batch))
{
    // Non-blocking, so readEvents can read until the queue is empty without blocking the thread.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // On failure no thread starts and watching() reports false. pipe2 is only tried once
    // inotify_init1 has worked.
    if (inotify_ < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        SystemLog::error("cannot watch %s: %s", root_.c_str(), std::strerror(errno));
        if (inotify_ >= 0)
            close(inotify_);
        inotify_ = -1;
        return;
    }
    const std::filesystem::path rootPath(root_);
    rootName_ = rootPath.filename().string();
    // The result is not checked: if it is -1, no event carries that descriptor, so the root is
    // simply not re-added when it reappears.
    parentWatch_ = inotify_add_watch(inotify_, rootPath.parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    addTree(root_);
    // Started last, because run() reads folders_ and the descriptors with no lock.
    thread_ = std::thread([this] { run(); });
}

FileStreamWatcher::~FileStreamWatcher()
{
    if (thread_.joinable()) {
        // Any byte on the pipe wakes poll in run(), which then returns.
        const char stop = 1;
        (void)!write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {inotify_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
}

// Re-adding a folder that is already watched gives back the same descriptor, so the map entry is
// overwritten, not doubled.
void FileStreamWatcher::addTree(const std::string& folder, std::vector<std::string>* found)
{
    const int wd = inotify_add_watch(inotify_, folder.c_str(), folderEvents);
    if (wd < 0)
        return;
    folders_[wd] = folder;
    std::error_code ec;
    // Iteration stops at the first error, so an unreadable folder adds only what was read before
    // it.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without this check a linked folder would be watched and
        // walked, and a link cycle would never end.
        if (it->is_symlink(ec))
            continue;
        if (it->is_directory(ec))
            addTree(it->path().string(), found);
        else if (found)
            found->push_back(it->path().string());
    }
}

bool FileStreamWatcher::readEvents(std::vector<std::string>& changed)
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // Reads until the non-blocking read has nothing left (or fails), so one wake-up drains the
        // whole queue.
        const ssize_t n = read(inotify_, buffer, sizeof buffer);
        if (n <= 0)
            return true;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is followed by its name field of event->len bytes, so this step moves to
            // the next record.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->wd == parentWatch_) {
                if (event->len > 0 && (event->mask & IN_ISDIR) && rootName_ == event->name)
                    addTree(root_, &changed);
                continue;
            }
            auto folder = folders_.find(event->wd);
            // Sent when a watched folder is removed or its watch ends; the descriptor may later be
            // reused for another folder.
            if (event->mask & IN_IGNORED) {
                if (folder != folders_.end())
                    folders_.erase(folder);
                continue;
            }
            if (folder == folders_.end() || event->len == 0)
                continue;
            const std::string path = folder->second + "/" + event->name;
            if (event->mask & IN_ISDIR) {
                // A folder made later is watched too, with what it already holds.
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    addTree(path, &changed);
                continue;
            }
            // Only the previous path is compared, so repeated events for one file in a row
            // collapse into one entry, but the same file may still appear twice in a batch.
            if (changed.empty() || changed.back() != path)
                changed.push_back(path);
        }
    }
}

void FileStreamWatcher::run()
{
    std::vector<std::string> changed;
    std::chrono::steady_clock::time_point deliverAt{};
    for (;;) {
        // With nothing pending, poll waits with no time limit.
        int timeout = -1;
        if (!changed.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deliverAt - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // After a new change the batch is held for latency_. Later changes join it without moving
        // the deadline.
        poll(fds, 2, timeout);
        if (fds[1].revents & POLLIN)
            return;
        if (fds[0].revents & POLLIN) {
            const bool wasEmpty = changed.empty();
            readEvents(changed);
            if (wasEmpty && !changed.empty())
                deliverAt = std::chrono::steady_clock::now() + latency_;
        }
        if (!changed.empty() && std::chrono::steady_clock::now() >= deliverAt) {
            // The callback is copied into the task, so destroying the watcher does not invalidate
            // a task already queued.
            MainQueue::shared().async([batch = batch_, paths = std::move(changed)] { batch(paths); });
            // A moved-from vector is valid but in an unspecified state; clear() makes it certainly
            // empty for the next batch.
            changed.clear();
        }
    }
}

}  // namespace tarnwick
