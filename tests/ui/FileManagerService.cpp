/*
 * Serves org.freedesktop.FileManager1 on a named connection of its own to the given bus: the
 * object is registered at the interface's path and the interface name is claimed as a service.
 * Each ShowItems call's first argument is stored as a string list and answered with an empty
 * reply. The destructor releases the name and the path, then closes the named connection.
 */
#include "FileManagerService.h"

#include <QDBusMessage>

namespace tarnwick::test {

namespace {

const char* const connectionName = "test-file-manager";
const char* const path = "/org/freedesktop/FileManager1";
const char* const interface = "org.freedesktop.FileManager1";

}  // namespace

FileManagerService::FileManagerService(const std::string& busAddress)
    : bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), connectionName))
{
    bus_.registerVirtualObject(path, this);
    bus_.registerService(interface);
}

FileManagerService::~FileManagerService()
{
    bus_.unregisterService(interface);
    bus_.unregisterObject(path);
    QDBusConnection::disconnectFromBus(connectionName);
}

QString FileManagerService::introspect(const QString&) const
{
    return {};
}

bool FileManagerService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() != interface || message.member() != "ShowItems" || message.arguments().isEmpty())
        return false;
    shown.push_back(message.arguments().first().toStringList());
    connection.send(message.createReply());
    return true;
}

}  // namespace tarnwick::test
