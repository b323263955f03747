#pragma once

#include "platform/AlertPresenter.h"
#include "platform/AlertView.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarnwick {

// Holds back the alerts of a step whose outcome the command line learns
// only afterwards, in place of the installed presenter until released;
// then they are shown, except those the step's outcome has made untrue.
class HeldAlerts final : public AlertPresenter {
public:
    static std::shared_ptr<HeldAlerts> hold();

    void present(const AlertView& alert) override;
    // Shows what was held, but no alert for which `untrue` says so, and puts
    // the earlier presenter back.
    void release(const std::function<bool(const AlertView&)>& untrue);

private:
    explicit HeldAlerts(std::shared_ptr<AlertPresenter> earlier) : earlier_(std::move(earlier)) {}

    std::shared_ptr<AlertPresenter> earlier_;
    std::vector<AlertView> held_;
    bool released_ = false;
};

}  // namespace tarnwick
