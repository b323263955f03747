/*
 * Holds the process-wide question presenter behind one mutex and asks it on the main queue.
 * installed() installs the fallback, which leaves every question unanswered, when nothing else is
 * installed; askOnMainQueue() fetches the presenter at the time of asking and clamps its answer to
 * the question's buttons.
 */
#include "platform/QuestionPresenter.h"

#include "platform/MainQueue.h"
#include "platform/SystemLog.h"

#include <mutex>

namespace tarnwick {
namespace {

// Nobody can answer: leave every question unanswered, which callers treat
// as cancel, so nothing is overwritten or deleted on a guess.
class UnansweredQuestionPresenter final : public QuestionPresenter {
public:
    int ask(const Question& question, bool& applyToAll) override
    {
        SystemLog::info("question left unanswered: %s: %s", question.title.c_str(), question.message.c_str());
        applyToAll = false;
        return -1;
    }
};

std::mutex& presenterMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<QuestionPresenter>& current()
{
    static std::shared_ptr<QuestionPresenter> presenter;
    return presenter;
}

}  // namespace

void QuestionPresenter::install(std::shared_ptr<QuestionPresenter> presenter)
{
    std::lock_guard lock(presenterMutex());
    current() = std::move(presenter);
}

std::shared_ptr<QuestionPresenter> QuestionPresenter::installed()
{
    std::lock_guard lock(presenterMutex());
    // Created at the first request, so installed() always returns a presenter.
    if (!current())
        current() = std::make_shared<UnansweredQuestionPresenter>();
    return current();
}

int QuestionPresenter::askOnMainQueue(const Question& question, bool* applyToAll)
{
    int answer = -1;
    bool ticked = false;
    // sync() runs inline on the main thread and otherwise blocks this worker until the answer is
    // in; the shared_ptr keeps the presenter alive even if another one is installed meanwhile.
    MainQueue::shared().sync([&] { answer = installed()->ask(question, ticked); });
    // Example: with two buttons an answer of 2 becomes -1 (cancel) and the checkbox counts as
    // unticked.
    if (answer < 0 || static_cast<size_t>(answer) >= question.buttons.size()) {
        answer = -1;
        ticked = false;
    }
    if (applyToAll)
        *applyToAll = ticked;
    return answer;
}

}  // namespace tarnwick
