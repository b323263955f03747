#include "cli/SessionBusKeyring.h"

#include "ui/desktop/SecretServiceKeyring.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>

#include <clocale>
#include <string>

namespace tarnwick {

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");

// Short, so a bus that does not answer costs a command little.
constexpr int busTimeoutMs = 2000;

// Qt Keychain's jobs answer through a QCoreApplication's event loop; it is
// made once, on the thread that runs the commands, and lives to the exit.
void makeApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tarnwick-cli";
    static char* argv[] = {name, nullptr};
    // The application adopts the environment's locale; the commands print
    // numbers as they did before.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    new QCoreApplication(argc, argv);
    std::setlocale(LC_ALL, locale.c_str());
}

bool busAnswers(const QString& method, const QVariantList& arguments, QVariant& answer)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, busTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    answer = reply.arguments().first();
    return true;
}

// A Secret Service that runs, or that the bus starts on the first call.
bool secretServiceOnBus()
{
    makeApplication();
    if (!QDBusConnection::sessionBus().isConnected())
        return false;
    QVariant answer;
    if (busAnswers(QStringLiteral("NameHasOwner"), {secretService}, answer) && answer.toBool())
        return true;
    return busAnswers(QStringLiteral("ListActivatableNames"), {}, answer) && answer.toStringList().contains(secretService);
}

}  // namespace

SessionBusKeyring::SessionBusKeyring() = default;
SessionBusKeyring::~SessionBusKeyring() = default;

SecretServiceKeyring* SessionBusKeyring::keyring()
{
    if (!reachable_)
        reachable_ = secretServiceOnBus();
    if (!*reachable_)
        return nullptr;
    if (!keyring_)
        keyring_ = std::make_unique<SecretServiceKeyring>();
    return keyring_.get();
}

PasswordKeyring::Answer SessionBusKeyring::read(const std::string& account, std::string& password)
{
    auto* keyring = this->keyring();
    return keyring ? keyring->read(account, password) : Answer::unavailable;
}

PasswordKeyring::Answer SessionBusKeyring::write(const std::string& account, const std::string& password)
{
    auto* keyring = this->keyring();
    return keyring ? keyring->write(account, password) : Answer::unavailable;
}

PasswordKeyring::Answer SessionBusKeyring::remove(const std::string& account)
{
    auto* keyring = this->keyring();
    return keyring ? keyring->remove(account) : Answer::unavailable;
}

}  // namespace tarnwick

// The entry point tarnwick-cli looks up after loading this module.
extern "C" __attribute__((visibility("default"))) tarnwick::PasswordKeyring* tarnwick_make_session_bus_keyring()
{
    return new tarnwick::SessionBusKeyring;
}
