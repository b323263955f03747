#pragma once

#include "platform/NotificationCenter.h"
#include "ui/desktop/DesktopNotifications.h"

#include <QObject>

#include <optional>
#include <set>
#include <string>

namespace tarnwick {

// Tells the desktop what the user must not miss while the window may be
// hidden or covered: an edited file that did not reach the service (always),
// its later success, and the automatic sign-out.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void signedOutAutomatically();

private:
    // On the user-interface thread; `failure` is the failed upload's result.
    void editUploadEnded(const std::string& uk, const std::string& name, std::optional<int> failure);

    DesktopNotifications notifications_;
    // Edits whose last upload failed: their next success is told as well.
    std::set<std::string> failedEdits_;
    NotificationCenter::Token uploaded_ = 0;
    NotificationCenter::Token failed_ = 0;
};

}  // namespace tarnwick
