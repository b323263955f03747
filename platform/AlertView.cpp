#include "platform/AlertView.h"

#include "platform/AlertPresenter.h"
#include "platform/MainQueue.h"

namespace tarnwick {
namespace {
const char* const defaultButtonTitle = "OK";
}

AlertView::AlertView(std::string title, std::string message, std::string buttonTitle, Delegate delegate)
    : title_(std::move(title)), message_(std::move(message)), buttonTitle_(std::move(buttonTitle)), delegate_(std::move(delegate))
{
}

AlertView AlertView::alertWithMessage(const std::string& message)
{
    return AlertView({}, message, defaultButtonTitle, {});
}

AlertView AlertView::alertWithTitle(const std::string& title)
{
    return AlertView(title, {}, defaultButtonTitle, {});
}

AlertView AlertView::alertWithTitle(const std::string& title, const std::string& message)
{
    return AlertView(title, message, defaultButtonTitle, {});
}

AlertView AlertView::alertWithTitle(const std::string& title, const std::string& message, Delegate delegate)
{
    return AlertView(title, message, defaultButtonTitle, std::move(delegate));
}

AlertView AlertView::alertWithTitle(const std::string& title, const std::string& message, const std::string& buttonTitle)
{
    return AlertView(title, message, buttonTitle, {});
}

void AlertView::show() const
{
    // The presenter is looked up when the alert is shown, not when it is
    // queued, so that one installed in between is the one the user sees.
    MainQueue::shared().async([alert = *this] {
        AlertPresenter::installed()->present(alert);
        if (alert.delegate_)
            alert.delegate_();
    });
}

}  // namespace tarnwick
