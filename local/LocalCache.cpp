/*
 * Clears the shared temporary area and removes single download-cache copies, first restoring the
 * owner permission bits that unlinking needs. clearCache lists the top-level entries, skips the
 * protected names, the download cache and the kept edits, and hands each other entry to
 * clearEntry, which opens up the entry and everything below it before removing the lot.
 * setAppendOnly takes write bits away or gives the owner's back, and those are the bits that
 * makeRemovable restores.
 */
#include "local/LocalCache.h"

#include "model/Path.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace tarnwick {

namespace fs = std::filesystem;

const char* const LocalCache::kConfigCategory = "do_not_delete_config";
const char* const LocalCache::kInfoCategory = "do_not_delete_info";
const char* const LocalCache::kFileCacheCategory = "file_cache";
const char* const LocalCache::kKeptEditsCategory = "kept_edits";

namespace {

// Gives the owner back what removal needs: write on files, and for folders
// also read and search so their entries can be listed and unlinked. Links
// are left alone; chmod would follow them out of the area.
void makeRemovable(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
        return;
    mode_t wanted = info.st_mode | S_IWUSR;
    if (S_ISDIR(info.st_mode))
        wanted |= S_IRUSR | S_IXUSR;
    if (wanted != info.st_mode)
        ::chmod(path.c_str(), wanted & 07777);
}

void clearEntry(const fs::path& entry)
{
    std::error_code error;
    makeRemovable(entry);
    if (fs::is_directory(fs::symlink_status(entry, error))) {
        fs::recursive_directory_iterator walk(entry, fs::directory_options::skip_permission_denied, error);
        // Each folder is opened up before the iterator descends into it on the next increment, so
        // a folder that had no read or search permission can still be listed; entries that still
        // cannot be opened are skipped.
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            makeRemovable(walk->path());
        }
    }
    fs::remove_all(entry, error);
}

}  // namespace

const std::vector<std::string>& LocalCache::protectedCategories()
{
    static const std::vector<std::string> names = {"cmd_cache", "do_not_delete_command", kConfigCategory, kInfoCategory};
    return names;
}

bool LocalCache::isProtectedCategory(const std::string& name)
{
    const auto& names = protectedCategories();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void LocalCache::clearCache()
{
    clearCache(Path::temporaryDirectory());
}

void LocalCache::clearCache(const std::string& temporaryDirectory)
{
    std::error_code error;
    // Entries are gathered first and removed afterwards, so the folder being listed is not changed
    // under the iterator.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(temporaryDirectory, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isProtectedCategory(name) && name != kFileCacheCategory && name != kKeptEditsCategory)
            doomed.push_back(it->path());
    }
    for (const auto& entry : doomed)
        clearEntry(entry);
}

void LocalCache::removeCopy(const std::string& path)
{
    std::error_code error;
    const fs::path copy(path);
    makeRemovable(copy);
    // Unlinking a file needs write permission on its folder, not on the file itself.
    makeRemovable(copy.parent_path());
    fs::remove(copy, error);
    // On error is_empty yields false, so the folder is then left in place.
    if (fs::is_empty(copy.parent_path(), error))
        fs::remove(copy.parent_path(), error);
}

bool LocalCache::setAppendOnly(const std::string& path, bool on)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    // With mode 0644, "on" gives 0444 and "off" gives 0644 again; a file made 0400 elsewhere comes
    // back as 0600, because only the owner's write bit is restored.
    mode_t mode = on ? (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (info.st_mode | S_IWUSR);
    return ::chmod(path.c_str(), mode & 07777) == 0;
}

}  // namespace tarnwick
