#pragma once

#include "engine/CloudServiceCommand.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tarnwick {

// An ordered list of commands shared between a transfer on its worker and
// the window that shows its progress: the progress list and the action list
// of a folder download.
class CommandList {
public:
    using Command = std::shared_ptr<CloudServiceCommand>;

    void append(Command command);
    std::vector<Command> snapshot() const;
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<Command> commands_;
};

}  // namespace tarnwick
