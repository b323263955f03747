/*
 * Keeps a tray icon in step with running transfers and with a file window held back in it.
 * showTransfers and holdWindow store state and call apply. apply hides the icon when nothing runs
 * and no window is held, polls every two seconds while no tray exists, or else builds the icon and
 * its menu once and refreshes the tooltip. showWindow clears the hold, brings the file window to
 * the front and applies again.
 */
#include "ui/app/StatusIcon.h"

#include "ui/app/AppDelegate.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/ProgressSheet.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tarnwick {

// By default each check asks Qt whether the desktop has a tray; setTrayAvailable can replace this.
StatusIcon::StatusIcon(AppDelegate& application) : application_(application), trayAvailable_([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    trayCheck_.setInterval(2000);
    // Each poll re-runs apply, so an icon appears as soon as a tray shows up while there is
    // something to show.
    connect(&trayCheck_, &QTimer::timeout, this, &StatusIcon::apply);
}

StatusIcon::~StatusIcon()
{
    // The menu is made without a QObject parent and is deleted here; the icon is a child of this
    // object.
    delete menu_;
}

void StatusIcon::showTransfers(int count, double fraction)
{
    count_ = count;
    fraction_ = fraction;
    apply();
}

bool StatusIcon::canShow()
{
    // An icon that was already made counts as showable even without asking about the tray again.
    return icon_ || trayAvailable_();
}

void StatusIcon::holdWindow()
{
    holdsWindow_ = true;
    apply();
}

void StatusIcon::showWindow()
{
    holdsWindow_ = false;
    FileWindowController* window = application_.fileWindow();
    window->show();
    window->raise();
    window->activateWindow();
    apply();
}

void StatusIcon::apply()
{
    // Nothing to show: polling stops and any existing icon is hidden, but it is kept for later.
    if (count_ == 0 && !holdsWindow_) {
        trayCheck_.stop();
        if (icon_)
            icon_->hide();
        return;
    }
    // No icon yet and no tray: start polling unless it already runs.
    if (!icon_ && !trayAvailable_()) {
        if (!trayCheck_.isActive())
            trayCheck_.start();
        return;
    }
    trayCheck_.stop();
    // The icon and menu are built only once; later calls only refresh the tooltip and visibility.
    if (!icon_) {
        menu_ = new QMenu;
        auto showWindow = [this] { this->showWindow(); };
        menu_->addAction(uiText("menu_status_show_window"), this, showWindow)->setObjectName("_showWindow");
        menu_
            ->addAction(uiText("menu_status_transfers"), this,
                        [this, showWindow] {
                            showWindow();
                            // Transfers let go on in the background have their
                            // lines in the window's status bar; the sheet is
                            // shown only over a transfer of its own.
                            ProgressSheet* sheet = application_.fileWindow()->progressSheet();
                            if (!sheet->commands()->snapshot().empty())
                                sheet->show();
                        })
            ->setObjectName("_transfers");
        menu_
            ->addAction(uiText("menu_status_sign_out"), this,
                        [this, showWindow] {
                            // The sign-out's questions and its end show over the window.
                            showWindow();
                            application_.fileWindow()->doLogout();
                        })
            ->setObjectName("_signOut");
        menu_->addAction(uiText("menu_status_quit"), this, [this] { application_.terminate(); })->setObjectName("_quit");
        icon_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
        icon_->setContextMenu(menu_);
        // Only a single click (Trigger) shows the window; other activation reasons do nothing
        // here.
        connect(icon_, &QSystemTrayIcon::activated, this, [showWindow](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                showWindow();
        });
    }
    icon_->setToolTip(tooltip());
    icon_->show();
    if (count_ == 0 && !holdsWindow_)
        icon_->hide();
}

QString StatusIcon::tooltip() const
{
    // Example: count 3 and fraction 0.456 fill the placeholders with 3 and 46; a single transfer
    // uses its own singular key.
    return uiText(count_ == 1 ? "status_transfer_one" : "status_transfers").arg(count_).arg(qRound(fraction_ * 100));
}

}  // namespace tarnwick
