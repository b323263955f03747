#pragma once

#include "engine/CloudServiceCommand.h"

#include <memory>
#include <string>

namespace tarnwick {

// Watches the "progress" value of the commands of a folder or item download.
// The download tells it when each of its commands has ended, on the
// download's worker thread; work for a window must be handed to the main
// queue by the observer itself. While a transfer runs, the window reads the
// command's own atomic `progress`.
class CommandProgressObserver {
public:
    virtual ~CommandProgressObserver() = default;
    virtual void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<CloudServiceCommand>& command, double newValue,
                                        const std::string& context) = 0;
    // A listed entry the download leaves out because its name cannot be a
    // local file name (".", "..", a "/" in it): `name` as listed, to go
    // into `localFolder`. Called on the download's worker thread.
    virtual void skippedEntry(const std::string& /*localFolder*/, const std::string& /*name*/) {}
    // A local file at `localPath` that the user chose to keep when asked
    // whether the download should replace it; that entry is not fetched.
    // Called on the download's worker thread.
    virtual void keptEntry(const std::string& /*localPath*/) {}

    // Registers `observer` on the command for "progress" with `context`.
    // The registration lives in the command's user information object.
    static void addObserver(const std::shared_ptr<CommandProgressObserver>& observer, const std::shared_ptr<CloudServiceCommand>& command,
                            const std::string& context);
    // Tells the command's observer, if any, its current progress.
    static void notify(const std::shared_ptr<CloudServiceCommand>& command);
};

}  // namespace tarnwick
