/*
 * Supplies a do-nothing base for a storage service: most operations return 1 and touch nothing
 * beyond their out-parameters, leaving real exchanges to subclasses. getRange is built on get, so
 * a subclass that overrides only get still gets range reads. The six-argument cp forwards to the
 * seven-argument one with overwrite false. The detail error and the refused-upload body share one
 * mutex, so workers on several threads read and write each of them whole.
 */
#include "protocol/StorageServiceAdaptor.h"

namespace tarnwick {

StorageServiceAdaptor::StorageServiceAdaptor(std::shared_ptr<StorageServiceConfig> config) : config_(std::move(config))
{
    // A null config is replaced by a default-built one, so config_ starts out non-null.
    if (!config_)
        config_ = std::make_shared<StorageServiceConfig>();
}

int StorageServiceAdaptor::connect()
{
    return 1;
}
int StorageServiceAdaptor::login(const std::string&, Dictionary*, const Dictionary*)
{
    return 1;
}
int StorageServiceAdaptor::changePassword(const std::string&, Dictionary*)
{
    return 1;
}
int StorageServiceAdaptor::cd(const std::string&)
{
    return 1;
}
int StorageServiceAdaptor::ls(const std::string&, FileList&, const Dictionary*)
{
    return 1;
}
int StorageServiceAdaptor::search(const std::string&, FileList&)
{
    return 1;
}
int StorageServiceAdaptor::netPrint(const std::string&, const std::string&, const std::string&, std::string&, std::string&)
{
    return 1;
}
int StorageServiceAdaptor::mkdir(const std::string&)
{
    return 1;
}
int StorageServiceAdaptor::put(const std::string&, std::int64_t&, std::int64_t, const std::string&, std::string_view, const std::string&, int,
                               std::shared_ptr<ProgressDelegate>, const Dictionary*)
{
    return 1;
}
int StorageServiceAdaptor::get(const std::string&, std::string&, const std::string&, std::int64_t, std::int64_t, std::shared_ptr<ProgressDelegate>,
                               std::int64_t, std::int64_t, const Dictionary*, std::optional<TimePoint>)
{
    return 1;
}
int StorageServiceAdaptor::getRange(const std::string& path, const std::string& applicationType, std::uint64_t start, std::uint64_t length,
                                    const RangeSink& sink, std::uint64_t& delivered, const Dictionary* option, std::optional<TimePoint> lastGetDate)
{
    // Reset first so every early return reports nothing handed on; this base hands on either the
    // whole piece or nothing.
    delivered = 0;
    std::string bytes;
    // Passing no progress delegate and zero totals fetches the piece whole in one call.
    const int result =
        get(path, bytes, applicationType, static_cast<std::int64_t>(start), static_cast<std::int64_t>(length), nullptr, 0, 0, option, lastGetDate);
    // Any result other than 1 from get is passed on unchanged, with delivered left at 0.
    if (result != 1)
        return result;
    // A reply of the wrong size or a refusal by the sink yields 2; for example, start 100, length
    // 50 and 49 bytes back returns 2 with delivered 0.
    if (bytes.size() != length || !sink(start, bytes))
        return 2;
    delivered = length;
    return 1;
}
int StorageServiceAdaptor::logout()
{
    return 1;
}
int StorageServiceAdaptor::rm(const std::string&, const std::string&)
{
    return 1;
}
int StorageServiceAdaptor::cp(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut,
                              long accessFlag, const Dictionary* option)
{
    // Forwards with overwrite false, so an override of the seven-argument form also serves this
    // one.
    return cp(destination, source, applicationType, postOrPut, accessFlag, false, option);
}
int StorageServiceAdaptor::cp(const std::string&, const std::string&, const std::string&, int, long, bool, const Dictionary*)
{
    return 1;
}
int StorageServiceAdaptor::chmod(const std::string&, const std::string&, int, long)
{
    return 1;
}
int StorageServiceAdaptor::mv(const std::string&, const std::string&, const std::string&, int)
{
    return 1;
}
int StorageServiceAdaptor::mv(const std::string&, const std::string&, const std::string&, int, long, bool, const Dictionary*)
{
    return 1;
}
int StorageServiceAdaptor::relogin()
{
    return 1;
}
int StorageServiceAdaptor::getCurrentPutStatus(const std::string&, std::int64_t, const std::string&, const std::string&, int,
                                               std::int64_t& uploadedDataSize)
{
    // Zeroed so the caller sees nothing already uploaded.
    uploadedDataSize = 0;
    return 1;
}
int StorageServiceAdaptor::publish(const std::string&, const std::string&, const Dictionary*, std::string&)
{
    return 1;
}

std::optional<Error> StorageServiceAdaptor::storageDetailErr() const
{
    // Returns a copy taken under the lock, so a concurrent setter never yields a half-written
    // value.
    std::lock_guard lock(mutex_);
    return storageDetailErr_;
}

void StorageServiceAdaptor::setStorageDetailErr(std::optional<Error> error)
{
    std::lock_guard lock(mutex_);
    storageDetailErr_ = std::move(error);
}

std::string StorageServiceAdaptor::errResponseString() const
{
    std::lock_guard lock(mutex_);
    return errResponseString_;
}

void StorageServiceAdaptor::setErrResponseString(std::string text)
{
    std::lock_guard lock(mutex_);
    errResponseString_ = std::move(text);
}

}  // namespace tarnwick
