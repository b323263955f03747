/*
 * Shows a Question as a modal message box over the active window and blocks until it closes. It
 * returns the index of the clicked button in question.buttons, or -1 when the box ended without
 * one of them. The state of the optional apply-to-all checkbox is written to applyToAll.
 */
#include "ui/app/QtQuestionPresenter.h"

#include "platform/Localization.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace tarnwick {

namespace {

QString localized(const std::string& key)
{
    return key.empty() ? QString() : QString::fromStdString(Localization::text(key));
}

}  // namespace

int QtQuestionPresenter::ask(const Question& question, bool& applyToAll)
{
    QMessageBox box(QMessageBox::Question, localized(question.title), localized(question.title), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setInformativeText(localized(question.message));
    box.setAccessibleName(localized(question.title.empty() ? question.message : question.title));
    std::vector<QAbstractButton*> buttons;
    for (const auto& key : question.buttons) {
        // Only the first button takes the accept role; every later one takes the reject role.
        QPushButton* button = box.addButton(localized(key), buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setAccessibleName(localized(key));
        buttons.push_back(button);
    }
    QCheckBox* all = nullptr;
    if (!question.applyToAllText.empty()) {
        all = new QCheckBox(localized(question.applyToAllText));
        all->setAccessibleName(all->text());
        // The box takes ownership of the checkbox, so it still exists when read after exec and is
        // destroyed with the box.
        box.setCheckBox(all);
    }
    box.exec();
    // Without applyToAllText there is no checkbox and applyToAll is always false.
    applyToAll = all && all->isChecked();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    return -1;
}

}  // namespace tarnwick
