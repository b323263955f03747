/*
 * Converts modification times between local files and HTTP dates at whole-second precision; each
 * function stats or sets the file directly, with no state kept between calls.
 */
#include "cli/FileTimes.h"

#include "local/NSDateRFC1123.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tarnwick {

namespace {

std::optional<std::chrono::system_clock::time_point> modified(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Only whole seconds are kept, matching the precision of an HTTP date; a directory or other
    // non-regular file gives nothing.
    return std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
}

}  // namespace

std::optional<std::string> FileTimes::modification(const std::string& path)
{
    const auto time = modified(path);
    if (!time)
        return std::nullopt;
    return NSDateRFC1123::rfc1123String(*time);
}

bool FileTimes::setModification(const std::string& path, const std::string& date)
{
    const auto time = NSDateRFC1123::dateFromRFC1123(date);
    if (!time)
        return false;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count();
    // The access time is left as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool FileTimes::sameAs(const std::string& path, const fileInformation& entry)
{
    struct stat info {};
    // The size is compared first, so a file of another size is never the same whatever its time.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != entry.fileSize())
        return false;
    const auto listed = NSDateRFC1123::dateFromRFC1123(entry.lastModifiedTime());
    return listed && std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) == *listed;
}

}  // namespace tarnwick
