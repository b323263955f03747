#pragma once

#include "platform/QuestionPresenter.h"

#include <deque>
#include <mutex>
#include <vector>

namespace tarnwick {

// Answers questions from a scripted list, in order, and records every
// question asked; for tests and scripts. Once the script is used up it gives
// `fallback` (no answer by default).
class RecordingQuestionPresenter final : public QuestionPresenter {
public:
    struct Answer {
        int button = -1;
        bool applyToAll = false;
    };

    explicit RecordingQuestionPresenter(std::vector<Answer> script = {}, int fallback = -1);

    int ask(const Question& question, bool& applyToAll) override;

    void script(int button, bool applyToAll = false);
    std::vector<Question> questions() const;
    size_t count() const;

private:
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    const int fallback_;
    std::vector<Question> questions_;
};

}  // namespace tarnwick
