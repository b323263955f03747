#include "cli/TerminalAlertPresenter.h"

#include "platform/AlertView.h"
#include "platform/Localization.h"

namespace tarnwick {

std::string TerminalAlertPresenter::line(const AlertView& alert)
{
    const std::string title = alert.title().empty() ? std::string() : Localization::text(alert.title());
    const std::string message = alert.message().empty() ? std::string() : Localization::text(alert.message());
    if (title.empty())
        return message;
    if (message.empty())
        return title;
    return title + ": " + message;
}

void TerminalAlertPresenter::present(const AlertView& alert)
{
    // A message can hold line breaks (a list of names); keep them, they
    // read well on a terminal.
    out_ << line(alert) << std::endl;
}

}  // namespace tarnwick
