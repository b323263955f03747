#pragma once

#include "engine/CommandParameter.h"
#include "http/ProgressDelegate.h"
#include "platform/Error.h"

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// One unit of work between a storage operation, the executor and the
// adaptor. The HTTP layer writes `progress` while the command runs (the
// record is its progress delegate); the file window reads it on the main
// thread, so the fields read across threads are atomic.
class CloudServiceCommand : public ProgressDelegate {
public:
    CloudServiceCommand() = default;

    std::uint64_t commandId = 0;
    std::int32_t commandType = 0;
    std::string applicationType;
    std::int32_t retryCnt = 0;
    std::shared_ptr<CommandParameter> inputParameter;
    std::shared_ptr<CommandParameter> outputParameter;
    std::optional<Error> commandErr;
    std::atomic<std::int32_t> commandRes{0};
    std::int32_t userInfo = 0;
    std::any userInfoObj;
    std::int32_t postOrPut = 0;
    std::int32_t executeMode = 0;
    std::atomic<float> progress{0.0f};
    std::optional<std::chrono::system_clock::time_point> lastExecuteTime;
    std::any task;
    std::atomic<std::int64_t> uploadedSize{0};
    std::optional<std::string> localpath;
    bool isCanUseCache = true;
    std::string commandRestringWhenErr;
    std::atomic<std::uint64_t> totleFileSize{0};
    // After an upload of a file: the version the service gave it, from the
    // committing reply, so that the next upload over it names that version.
    std::optional<std::string> storedTimestamp;
    // The Stop of the one transfer this command belongs to: while the
    // command runs, its waits honour it beside the shared stop flag.
    std::atomic<bool> stopRequested{false};
    // After a download that failed because the local side would not take
    // its bytes (a full disk, a closed pipe): that write's errno, else 0.
    std::atomic<int> localWriteError{0};

    void setProgress(double fraction) override { progress.store(static_cast<float>(fraction)); }
    bool takesProgressOnAnyThread() const override { return true; }

    // The fields a copy carries; progress, dates and totals start afresh.
    std::shared_ptr<CloudServiceCommand> copy() const;
    std::string description() const;
};

}  // namespace tarnwick
