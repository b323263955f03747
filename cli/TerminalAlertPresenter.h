#pragma once

#include "platform/AlertPresenter.h"

#include <ostream>

namespace tarnwick {

// Shows alerts as one line "title: message" in the user's language.
class TerminalAlertPresenter final : public AlertPresenter {
public:
    explicit TerminalAlertPresenter(std::ostream& out) : out_(out) {}
    void present(const AlertView& alert) override;
    // The line for an alert, without its line end.
    static std::string line(const AlertView& alert);

private:
    std::ostream& out_;
};

}  // namespace tarnwick
