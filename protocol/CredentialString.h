#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// The login's "company,user,password,device" string. Each field escapes "\"
// and "," with a backslash, so a password holding a comma survives the
// split. The string never leaves the process.
class CredentialString {
public:
    static std::string join(const std::vector<std::string>& fields);
    static std::vector<std::string> split(const std::string& text);
};

}  // namespace tarnwick
