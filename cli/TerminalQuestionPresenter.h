#pragma once

#include "platform/QuestionPresenter.h"

#include <functional>
#include <optional>
#include <ostream>

namespace tarnwick {

// Asks questions on the terminal, or answers them as the command line said
// (--yes / --no) so scripts never block on a prompt.
class TerminalQuestionPresenter final : public QuestionPresenter {
public:
    enum class Mode { ask, yes, no };
    using LineReader = std::function<std::optional<std::string>()>;

    // `interactive` tells whether a person can answer through `readLine`.
    TerminalQuestionPresenter(Mode mode, bool interactive, std::ostream& out, LineReader readLine);
    int ask(const Question& question, bool& applyToAll) override;
    void setMode(Mode mode) { mode_ = mode; }
    Mode mode() const { return mode_; }
    bool interactive() const { return interactive_; }

private:
    int answerFor(const Question& question) const;
    Mode mode_;
    bool interactive_;
    std::ostream& out_;
    LineReader readLine_;
};

}  // namespace tarnwick
