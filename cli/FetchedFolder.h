#pragma once

#include <string>

namespace tarnwick {

// A local folder that a folder download made to be its copy carries the
// service's key of the folder it copies (in an extended attribute), so that
// the same command run again merges into it rather than putting a second
// copy inside it, whatever the folder is named. A file system without
// extended attributes keeps no mark, and the folder is then taken as one
// the user had.
class FetchedFolder {
public:
    // Makes the folder `path` (and the folders on the way) as the copy of
    // the folder whose key is `key`; false when it cannot be made.
    static bool make(const std::string& path, const std::string& key);
    static bool isCopyOf(const std::string& path, const std::string& key);
};

}  // namespace tarnwick
