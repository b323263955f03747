/*
 * Runs a fake desktop notification server on the bus at the given address, over a private named
 * connection. It serves a virtual object at the standard notifications path and claims the
 * interface's service name. Each Notify call with eight arguments becomes a Call appended to
 * calls, and its reply id is the new count of calls, so ids run 1, 2, 3. invokeAction sends back
 * the signal a clicked button would send, using one of those ids. printed renders the recorded
 * calls for logs, and the destructor undoes the registration and drops the named connection.
 */
#include "NotificationService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariantMap>

namespace tarnwick::test {

namespace {

// The constructor connects under this name and the destructor disconnects by the same name.
const char* const connectionName = "test-notification-service";
const char* const path = "/org/freedesktop/Notifications";
const char* const interface = "org.freedesktop.Notifications";

}  // namespace

NotificationService::NotificationService(const std::string& busAddress)
    : bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), connectionName))
{
    // Every call made on this path reaches handleMessage. The object is registered before the name
    // is claimed, so a client that sees the name can already reach it.
    bus_.registerVirtualObject(path, this);
    bus_.registerService(interface);
}

NotificationService::~NotificationService()
{
    bus_.unregisterService(interface);
    bus_.unregisterObject(path);
    QDBusConnection::disconnectFromBus(connectionName);
}

void NotificationService::invokeAction(uint id, const QString& action)
{
    // id should be one that handleMessage replied with, and action should be a key that Notify
    // listed.
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, "ActionInvoked");
    signal << id << action;
    bus_.send(signal);
}

std::string NotificationService::printed() const
{
    std::string text;
    for (const auto& call : calls) {
        text += "Notify from " + call.appName.toStdString() + " (urgency " + std::to_string(call.urgency) + ")\n";
        text += "  summary: " + call.summary.toStdString() + "\n";
        text += "  body:    " + call.body.toStdString() + "\n";
        // actions alternate key and label, so each pair is printed label first: {"show-in-folder",
        // "Show in folder"} gives "[Show in folder] (show-in-folder)". The i + 1 bound skips a
        // trailing key that has no label.
        for (qsizetype i = 0; i + 1 < call.actions.size(); i += 2)
            text += "  action:  [" + call.actions[i + 1].toStdString() + "] (" + call.actions[i].toStdString() + ")\n";
        text += "\n";
    }
    return text;
}

QString NotificationService::introspect(const QString&) const
{
    return {};
}

bool NotificationService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Returning false turns the message down, so only Notify is served.
    if (message.interface() != interface || message.member() != "Notify")
        return false;
    const QList<QVariant> arguments = message.arguments();
    // The standard Notify signature has eight arguments. Indices 1, 2 and 7 are not recorded.
    if (arguments.size() != 8)
        return false;
    Call call;
    call.appName = arguments[0].toString();
    call.summary = arguments[3].toString();
    call.body = arguments[4].toString();
    call.actions = arguments[5].toStringList();
    // The hints dictionary arrives as a QDBusArgument, not a plain map, so it needs qdbus_cast.
    // urgency stays -1 when the hint is absent.
    const auto hints = qdbus_cast<QVariantMap>(arguments[6]);
    if (hints.contains("urgency"))
        call.urgency = hints.value("urgency").toInt();
    calls.push_back(call);
    // The count is taken after push_back, so the first notification gets id 1. The tests pass that
    // same id to invokeAction.
    connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(calls.size()))));
    return true;
}

}  // namespace tarnwick::test
