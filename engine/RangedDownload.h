#pragma once

#include "engine/CloudServiceCommand.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tarnwick {

class DownloadTarget;
class StorageServiceAdaptor;
class TransferRetry;

// One file fetched as several ranges in flight at once, each on its own
// kept-alive connection and written in place. Every range carries the
// command's options, so a file changed on the server meanwhile fails the
// download instead of splicing two versions; the first failing range decides
// the result, and nothing more is asked for after it.
class RangedDownload {
public:
    RangedDownload(StorageServiceAdaptor& storage, std::shared_ptr<CloudServiceCommand> command, DownloadTarget& file, TransferRetry& retry);

    // Fetches `total` bytes in ranges of `range` with up to `transfers` at
    // once into the already created file; the result code of the download.
    int run(std::uint64_t total, std::uint64_t range, int transfers);

private:
    void work();
    // The next range to fetch, or false when the download is over.
    bool claim(std::uint64_t& index);
    int fetch(std::uint64_t index, std::string& scratch);
    void fail(int result);
    void written(std::uint64_t bytes);

    StorageServiceAdaptor& storage_;
    std::shared_ptr<CloudServiceCommand> command_;
    DownloadTarget& file_;
    TransferRetry& retry_;
    std::uint64_t total_ = 0;
    std::uint64_t range_ = 0;
    std::uint64_t count_ = 0;

    std::mutex mutex_;
    std::uint64_t next_ = 0;
    std::uint64_t written_ = 0;
    int result_ = 1;
};

}  // namespace tarnwick
