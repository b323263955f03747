#include "cli/TerminalQuestionPresenter.h"

#include "platform/Localization.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace tarnwick {

namespace {

int indexOf(const Question& question, const std::string& key)
{
    const auto found = std::find(question.buttons.begin(), question.buttons.end(), key);
    return found == question.buttons.end() ? -1 : static_cast<int>(found - question.buttons.begin());
}

std::string lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The words each button answers to in any language, beside its number and
// the start of its own text.
const std::map<std::string, std::vector<std::string>>& ownWords()
{
    static const std::map<std::string, std::vector<std::string>> words = {
        {"alert_yes", {"y", "yes"}},           {"alert_no", {"n", "no"}},          {"alert_cancel", {"c", "cancel"}},
        {"menu_file_delete", {"d", "delete"}}, {"word_replace", {"r", "replace"}}, {"word_skip", {"s", "skip"}},
    };
    return words;
}

bool answersTo(const std::string& key, const std::string& reply)
{
    const auto found = ownWords().find(key);
    return found != ownWords().end() && std::find(found->second.begin(), found->second.end(), reply) != found->second.end();
}

}  // namespace

TerminalQuestionPresenter::TerminalQuestionPresenter(Mode mode, bool interactive, std::ostream& out, LineReader readLine)
    : mode_(mode), interactive_(interactive), out_(out), readLine_(std::move(readLine))
{
}

int TerminalQuestionPresenter::answerFor(const Question& question, Mode mode)
{
    if (mode == Mode::yes) {
        // "Yes", or the button that goes ahead ("Delete") where there is none.
        if (int yes = indexOf(question, "alert_yes"); yes >= 0)
            return yes;
        for (size_t i = 0; i < question.buttons.size(); ++i)
            if (question.buttons[i] != "alert_no" && question.buttons[i] != "alert_cancel")
                return static_cast<int>(i);
        return -1;
    }
    // "No" where the question has it, else the cancelling button.
    for (const char* key : {"alert_no", "alert_cancel"})
        if (int index = indexOf(question, key); index >= 0)
            return index;
    return -1;
}

int TerminalQuestionPresenter::choose(const Question& question, const std::string& line) const
{
    const std::string reply = lower(line);
    for (size_t i = 0; i < question.buttons.size(); ++i)
        if (reply == std::to_string(i + 1))
            return static_cast<int>(i);
    // A button's own word, then yes or no for the button that goes ahead or
    // the one that does not ("yes" deletes, "no" cancels a deletion).
    int chosen = -1;
    int matches = 0;
    for (size_t i = 0; i < question.buttons.size(); ++i) {
        if (answersTo(question.buttons[i], reply)) {
            chosen = static_cast<int>(i);
            ++matches;
        }
    }
    if (matches == 1)
        return chosen;
    if (matches == 0 && (answersTo("alert_yes", reply) || answersTo("alert_no", reply)))
        return answerFor(question, answersTo("alert_yes", reply) ? Mode::yes : Mode::no);
    // The start of exactly one button's text.
    matches = 0;
    for (size_t i = 0; i < question.buttons.size(); ++i) {
        if (!reply.empty() && lower(Localization::text(question.buttons[i])).rfind(reply, 0) == 0) {
            chosen = static_cast<int>(i);
            ++matches;
        }
    }
    return matches == 1 ? chosen : -1;
}

int TerminalQuestionPresenter::ask(const Question& question, bool& applyToAll)
{
    const bool answered = mode_ != Mode::ask || !interactive_;
    // Answered by --yes or --no, each question on standard error would bury
    // what the command says; -v shows them.
    const bool shown = !answered || verbose_ || mode_ == Mode::ask;
    if (shown) {
        out_ << Localization::text(question.title);
        if (!question.message.empty())
            out_ << "\n" << Localization::text(question.message);
        out_ << "\n";
    }
    if (answered) {
        const int answer = mode_ == Mode::ask ? -1 : answerFor(question, mode_);
        applyToAll = answer >= 0 && !question.applyToAllText.empty();
        if (answer >= 0 && shown)
            out_ << "-> " << Localization::text(question.buttons[static_cast<size_t>(answer)]) << std::endl;
        else if (answer < 0)
            out_ << "-> (no answer; --yes or --no answers questions)" << std::endl;
        return answer;
    }
    for (;;) {
        for (size_t i = 0; i < question.buttons.size(); ++i)
            out_ << "  [" << i + 1 << "] " << Localization::text(question.buttons[i])
                 << (static_cast<int>(i) == question.defaultButton ? " (Enter)" : "") << "\n";
        out_ << "? " << std::flush;
        const auto line = readLine_();
        if (!line)
            return -1;
        // An empty line takes the default, as Return does in the window.
        if (line->empty() && question.defaultButton >= 0 && static_cast<size_t>(question.defaultButton) < question.buttons.size())
            return question.defaultButton;
        const int chosen = choose(question, *line);
        if (chosen >= 0) {
            applyToAll = !question.applyToAllText.empty();
            return chosen;
        }
    }
}

}  // namespace tarnwick
