/*
 * Tests how alerts and questions reach the screen through installed presenters. AlertView
 * factories build an alert whose show() only queues presentation on the main queue.
 * QuestionPresenter::askOnMainQueue blocks a worker until the main queue has asked and got an
 * answer. The fixture installs recording presenters that keep each presented alert or question for
 * comparison. It drains the main queue first, so work left by earlier tests is not counted here.
 */
#include "platform/AlertView.h"
#include "platform/LimitedQueue.h"
#include "platform/MainQueue.h"
#include "platform/QuestionPresenter.h"
#include "platform/RecordingAlertPresenter.h"
#include "platform/RecordingQuestionPresenter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

using Record = RecordingAlertPresenter::Record;

class Alerts : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainQueue::shared().drain();
        AlertPresenter::install(recorder);
        QuestionPresenter::install(questions);
    }
    void TearDown() override
    {
        // Both presenters are process-wide, so they are cleared to keep these recorders from
        // catching alerts raised by later tests.
        AlertPresenter::install(nullptr);
        QuestionPresenter::install(nullptr);
    }

    std::shared_ptr<RecordingAlertPresenter> recorder = std::make_shared<RecordingAlertPresenter>();
    std::shared_ptr<RecordingQuestionPresenter> questions = std::make_shared<RecordingQuestionPresenter>();
};

}  // namespace

TEST_F(Alerts, EachFactoryFillsTitleMessageAndButton)
{
    struct Case {
        AlertView alert;
        Record expected;
    };
    // Factories fill in what they are not given: the title defaults to empty and the button to
    // "OK". A completion handler changes nothing that is shown.
    const Case cases[] = {
        {AlertView::alertWithMessage("message_x"), {"", "message_x", "OK"}},
        {AlertView::alertWithTitle("title_x"), {"title_x", "", "OK"}},
        {AlertView::alertWithTitle("title_x", "message_x"), {"title_x", "message_x", "OK"}},
        {AlertView::alertWithTitle("title_x", "message_x", [] {}), {"title_x", "message_x", "OK"}},
        {AlertView::alertWithTitle("title_x", "message_x", "word_sign_out"), {"title_x", "message_x", "word_sign_out"}},
    };
    for (const auto& c : cases)
        c.alert.show();
    // show() only schedules the alert; the drain below presents all five, in the order they were
    // shown.
    EXPECT_EQ(recorder->count(), 0u) << "nothing is shown before the main queue turns";
    MainQueue::shared().drain();
    std::vector<Record> expected;
    for (const auto& c : cases)
        expected.push_back(c.expected);
    EXPECT_EQ(recorder->alerts(), expected);
}

TEST_F(Alerts, WorkerHandsTheAlertToTheMainQueueWithoutWaiting)
{
    auto& main = MainQueue::shared();
    std::atomic<bool> workerReturned = false;
    std::thread::id delegateThread;
    std::atomic<bool> delegateCalled = false;
    LimitedQueue worker("alerting", 1);
    worker.async([&] {
        AlertView::alertWithTitle("title_error", "message_error", [&] {
            delegateThread = std::this_thread::get_id();
            delegateCalled = true;
        }).show();
        workerReturned = true;
    });
    // The main queue is not turning, so a worker that waited would never return.
    worker.waitUntilIdle();
    EXPECT_TRUE(workerReturned.load());
    EXPECT_EQ(recorder->count(), 0u);

    // runUntil turns the main queue on this thread, so the completion handler runs here, which the
    // thread-id check then confirms.
    ASSERT_TRUE(main.runUntil([&] { return delegateCalled.load(); }, 5s));
    EXPECT_EQ(recorder->alerts(), (std::vector<Record>{{"title_error", "message_error", "OK"}}));
    EXPECT_EQ(delegateThread, std::this_thread::get_id());
}

TEST_F(Alerts, QuestionIsAskedOnTheMainQueueWhileTheWorkerWaits)
{
    // The recorder answers the next question with button 1 and ticks the apply-to-all box.
    questions->script(1, true);
    const Question overwrite{"title_overwrite", "message_overwrite", {"word_overwrite", "word_skip", "word_cancel"}, "word_apply_to_all"};
    // -2 marks "not yet answered", since -1 is the cancel answer.
    std::atomic<int> answer = -2;
    std::atomic<bool> applyToAll = false;
    std::thread::id askedOn;
    LimitedQueue worker("asking", 1);
    worker.async([&] {
        bool ticked = false;
        answer = QuestionPresenter::askOnMainQueue(overwrite, &ticked);
        applyToAll = ticked;
    });
    // The worker stays blocked inside askOnMainQueue until this loop runs the question on the main
    // thread.
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return answer.load() != -2; }, 5s));
    worker.waitUntilIdle();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_TRUE(applyToAll.load());
    EXPECT_EQ(questions->questions(), std::vector<Question>{overwrite});
}

TEST_F(Alerts, UnansweredOrOutOfRangeAnswersCountAsCancel)
{
    const Question remove{"title_delete", "message_delete", {"word_delete", "word_cancel"}, ""};
    // Index 5 lies past the two buttons, so the answer becomes -1 and the box is reported unticked
    // even though the script ticks it.
    questions->script(5, true);
    bool ticked = true;
    EXPECT_EQ(QuestionPresenter::askOnMainQueue(remove, &ticked), -1);
    EXPECT_FALSE(ticked);
    // Script used up.
    EXPECT_EQ(QuestionPresenter::askOnMainQueue(remove), -1);

    QuestionPresenter::install(nullptr);
    // With no presenter installed the question is not recorded, which is why the count stays at
    // the two asked before.
    EXPECT_EQ(QuestionPresenter::askOnMainQueue(remove), -1) << "with nobody to ask, nothing is deleted";
    EXPECT_EQ(questions->count(), 2u);
}
