/*
 * Answers each question from a mutex-guarded queue of scripted answers, front first, and logs
 * every question asked. script() appends answers at the back while the presenter is in use.
 */
#include "platform/RecordingQuestionPresenter.h"

namespace tarnwick {

RecordingQuestionPresenter::RecordingQuestionPresenter(std::vector<Answer> script, int fallback)
    : script_(script.begin(), script.end()), fallback_(fallback)
{
}

int RecordingQuestionPresenter::ask(const Question& question, bool& applyToAll)
{
    std::lock_guard lock(mutex_);
    questions_.push_back(question);
    // Once the script is used up, applyToAll is reset to false, so a value the caller passed in
    // never comes back as an answer.
    if (script_.empty()) {
        applyToAll = false;
        return fallback_;
    }
    const Answer next = script_.front();
    script_.pop_front();
    applyToAll = next.applyToAll;
    return next.button;
}

void RecordingQuestionPresenter::script(int button, bool applyToAll)
{
    std::lock_guard lock(mutex_);
    script_.push_back({button, applyToAll});
}

std::vector<Question> RecordingQuestionPresenter::questions() const
{
    std::lock_guard lock(mutex_);
    return questions_;
}

size_t RecordingQuestionPresenter::count() const
{
    std::lock_guard lock(mutex_);
    return questions_.size();
}

}  // namespace tarnwick
