#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class fileInformation;

// The service's state of an entry as extended attributes:
// "user.tarnwick.lock" (the lock holder's name; written "1" or "0" to lock
// or unlock), "user.tarnwick.editpermission" (for files in shared folders,
// "1" or "0"; written likewise), and, read only, "user.tarnwick.weblink"
// (the web link's address) and "user.tarnwick.md5", absent while the
// listing does not carry them.
class MountAttributes {
public:
    // What a write of an attribute asks the service for.
    enum class Change { lock, unlock, allowEditing, denyEditing };

    // Every attribute name the mount knows, in the order listed.
    static const std::vector<std::string>& names();
    // Whether the name is in the mount's own space ("user.tarnwick.*"); any
    // other is not supported here at all.
    static bool ours(const std::string& name);
    // The attribute's value for the entry; nothing when it is absent.
    static std::optional<std::string> read(const fileInformation& entry, bool shared, const std::string& name);
    // The change a write asks for, or the negative errno refusing it: not
    // one of the mount's names (ENOTSUP), one only read (EPERM), a value
    // other than "1" or "0" (EINVAL).
    static int change(const std::string& name, const std::string& value, Change& change);
};

}  // namespace tarnwick
