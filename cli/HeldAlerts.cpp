/*
 * HeldAlerts replaces the installed presenter, collects alerts while held, and on release
 * reinstalls the earlier presenter and forwards the alerts the filter lets through.
 */
#include "cli/HeldAlerts.h"

namespace tarnwick {

std::shared_ptr<HeldAlerts> HeldAlerts::hold()
{
    std::shared_ptr<HeldAlerts> held(new HeldAlerts(AlertPresenter::installed()));
    AlertPresenter::install(held);
    return held;
}

void HeldAlerts::present(const AlertView& alert)
{
    if (released_ && earlier_) {
        earlier_->present(alert);
        return;
    }
    held_.push_back(alert);
}

void HeldAlerts::release(const std::function<bool(const AlertView&)>& untrue)
{
    // Only the first release restores the presenter and flushes; later calls return at once.
    if (released_)
        return;
    released_ = true;
    AlertPresenter::install(earlier_);
    if (!earlier_)
        return;
    for (const auto& alert : held_)
        if (!untrue || !untrue(alert))
            earlier_->present(alert);
    held_.clear();
}

}  // namespace tarnwick
