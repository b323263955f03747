#include "platform/AlertPresenter.h"

#include "platform/AlertView.h"
#include "platform/SystemLog.h"

#include <mutex>

namespace tarnwick {
namespace {

// A process with no face (a test, a script) must still leave a trace of the
// alerts it raised.
class LoggingAlertPresenter final : public AlertPresenter {
public:
    void present(const AlertView& alert) override { SystemLog::info("alert: %s: %s", alert.title().c_str(), alert.message().c_str()); }
};

std::mutex& presenterMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<AlertPresenter>& current()
{
    static std::shared_ptr<AlertPresenter> presenter;
    return presenter;
}

}  // namespace

void AlertPresenter::install(std::shared_ptr<AlertPresenter> presenter)
{
    std::lock_guard lock(presenterMutex());
    current() = std::move(presenter);
}

std::shared_ptr<AlertPresenter> AlertPresenter::installed()
{
    std::lock_guard lock(presenterMutex());
    if (!current())
        current() = std::make_shared<LoggingAlertPresenter>();
    return current();
}

}  // namespace tarnwick
