#include "storage/CommandList.h"

namespace tarnwick {

void CommandList::append(Command command)
{
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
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
