/*
 * Sends desktop notifications over the session bus without waiting for the answer. When a
 * notification offers the show-in-folder action, the id the service returns is stored with its
 * file in files_. An ActionInvoked signal for that id then shows the file through the file
 * manager's bus service, or else through folderOpener_. NotificationClosed forgets the id.
 */
#include "ui/desktop/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace tarnwick {

namespace {

const char* const service = "org.freedesktop.Notifications";
const char* const path = "/org/freedesktop/Notifications";
const char* const interface = "org.freedesktop.Notifications";
const char* const showAction = "show-in-folder";

}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Connected only here: where there was no bus at construction, no action or close signal ever
    // arrives.
    bus.connect(service, path, interface, "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, interface, "NotificationClosed", this, SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifications::notify(const QString& summary, const QString& body, Urgency urgency, const QString& file, const QString& showLabel)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const bool offersFolder = !file.isEmpty() && !showLabel.isEmpty();
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "Notify");
    QVariantMap hints;
    hints.insert("desktop-entry", QStringLiteral("tarnwick"));
    // The urgency hint has to be a byte, so the enum is sent as uchar; its values 1 and 2 are the
    // service's normal and critical levels.
    hints.insert("urgency", QVariant::fromValue(static_cast<uchar>(urgency)));
    // The Notify arguments in order: application name, 0 to replace no notification, icon,
    // summary, body, the actions as key and label pairs, the hints, and -1 for the service's own
    // timeout.
    call << QStringLiteral("Tarnwick") << uint(0) << QStringLiteral("tarnwick") << summary << body
         << (offersFolder ? QStringList{showAction, showLabel} : QStringList{}) << hints << int(-1);
    // Never waited for: a missing or slow service must not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The file is captured by copy because notify returns long before the reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, offersFolder, file](QDBusPendingCallWatcher* ended) {
        ended->deleteLater();
        // On an error or a missing service the reply is invalid and nothing is stored.
        QDBusPendingReply<uint> reply = *ended;
        if (offersFolder && reply.isValid())
            files_.insert(reply.value(), file);
    });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action)
{
    const auto found = files_.constFind(id);
    // The signals come for every application's notifications, so ids not in files_ and any other
    // action are ignored.
    if (found == files_.constEnd() || action != showAction)
        return;
    showInFolder(found.value());
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    files_.remove(id);
}

void DesktopNotifications::showInFolder(const QString& file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const char* const fileManager = "org.freedesktop.FileManager1";
    auto* names = bus.isConnected() ? bus.interface() : nullptr;
    // Asks the bus, synchronously, whether a file manager is registered. ShowItems takes file URLs
    // and an empty startup id.
    if (names && names->isServiceRegistered(fileManager).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(fileManager, "/org/freedesktop/FileManager1", fileManager, "ShowItems");
        call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
        bus.asyncCall(call);
        return;
    }
    // With no file manager and no opener set, nothing happens.
    if (folderOpener_)
        folderOpener_(QFileInfo(file).absolutePath());
}

}  // namespace tarnwick
