#include "ui/toolkit/QtAlertPresenter.h"

#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "ui/toolkit/MessageBoxFit.h"
#include "ui/toolkit/ModalOwner.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cctype>

namespace tarnwick {

namespace {

QString localized(const std::string& key)
{
    return key.empty() ? QString() : QString::fromStdString(Localization::text(key));
}

bool mentions(std::string key, const char* word)
{
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key.find(word) != std::string::npos;
}

}  // namespace

QMessageBox::Icon QtAlertPresenter::iconFor(const AlertView& alert)
{
    // The alerts carry no kind; their keys say whether something failed.
    for (const std::string& key : {alert.title(), alert.message()})
        if (mentions(key, "fail") || mentions(key, "error"))
            return QMessageBox::Critical;
    // The few alerts that report a success or a result rather than a problem.
    for (const char* key : {"message_password_changed", "word_netprint_result"})
        if (alert.title() == key || alert.message() == key)
            return QMessageBox::Information;
    return QMessageBox::Warning;
}

void QtAlertPresenter::present(const AlertView& alert)
{
    // The generic "Attention" title (or none) says nothing of its own: the
    // message is then the body's first line.
    const bool generic = (alert.title() == "alert" || alert.title().empty()) && !alert.message().empty();
    const QString text = localized(generic ? alert.message() : alert.title());
    // Shown over a window that outlives it: the dialog whose operation ends
    // with this alert may close itself meanwhile.
    QPointer<QMessageBox> box =
        new QMessageBox(iconFor(alert), QApplication::applicationDisplayName(), text, QMessageBox::NoButton, ModalOwner::forBox());
    if (!generic)
        box->setInformativeText(localized(alert.message()));
    const QString button = localized(alert.buttonTitle().empty() ? "OK" : alert.buttonTitle());
    QPushButton* ok = box->addButton(button, QMessageBox::AcceptRole);
    ok->setAccessibleName(button);
    box->setAccessibleName(text);
    MessageBoxFit::fit(*box);
    box->exec();
    delete box;
}

}  // namespace tarnwick
