#include "ui/app/QtAlertPresenter.h"

#include "platform/AlertView.h"
#include "platform/Localization.h"

#include <QApplication>
#include <QMessageBox>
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
    QMessageBox box(QMessageBox::Information, localized(alert.title()), localized(alert.title()), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setInformativeText(localized(alert.message()));
    const QString button = localized(alert.buttonTitle().empty() ? "OK" : alert.buttonTitle());
    QPushButton* ok = box.addButton(button, QMessageBox::AcceptRole);
    ok->setAccessibleName(button);
    box.setAccessibleName(localized(alert.title()));
    box.exec();
}

}  // namespace tarnwick
