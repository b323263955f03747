#include "ui/app/QtAlertPresenter.h"

#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "ui/app/ModalOwner.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace tarnwick {

namespace {

QString localized(const std::string& key)
{
    return key.empty() ? QString() : QString::fromStdString(Localization::text(key));
}

}  // namespace

void QtAlertPresenter::present(const AlertView& alert)
{
    // Shown over a window that outlives it: the dialog whose operation ends
    // with this alert may close itself meanwhile.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Information, localized(alert.title()), localized(alert.title()), QMessageBox::NoButton, ModalOwner::forBox());
    box->setInformativeText(localized(alert.message()));
    const QString button = localized(alert.buttonTitle().empty() ? "OK" : alert.buttonTitle());
    QPushButton* ok = box->addButton(button, QMessageBox::AcceptRole);
    ok->setAccessibleName(button);
    box->setAccessibleName(localized(alert.title()));
    box->exec();
    delete box;
}

}  // namespace tarnwick
