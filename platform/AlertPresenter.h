#pragma once

#include <memory>

namespace tarnwick {

class AlertView;

// Shows alerts to the user: Qt message boxes in the windowed client, the
// terminal in the command line, a recorder in the tests.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Runs on the main thread and returns once the user pressed the button.
    virtual void present(const AlertView& alert) = 0;

    // Process-wide; without one installed, alerts go to the system log.
    static void install(std::shared_ptr<AlertPresenter> presenter);
    static std::shared_ptr<AlertPresenter> installed();
};

}  // namespace tarnwick
