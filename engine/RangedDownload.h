#pragma once

#include "engine/CloudServiceCommand.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnwick {

class DownloadTarget;
class StorageServiceAdaptor;
class TransferRetry;

// One file fetched as several ranges in flight at once, each on its own
// kept-alive connection and streamed to its place in the file as it
// arrives. The ranges are large, so a distant service costs few round
// trips; memory holds only what the connections have in hand. Every range carries the
// command's options, so a file changed on the server meanwhile fails the
// download instead of splicing two versions; the first failing range decides
// the result, and nothing more is asked for after it. Each connection has
// `retries` tries of its own: an outage meets all of them at once, and
// sharing one schedule among them ended the download within the first pause.
class RangedDownload {
public:
    RangedDownload(StorageServiceAdaptor& storage, std::shared_ptr<CloudServiceCommand> command, DownloadTarget& file, int retries);

    // Fetches `total` bytes with up to `transfers` ranges at once into the
    // already created file, no range smaller than `smallest`; the result
    // code of the download.
    int run(std::uint64_t total, std::uint64_t smallest, int transfers);

    // Told, on the range's own thread, of each stretch of the file once it
    // is written, so a reader can take it before the rest has come.
    using Landed = std::function<void(std::uint64_t offset, std::uint64_t length)>;
    void onLanded(Landed landed) { landed_ = std::move(landed); }

    // The size of each range: the file shared among the transfers, so that
    // one round of requests fetches it, within bounds.
    static std::uint64_t rangeSize(std::uint64_t total, std::uint64_t smallest, int transfers);

private:
    void work();
    // The next range to fetch, or false when the download is over.
    bool claim(std::uint64_t& index);
    int fetch(std::uint64_t index, TransferRetry& retry);
    // Bytes of one range received but not yet written, from file offset `at`.
    struct Pending {
        std::string bytes;
        std::uint64_t at = 0;
    };
    // Collects bytes of the range starting at `start` and writes them a
    // large piece at a time.
    bool store(std::uint64_t start, std::uint64_t& done, Pending& pending, std::uint64_t offset, std::string_view bytes);
    // Writes what is pending and counts what is new of the range, of which
    // `done` bytes were written before.
    bool flush(std::uint64_t start, std::uint64_t& done, Pending& pending);
    void fail(int result);
    void written(std::uint64_t bytes);

    StorageServiceAdaptor& storage_;
    std::shared_ptr<CloudServiceCommand> command_;
    DownloadTarget& file_;
    int retries_;
    Landed landed_;
    std::uint64_t total_ = 0;
    std::uint64_t range_ = 0;
    std::uint64_t count_ = 0;

    std::mutex mutex_;
    // Told when a range worker ends or the download fails.
    std::condition_variable settled_;
    std::uint64_t workersDone_ = 0;
    // A range met the stop button: the others must end too.
    bool stopping_ = false;
    std::uint64_t next_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t told_ = 0;
    int result_ = 1;
};

}  // namespace tarnwick
