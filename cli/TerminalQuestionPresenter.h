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
    // Echo the questions --yes or --no answer, with their answers.
    void setVerbose(bool verbose) { verbose_ = verbose; }
    bool verbose() const { return verbose_; }
    bool interactive() const { return interactive_; }

private:
    // The answer --yes or --no gives.
    static int answerFor(const Question& question, Mode mode);
    // The button a typed reply names; -1 for none or more than one.
    int choose(const Question& question, const std::string& reply) const;
    Mode mode_;
    bool interactive_;
    bool verbose_ = false;
    std::ostream& out_;
    LineReader readLine_;
};

}  // namespace tarnwick
