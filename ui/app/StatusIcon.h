#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace tarnwick {

class AppDelegate;

// The status icon while transfers run: their count and progress in its
// tooltip, and a menu to show the window, the transfers, sign out or quit.
// Where the desktop has no tray the client works as without it; a tray that
// appears later is picked up.
class StatusIcon : public QObject {
    Q_OBJECT
public:
    explicit StatusIcon(AppDelegate& application);
    ~StatusIcon() override;

    // How many transfers run and how far along they are (0 to 1).
    void showTransfers(int count, double fraction);
    // Whether the icon can be shown now: a tray is there.
    bool canShow();
    // The file window was closed while transfers ran and lives on in the
    // icon until the user shows it again.
    void holdWindow();
    bool holdsWindow() const { return holdsWindow_; }
    // Brings the file window back from the icon.
    void showWindow();
    // Asked before each showing; the desktop's tray by default.
    void setTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }

    // Nothing until a tray was there while transfers ran.
    QSystemTrayIcon* trayIcon() const { return icon_; }
    QMenu* menu() const { return menu_; }

private:
    void apply();
    QString tooltip() const;

    AppDelegate& application_;
    std::function<bool()> trayAvailable_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    int count_ = 0;
    bool holdsWindow_ = false;
    double fraction_ = 0;
    // Looks for a tray again while transfers run without one.
    QTimer trayCheck_;
};

}  // namespace tarnwick
