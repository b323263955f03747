#pragma once

#include "platform/QuestionPresenter.h"

namespace tarnwick {

// A modal message box whose buttons carry the texts of the question's keys.
class QtQuestionPresenter final : public QuestionPresenter {
public:
    int ask(const Question& question, bool& applyToAll) override;
};

}  // namespace tarnwick
