#pragma once

#include "platform/AlertPresenter.h"

#include <QMessageBox>

namespace tarnwick {

// A message box titled by the application, with the alert's title and
// message in its body and an icon for its kind. AlertView already hands it
// to the main queue, so the thread that raised it never waits for the user.
class QtAlertPresenter final : public AlertPresenter {
public:
    void present(const AlertView& alert) override;
    static QMessageBox::Icon iconFor(const AlertView& alert);
};

}  // namespace tarnwick
