/*
 * Guards a shared vector of command pointers with one mutex. stop() flags every listed command and
 * every later append, and snapshot() returns a copy that callers can walk without holding the
 * lock.
 */
#include "storage/CommandList.h"

namespace tarnwick {

void CommandList::append(Command command)
{
    std::lock_guard lock(mutex_);
    // Null commands are kept in the list but never flagged.
    if (stopped_ && command)
        command->stopRequested.store(true);
    commands_.push_back(std::move(command));
}

void CommandList::stop()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (const auto& command : commands_)
        if (command)
            command->stopRequested.store(true);
}

bool CommandList::stopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::vector<CommandList::Command> CommandList::snapshot() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

size_t CommandList::size() const
{
    std::lock_guard lock(mutex_);
    return commands_.size();
}

}  // namespace tarnwick
