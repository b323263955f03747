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

    // A command appended after stop() is stopped as it joins.
    void append(Command command);
    std::vector<Command> snapshot() const;
    size_t size() const;
    // The Stop of this transfer alone: its commands end with result 4, and
    // the other transfers running meanwhile go on.
    void stop();
    bool stopped() const;

private:
    mutable std::mutex mutex_;
    std::vector<Command> commands_;
    bool stopped_ = false;
};

}  // namespace tarnwick
