/*
 * Keeps a mutex-guarded list holding the title, message and button title of each alert presented;
 * tests read it back as a copy or a count, or clear it.
 */
#include "platform/RecordingAlertPresenter.h"

#include "platform/AlertView.h"

namespace tarnwick {

void RecordingAlertPresenter::present(const AlertView& alert)
{
    std::lock_guard lock(mutex_);
    // The texts go into Record's strings here, so the record does not depend on the alert view
    // afterwards.
    alerts_.push_back({alert.title(), alert.message(), alert.buttonTitle()});
}

std::vector<RecordingAlertPresenter::Record> RecordingAlertPresenter::alerts() const
{
    std::lock_guard lock(mutex_);
    return alerts_;
}

size_t RecordingAlertPresenter::count() const
{
    std::lock_guard lock(mutex_);
    return alerts_.size();
}

void RecordingAlertPresenter::clear()
{
    std::lock_guard lock(mutex_);
    alerts_.clear();
}

}  // namespace tarnwick
