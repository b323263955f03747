#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarnwick {

class ConfigInfo;

// "device show", "device new [--save]" and "device save ID [--force]": the
// identifier this installation shows the service.
class DeviceCommand {
public:
    // Returns the exit status, or -1 when the words are no device command.
    static int run(ConfigInfo& config, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
    // Four letters or digits, then the 32 hexadecimal digits of a digest:
    // the form the client makes.
    static bool hasUsualForm(const std::string& identifier);
};

}  // namespace tarnwick
