#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// A modal question with several buttons (overwrite, delete, sign out),
// optionally with an "apply to all" checkbox.
struct Question {
    std::string title;
    std::string message;
    // In the order shown; the answer is an index into this list.
    std::vector<std::string> buttons;
    // The checkbox's text; empty when the question has no checkbox.
    std::string applyToAllText;
    // Indices into `buttons`: the answer Return gives, and the one Escape or
    // closing the box gives. A destructive answer (delete, replace, discard)
    // is never either of them; -1 means no button has that role.
    int defaultButton = -1;
    int cancelButton = -1;

    bool operator==(const Question&) const = default;
};

// Asks questions of the user: Qt dialogs in the windowed client, the terminal
// in the command line, a script in the tests.
class QuestionPresenter {
public:
    virtual ~QuestionPresenter() = default;

    // Runs on the main thread and returns once the user chose: the index of
    // the pressed button, and in `applyToAll` whether the checkbox was ticked.
    // Any index outside the buttons means no answer and counts as cancel.
    virtual int ask(const Question& question, bool& applyToAll) = 0;

    // Process-wide; without one installed every question is left unanswered (-1).
    static void install(std::shared_ptr<QuestionPresenter> presenter);
    static std::shared_ptr<QuestionPresenter> installed();

    // From a worker: asks on the main queue and waits for the answer. On the
    // main thread it asks directly.
    static int askOnMainQueue(const Question& question, bool* applyToAll = nullptr);
};

}  // namespace tarnwick
