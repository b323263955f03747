#pragma once

#include "platform/AlertPresenter.h"

namespace tarnwick {

// An informational message box. AlertView already hands it to the main
// queue, so the thread that raised it never waits for the user.
class QtAlertPresenter final : public AlertPresenter {
public:
    void present(const AlertView& alert) override;
};

}  // namespace tarnwick
