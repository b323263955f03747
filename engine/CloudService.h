#pragma once

#include "engine/CloudServiceCommand.h"
#include "protocol/StorageServiceAdaptor.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class DownloadTarget;
class TransferRetry;

// Runs command records against the storage adaptor on the caller's thread,
// keeping the login's connection state and cutting transfers into ranges.
class CloudService {
public:
    using Command = std::shared_ptr<CloudServiceCommand>;

    explicit CloudService(std::shared_ptr<StorageServiceAdaptor> storage);

    // Mode 1 runs the command to its end on the calling thread.
    void doCommand(int mode, const Command& command);
    void doCommand(const Command& command);

    void connect(const Command& command);
    void login(const Command& command);
    void logout(const Command& command);
    void cd(const Command& command);
    void ls(const Command& command);
    void mkdir(const Command& command);
    void putByFile(const Command& command);
    void putByMemory(const Command& command);
    void get(const Command& command);
    void getToFile(const Command& command);
    void getToMemory(const Command& command);
    void rm(const Command& command);
    void cp(const Command& command);
    void mv(const Command& command);
    void chmod(const Command& command);
    void changePassword(const Command& command);
    void publish(const Command& command);
    void search(const Command& command);
    void netPrint(const Command& command);

    static std::optional<std::string> fileMD5(const std::string& path);
    int checkPutFailedResult(int code);

    std::int32_t status() const { return status_.load(); }
    const std::shared_ptr<StorageServiceAdaptor>& storage() const { return storage_; }

private:
    // True when the state allows ordinary commands (3 or 53); sets 53.
    bool enterCommand();
    void leaveCommand(const Command& command, int result);
    void copyDetailError(const Command& command);
    void goneFallback(const Command& command);
    // Today's one-range-at-a-time download, appending in order.
    int downloadInSequence(const Command& command, DownloadTarget& file, TransferRetry& retry, std::int64_t range, std::uint64_t total,
                           std::optional<std::uint64_t> listed, bool pdfPage);

    std::shared_ptr<StorageServiceAdaptor> storage_;
    std::atomic<std::int32_t> status_;
};

}  // namespace tarnwick
