#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace tarnwick {

// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Where no service
// runs nothing shows and nothing waits for it.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    enum class Urgency { normal = 1, critical = 2 };

    explicit DesktopNotifications(QObject* parent = nullptr);

    // With a file path and a label, the notification offers to show the
    // file in its folder.
    void notify(const QString& summary, const QString& body, Urgency urgency = Urgency::normal, const QString& file = {},
                const QString& showLabel = {});
    // Opens a folder where no file manager answers on the bus.
    void setFolderOpener(std::function<void(const QString& folder)> opener) { folderOpener_ = std::move(opener); }

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void showInFolder(const QString& file);

    // The file each shown notification with the action offers.
    QHash<uint, QString> files_;
    std::function<void(const QString&)> folderOpener_;
};

}  // namespace tarnwick
