#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// Why the server refused a lock or an unlock: who holds the file, and
// whether it is locked (0) or being updated (1); -1 when neither was said.
class FileLockError {
public:
    std::int32_t type = -1;
    std::string lockingUserID;
    std::string lockingUserName;

    // Reads the server's conflict reply; nothing when it is not XML or
    // names no "Code". The last "Code" and the fields after it win.
    static std::optional<FileLockError> fromReply(const std::string& reply);
};

}  // namespace tarnwick
