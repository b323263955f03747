/*
 * Keeps an observer's registration in a command's user information slot, and reads it back to
 * report that command's progress.
 */
#include "storage/CommandProgressObserver.h"

#include <utility>

namespace tarnwick {

namespace {

struct Registration {
    std::weak_ptr<CommandProgressObserver> observer;
    std::string context;
};

}  // namespace

void CommandProgressObserver::addObserver(const std::shared_ptr<CommandProgressObserver>& observer,
                                          const std::shared_ptr<CloudServiceCommand>& command, const std::string& context)
{
    if (!observer || !command)
        return;
    // Replaces any earlier value in the slot; the weak pointer keeps the command from holding the
    // observer alive.
    command->userInfoObj = Registration{observer, context};
}

void CommandProgressObserver::notify(const std::shared_ptr<CloudServiceCommand>& command)
{
    if (!command)
        return;
    // A slot that is empty or holds another type gives null here, so no observer is told.
    const auto* registration = std::any_cast<Registration>(&command->userInfoObj);
    if (!registration)
        return;
    if (auto observer = registration->observer.lock())
        observer->observeValueForKeyPath("progress", command, command->progress.load(), registration->context);
}

}  // namespace tarnwick
