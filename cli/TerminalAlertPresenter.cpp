#include "cli/TerminalAlertPresenter.h"

#include "cli/EntryFormat.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"

namespace tarnwick {

namespace {

// An alert can carry a name from the server: no control character of it may
// reach the terminal, while the alert's own line breaks stay.
std::string printableLines(const std::string& text)
{
    std::string out;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        out += EntryFormat::printable(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        out += '\n';
        start = end + 1;
    }
}

}  // namespace

std::string TerminalAlertPresenter::line(const AlertView& alert)
{
    const std::string title = alert.title().empty() ? std::string() : printableLines(Localization::text(alert.title()));
    const std::string message = alert.message().empty() ? std::string() : printableLines(Localization::text(alert.message()));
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
