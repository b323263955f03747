#pragma once

#include "platform/Dictionary.h"
#include "platform/Error.h"
#include "protocol/StorageServiceConfig.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class fileInformation;
class ProgressDelegate;

using FileList = std::vector<std::shared_ptr<fileInformation>>;
using TimePoint = std::chrono::system_clock::time_point;

// What the executor asks of a storage service. Every operation returns a
// result code; this base answers 1 and sends nothing.
class StorageServiceAdaptor {
public:
    explicit StorageServiceAdaptor(std::shared_ptr<StorageServiceConfig> config);
    virtual ~StorageServiceAdaptor() = default;

    virtual int connect();
    virtual int login(const std::string& authString, Dictionary* information, const Dictionary* inputOption);
    virtual int changePassword(const std::string& authString, Dictionary* information);
    virtual int cd(const std::string& path);
    virtual int ls(const std::string& path, FileList& fileInfo, const Dictionary* option);
    virtual int search(const std::string& path, FileList& fileInfo);
    virtual int netPrint(const std::string& path, const std::string& password, const std::string& day, std::string& outputMessage,
                         std::string& outputMessage2);
    virtual int mkdir(const std::string& path);
    virtual int put(const std::string& path, std::int64_t& uploadedDataLength, std::int64_t fileTotalLength, const std::string& fileMD5Info,
                    std::string_view dataMemory, const std::string& applicationType, int postOrPut,
                    std::shared_ptr<ProgressDelegate> progressDelegate, const Dictionary* option);
    virtual int get(const std::string& path, std::string& dataMemory, const std::string& applicationType, std::int64_t startPosition,
                    std::int64_t dataLength, std::shared_ptr<ProgressDelegate> progressDelegate, std::int64_t targetTotalSize,
                    std::int64_t totalFinishedSize, const Dictionary* option, std::optional<TimePoint> lastGetDate);
    // Takes bytes of a file at their offset in the file; false refuses them.
    using RangeSink = std::function<bool(std::uint64_t offset, std::string_view bytes)>;
    // Fetches the `length` bytes of the file `path` from `start` (all within
    // the file) and hands them to `sink` as they arrive. `delivered` is how
    // many bytes from `start` were handed on, also when the exchange failed
    // midway, so a later try can go on from there. This base fetches the
    // piece whole through get().
    virtual int getRange(const std::string& path, const std::string& applicationType, std::uint64_t start, std::uint64_t length,
                         const RangeSink& sink, std::uint64_t& delivered, const Dictionary* option, std::optional<TimePoint> lastGetDate);
    virtual int logout();
    virtual int rm(const std::string& path, const std::string& applicationType);
    virtual int cp(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut, long accessFlag,
                   const Dictionary* option);
    virtual int cp(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut, long accessFlag,
                   bool overwriteFlag, const Dictionary* option);
    virtual int chmod(const std::string& path, const std::string& applicationType, int postOrPut, long accessFlag);
    virtual int mv(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut);
    virtual int mv(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut, long accessFlag,
                   bool overwriteFlag, const Dictionary* option);
    virtual int relogin();
    virtual int getCurrentPutStatus(const std::string& path, std::int64_t fileTotalLength, const std::string& fileMD5Info,
                                    const std::string& applicationType, int postOrPut, std::int64_t& uploadedDataSize);
    virtual int publish(const std::string& path, const std::string& applicationType, const Dictionary* option, std::string& resData);

    const std::shared_ptr<StorageServiceConfig>& config() const { return config_; }
    // Whether the last failed exchange on the calling thread failed for a
    // passing reason (no connection, a dropped one, a time-out, a server
    // error) that a later try may not meet again.
    virtual bool lastFailureWasPassing() const { return false; }
    // The version stamp the reply to the last upload piece sent on the
    // calling thread gave the file it committed; nothing when that reply
    // named none (no piece committed a file, or the bytes were there already).
    virtual std::optional<std::string> lastStoredTimestamp() const { return std::nullopt; }

    // The detail error of the last operation that set one, and the body of
    // the last refused upload. Several workers write them; each read gets
    // one whole value.
    std::optional<Error> storageDetailErr() const;
    void setStorageDetailErr(std::optional<Error> error);
    std::string errResponseString() const;
    void setErrResponseString(std::string text);

protected:
    std::shared_ptr<StorageServiceConfig> config_;

private:
    mutable std::mutex mutex_;
    std::optional<Error> storageDetailErr_;
    std::string errResponseString_;
};

}  // namespace tarnwick
