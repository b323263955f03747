#pragma once

#include "engine/DownloadTarget.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwick {

class CloudServiceCommand;
class Dictionary;
class StorageServiceAdaptor;

// The whole of one service file fetched for a reader through the parallel
// ranges, on a thread of its own, into the reader's local copy. The ranges
// land out of order; which stretches are there is kept, so the reader is
// served each part as soon as it has landed rather than after the whole
// file, and reads about as fast as a download of it.
class MountWholeFetch {
public:
    // Starts fetching `remote`, `total` bytes of the version `option` names,
    // into a new file at `local`. The name is gone from the folder at once:
    // the copy lives as long as this object and the descriptor of `fd()`.
    MountWholeFetch(std::shared_ptr<StorageServiceAdaptor> storage, const std::string& remote, const Dictionary& option, std::uint64_t total,
                    const std::string& local);
    // Stops the ranges still in flight.
    ~MountWholeFetch();
    MountWholeFetch(const MountWholeFetch&) = delete;
    MountWholeFetch& operator=(const MountWholeFetch&) = delete;

    // A descriptor of the copy, read and written, owned by the caller; -1
    // when the file could not be made.
    int takeFd();
    // Waits until [offset, offset + size) has landed: 1; else, once the
    // fetch ended without it, the fetch's result code.
    int waitFor(std::uint64_t offset, std::uint64_t size);
    // Whether every byte of the file has landed.
    bool complete();

private:
    void landed(std::uint64_t offset, std::uint64_t length);
    bool covered(std::uint64_t offset, std::uint64_t end) const;

    std::shared_ptr<StorageServiceAdaptor> storage_;
    std::shared_ptr<CloudServiceCommand> command_;
    std::uint64_t total_ = 0;
    DownloadTarget file_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The stretches landed, by where each begins, to where it ends; touching
    // stretches are one.
    std::map<std::uint64_t, std::uint64_t> landed_;
    bool finished_ = false;
    int result_ = 1;
    std::thread thread_;
};

}  // namespace tarnwick
