#pragma once

#include "mount/MountOptions.h"

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace tarnwick {

// Where the mount's lines go: those at --log-level or more urgent to the
// system log and to the --log-file, else standard error; one writer per level.
class MountLog {
public:
    using Level = MountOptions::LogLevel;
    using Writer = std::function<void(const std::string&)>;

    MountLog(const MountOptions& options, std::ostream& err);

    // Writes lines of `level`.
    Writer at(Level level) const;

private:
    Level level_;
    std::shared_ptr<std::ofstream> file_;
    // Lines come from the mount's own threads too, not only the one serving.
    std::shared_ptr<std::mutex> writing_;
    std::ostream* err_;
};

}  // namespace tarnwick
