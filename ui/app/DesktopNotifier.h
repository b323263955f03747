#pragma once

#include "platform/NotificationCenter.h"
#include "ui/browser/TransferEnd.h"
#include "ui/desktop/DesktopNotifications.h"

#include <QObject>

#include <chrono>
#include <optional>
#include <set>
#include <string>

class QWidget;

namespace tarnwick {

// Tells the desktop what the user must not miss while the window may be
// hidden or covered: an edited file that did not reach the service (always),
// its later success, the automatic sign-out, and a transfer of the file
// window that ended while the user looked elsewhere.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void signedOutAutomatically();
    // A transfer of `window` ended: a failure is told whenever the window is
    // not the active one, a success only after a long transfer, a stop never.
    void transferEnded(const TransferEnd& how, const QWidget* window);

    // A transfer this long is one the user may have turned away from.
    static constexpr std::chrono::seconds longTransfer{5};
    void setLongTransfer(std::chrono::steady_clock::duration length) { longTransfer_ = length; }

private:
    // On the user-interface thread; `failure` is the failed upload's result.
    void editUploadEnded(const std::string& uk, const std::string& name, std::optional<int> failure);

    DesktopNotifications notifications_;
    std::chrono::steady_clock::duration longTransfer_ = longTransfer;
    // Edits whose last upload failed: their next success is told as well.
    std::set<std::string> failedEdits_;
    NotificationCenter::Token uploaded_ = 0;
    NotificationCenter::Token failed_ = 0;
};

}  // namespace tarnwick
