/*
 * Asks a Question in a modal QMessageBox and returns the index of the chosen button, or -1. Each
 * key in question.buttons becomes a button whose role comes from roleOf. The cancel and default
 * indices also pick the buttons that Escape and Return press. An optional checkbox reports through
 * applyToAll.
 */
#include "ui/toolkit/QtQuestionPresenter.h"

#include "platform/Localization.h"
#include "ui/toolkit/MessageBoxFit.h"
#include "ui/toolkit/ModalOwner.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace tarnwick {

namespace {

QString localized(const std::string& key)
{
    return key.empty() ? QString() : QString::fromStdString(Localization::text(key));
}

// The cancel test comes first, so an index that is both cancel and default gets RejectRole.
QMessageBox::ButtonRole roleOf(const Question& question, int index)
{
    if (index == question.cancelButton)
        return QMessageBox::RejectRole;
    if (index == question.defaultButton)
        return QMessageBox::AcceptRole;
    return QMessageBox::ActionRole;
}

}  // namespace

int QtQuestionPresenter::ask(const Question& question, bool& applyToAll)
{
    // Cleared first so that the early return after a destroyed box reports false.
    applyToAll = false;
    // Owned through a guard: should its window go while it is open, the box
    // goes with it and the question counts as unanswered.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, localized(question.title), localized(question.title), QMessageBox::NoButton, ModalOwner::forBox());
    box->setInformativeText(localized(question.message));
    box->setAccessibleName(localized(question.title.empty() ? question.message : question.title));
    std::vector<QAbstractButton*> buttons;
    for (const auto& key : question.buttons) {
        // buttons.size() before the push is this key's index, so button indices match the
        // question's numbering.
        QPushButton* button = box->addButton(localized(key), roleOf(question, static_cast<int>(buttons.size())));
        button->setAccessibleName(localized(key));
        buttons.push_back(button);
    }
    auto button = [&buttons](int index) -> QPushButton* {
        // Out-of-range indices, such as -1 for none, give nullptr.
        return index >= 0 && static_cast<size_t>(index) < buttons.size() ? static_cast<QPushButton*>(buttons[static_cast<size_t>(index)]) : nullptr;
    };
    // Without a default of its own, Return gives the cancelling answer
    // rather than whichever button happens to come first.
    QPushButton* cancel = button(question.cancelButton);
    QPushButton* fallback = button(question.defaultButton) ? button(question.defaultButton) : cancel;
    if (fallback)
        box->setDefaultButton(fallback);
    if (cancel)
        box->setEscapeButton(cancel);
    QPointer<QCheckBox> all;
    if (!question.applyToAllText.empty()) {
        all = new QCheckBox(localized(question.applyToAllText));
        all->setAccessibleName(all->text());
        box->setCheckBox(all);
    }
    MessageBoxFit::fit(*box);
    box->exec();
    // A null guard means the box was destroyed with its owner during exec, so neither its buttons
    // nor the checkbox may be read.
    if (!box)
        return -1;
    applyToAll = all && all->isChecked();
    int answer = -1;
    // When clickedButton matches none of the question's buttons, the answer stays -1.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box->clickedButton() == buttons[i])
            answer = static_cast<int>(i);
    delete box;
    return answer;
}

}  // namespace tarnwick
