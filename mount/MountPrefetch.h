#pragma once

#include "model/fileInformation.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

class StorageServiceAdaptor;

// The small files of a folder fetched ahead of a program that reads them one
// after another in the listing's order (cp -r, tar, grep -r), several at once
// on threads of their own, and held in memory until the program opens them.
// A program that opens one file or two causes nothing; from the third in a
// row on, the next few are fetched, never more than `ahead` files past the
// last one opened and `heldBytes` in all. Each copy is tied to the version
// its listing named: the service refuses a newer one, so a copy is never a
// splice of two, and the opener takes it only while its own listing names
// the same version. Calls come from the mount's one thread.
class MountPrefetch {
public:
    using Entry = std::shared_ptr<fileInformation>;

    static constexpr std::uint64_t largest = 1 << 20;
    static constexpr std::size_t ahead = 16;
    static constexpr std::uint64_t heldBytes = 32 << 20;

    enum class Taken {
        nothing,
        // The copy is the opener's.
        copy,
        // The service has a newer version than the opener's listing names.
        changed,
    };

    // Whether a file is worth fetching ahead: not when a copy is kept.
    using Wanted = std::function<bool(const fileInformation&)>;

    MountPrefetch(std::shared_ptr<StorageServiceAdaptor> storage, int workers, Wanted wanted);
    // Lets the fetches on their way end; those not begun never are.
    ~MountPrefetch();
    MountPrefetch(const MountPrefetch&) = delete;
    MountPrefetch& operator=(const MountPrefetch&) = delete;

    // `entry`, listed in `entries` of the mount's folder `folder`, was opened
    // for reading.
    void opened(const std::string& folder, const std::vector<Entry>& entries, const Entry& entry);
    // The copy fetched ahead of the file at `path` as `entry` lists it,
    // waiting for it while it is on its way. Whatever the answer, the file
    // is no longer held here.
    Taken take(const std::string& path, const fileInformation& entry, std::shared_ptr<const std::string>& bytes);
    // Something changed through the mount: nothing fetched before is served.
    void forget();
    // Waits until no fetch is on its way or waiting, then forgets.
    void settle();

private:
    struct Job;

    void work();
    // Drops what is not in `keep` and is not being fetched.
    void dropAllBut(const std::set<std::string>& keep);
    void drop(std::map<std::string, std::shared_ptr<Job>>::iterator job);
    std::size_t position(const std::vector<Entry>& entries, const Entry& entry) const;

    std::shared_ptr<StorageServiceAdaptor> storage_;
    std::size_t workers_;
    Wanted wanted_;
    std::mutex mutex_;
    // Workers wait for jobs, the opener and settle() for jobs done.
    std::condition_variable work_;
    std::condition_variable done_;
    std::map<std::string, std::shared_ptr<Job>> jobs_;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::uint64_t held_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    // The reader's run of files opened in listing order.
    std::string folder_;
    std::size_t index_ = 0;
    std::size_t run_ = 0;
};

}  // namespace tarnwick
