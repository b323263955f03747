#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarnwick {

class ConfigInfo;

// "config show [--all]", "config get FIELD" and "config set FIELD VALUE":
// the configuration file's fields by their element names (typed in any
// case), values checked for their kind, userPass kept encrypted.
class ConfigCommand {
public:
    // Returns the exit status; messages go to `out` and `err`.
    static int run(ConfigInfo& config, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
};

}  // namespace tarnwick
