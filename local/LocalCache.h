#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// The temporary area below the application directory: one folder per
// category. Several programs share it (the desktop client, a second one, the
// command line), so clearing it leaves the download cache alone, which
// holds the copies open in editors: the desktop client removes its own
// copies one by one. Edits kept for a later sign-in go only when sent or
// discarded.
class LocalCache {
public:
    static const char* const kConfigCategory;     // "do_not_delete_config"
    static const char* const kInfoCategory;       // "do_not_delete_info"
    static const char* const kFileCacheCategory;  // "file_cache"
    static const char* const kKeptEditsCategory;  // "kept_edits"

    // The four top-level names that survive clearing.
    static const std::vector<std::string>& protectedCategories();
    static bool isProtectedCategory(const std::string& name);

    // Removes every top-level entry of the temporary area except the
    // protected ones, the download cache and the kept edits. Write permission (our stand-in for the append-only
    // flag) is given back to everything below first, so read-only copies go
    // too. Errors are ignored: what cannot be removed stays.
    static void clearCache();
    static void clearCache(const std::string& temporaryDirectory);
    // Removes one copy from the download cache (read-only or not), and its
    // folder when that is left empty.
    static void removeCopy(const std::string& path);

    // The append-only stand-in: "on" takes the write bits away, "off" gives
    // the owner's write bit back.
    static bool setAppendOnly(const std::string& path, bool on);
};

}  // namespace tarnwick
