/*
 * Starts a private dbus-daemon from a configuration written into a temporary folder and points
 * this process at it through the environment. The daemon listens on a socket in that folder and
 * lets any client own any name. Its first output line is its address, and an empty line ends
 * construction with an exception. startKeyring then runs the keyring daemon on that bus and polls
 * until the Secret Service name is registered, keeping the Qt event loop turning while it waits.
 */
#include "DesktopBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tarnwick::test {

namespace {

// The @DIR@ placeholder is replaced by the temporary folder's path. The default policy lets every
// test client send to, own and eavesdrop on any name.
const char* const busConfiguration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Asks the bus daemon whether a name is owned, and gives false when there is no bus interface. The
// first call opens Qt's default session connection, so it must come after the constructor has set
// the address.
bool serviceOnBus(const char* name)
{
    auto* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(name)).value();
}

}  // namespace

DesktopBus::DesktopBus()
{
    std::string text = busConfiguration;
    // Only the first @DIR@ is replaced, and the configuration holds exactly one.
    text.replace(text.find("@DIR@"), 5, folder_.path().string());
    writeFile(folder_ / "bus.conf", text);
    std::filesystem::create_directories(folder_ / "runtime");
    // The runtime folder is made owner-only, as an XDG_RUNTIME_DIR must be.
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    // --print-address=1 writes the address to standard output, where readLine takes it as the
    // first line. --nofork keeps the daemon as the child process itself.
    bus_ = Process({"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(), "--print-address=1", "--nofork"});
    address_ = bus_.readLine();
    if (address_.empty())
        throw std::runtime_error("dbus-daemon did not start");
    // Overwrites any address inherited from the desktop, so children and Qt's session connection
    // reach this bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    // Qt Keychain picks the Secret Service on desktops it does not know.
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DESKTOP_SESSION");
    unsetenv("KDE_FULL_SESSION");
}

DesktopBus::~DesktopBus() = default;

bool DesktopBus::startKeyring()
{
    // A keyring process that is still running is kept; one that has exited is replaced by a new
    // start.
    if (keyring_ && keyring_->running())
        return true;
    // It reads the login keyring's password from its standard input.
    writeFile(folder_ / "unlock", "unlock");
    // The shell feeds the unlock file to standard input and exec replaces itself, so the Process
    // is the daemon. The file's path reaches the script as $0.
    keyring_ = std::make_unique<Process>(
        std::vector<std::string>{"sh", "-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < \"$0\"",
                                 (folder_ / "unlock").string()},
        false);
    // Polls every few milliseconds for up to 20 seconds and gives up early if the daemon exits.
    // Events are processed meanwhile, so queued Qt work keeps running.
    QDeadlineTimer deadline(20000);
    while (!serviceOnBus("org.freedesktop.secrets")) {
        if (deadline.hasExpired() || !keyring_->running())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace tarnwick::test
