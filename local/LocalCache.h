#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// The temporary area below the application directory: one folder per
// category, cleared at start-up, after every logout and at exit.
class LocalCache {
public:
    static const char* const kConfigCategory;      // "do_not_delete_config"
    static const char* const kInfoCategory;        // "do_not_delete_info"
    static const char* const kFileCacheCategory;   // "file_cache"

    // The four top-level names that survive clearing.
    static const std::vector<std::string>& protectedCategories();
    static bool isProtectedCategory(const std::string& name);

    // Removes every top-level entry of the temporary area except the
    // protected ones. Write permission (our stand-in for the append-only
    // flag) is given back to everything below first, so read-only copies go
    // too. Errors are ignored: what cannot be removed stays.
    static void clearCache();
    static void clearCache(const std::string& temporaryDirectory);

    // The append-only stand-in: "on" takes the write bits away, "off" gives
    // the owner's write bit back.
    static bool setAppendOnly(const std::string& path, bool on);
};

}  // namespace tarnwick
