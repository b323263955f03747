/*
 * Creates a download's target folder and tags it with an extended attribute holding the copied
 * folder's key, which isCopyOf reads back to recognise a folder an earlier run made.
 */
#include "cli/FetchedFolder.h"

#include <filesystem>
#include <sys/types.h>
#include <sys/xattr.h>
#include <system_error>
#include <vector>

namespace tarnwick {

namespace {

const char* const kMark = "user.tarnwick.copy-of";

}  // namespace

bool FetchedFolder::make(const std::string& path, const std::string& key)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // symlink_status looks at the path itself, so a link to a folder does not count as made.
    if (error || !std::filesystem::is_directory(std::filesystem::symlink_status(path, error)))
        return false;
    // Without the mark the folder still serves; only a rerun nests.
    ::lsetxattr(path.c_str(), kMark, key.data(), key.size(), 0);
    return true;
}

bool FetchedFolder::isCopyOf(const std::string& path, const std::string& key)
{
    // One byte spare: a longer stored value either fails or reports a larger size, so it never
    // matches.
    std::vector<char> value(key.size() + 1);
    const ssize_t size = ::lgetxattr(path.c_str(), kMark, value.data(), value.size());
    return size >= 0 && static_cast<size_t>(size) == key.size() && std::string(value.data(), key.size()) == key;
}

}  // namespace tarnwick
