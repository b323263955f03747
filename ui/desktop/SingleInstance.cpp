/*
 * Keeps one client per user with a Unix socket at path_. claim first tries handOver: it connects,
 * sends the files and waits for an "ok" line. When nobody answers, it removes the stale socket and
 * listens. While listening, the server notifier calls accept for each pending connection, and each
 * caller gets its own notifier in callers_. read gathers a caller's bytes until the message is
 * whole, answers "ok", hangs up and emits activated.
 */
#include "ui/desktop/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// One file a line as a file: address (a name may hold a line break), an
// empty line at the end; the first answers "ok".
constexpr int handOverSeconds = 5;
// More than any list of files a start is given; a caller sending more is
// not one of ours.
constexpr qsizetype largestMessage = 16 * 1024 * 1024;

bool addressOf(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    // sun_path must also hold the closing zero byte, so a name as long as the field is refused;
    // zeroing the address first puts that byte in place.
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return true;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error instead of a SIGPIPE that ends the
        // process; a result of 0 is taken as failure so the loop cannot spin.
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance()
{
    // Each notifier goes before its descriptor is closed, so none watches a closed descriptor.
    for (auto& [fd, caller] : callers_) {
        caller.readable.reset();
        ::close(fd);
    }
    // Only the process that listened removes the socket file.
    if (server_ >= 0) {
        incoming_.reset();
        ::close(server_);
        ::unlink(QFile::encodeName(path_).constData());
    }
}

QString SingleInstance::defaultSocketPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) {
        // The fallback folder is named by user id and made readable only by its owner.
        folder = QDir::tempPath() + "/tarnwick-" + QString::number(::getuid());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder + "/tarnwick.socket";
}

bool SingleInstance::claim(const QStringList& files)
{
    // If listen fails after the stale socket is removed, claim hands over to whoever did win. Only
    // if that also fails does claim return true, and the process then goes on without a socket.
    if (handOver(files))
        return false;
    // Nobody answered: what is left there is a socket of a client that died.
    ::unlink(QFile::encodeName(path_).constData());
    // Not listening: another start won the race by a moment.
    if (!listen())
        return !handOver(files);
    return true;
}

bool SingleInstance::handOver(const QStringList& files) const
{
    sockaddr_un address;
    if (!addressOf(path_, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A running client that does not answer in time is taken for a dead one.
    const timeval limit{handOverSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // The files go as encoded file URLs, so a line break inside a name is percent-encoded and
    // cannot split a line. No files gives just "\n".
    QByteArray message;
    for (const QString& file : files)
        message += QUrl::fromLocalFile(file).toEncoded() + '\n';
    message += '\n';
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && sendAll(fd, message);
    QByteArray answer;
    // Reads until a line break. A timeout or a closed peer makes recv return -1 or 0, which counts
    // as no answer.
    while (ok && !answer.contains('\n')) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            answer.append(buffer, n);
    }
    ::close(fd);
    return ok && answer.left(answer.indexOf('\n')).trimmed() == "ok";
}

bool SingleInstance::listen()
{
    sockaddr_un address;
    if (!addressOf(path_, address))
        return false;
    // Non-blocking, so the accept and read loops stop when nothing is left instead of holding the
    // user-interface thread.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Binding fails where a socket file already exists, as it does when another start listened
    // first.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    // The user's alone; nobody can connect before it listens.
    if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        ::unlink(address.sun_path);
        return false;
    }
    server_ = fd;
    incoming_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(incoming_.get(), &QSocketNotifier::activated, this, [this] { accept(); });
    return true;
}

void SingleInstance::accept()
{
    for (;;) {
        // Takes every pending connection and stops at the first error, EAGAIN included.
        const int fd = ::accept4(server_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0 && errno == EINTR)
            continue;
        if (fd < 0)
            return;
        // Descriptor numbers come back after close; hangUp erases the entry, so a reused number
        // starts with nothing received.
        Caller& caller = callers_[fd];
        caller.readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(caller.readable.get(), &QSocketNotifier::activated, this, [this, fd] { read(fd); });
    }
}

void SingleInstance::read(int fd)
{
    // A notifier may still fire after hangUp; an unknown descriptor is ignored.
    const auto found = callers_.find(fd);
    if (found == callers_.end())
        return;
    QByteArray& received = found->second.received;
    bool ended = false;
    for (;;) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means everything sent so far has been read, and the next activation brings the
        // rest. A result of 0 means the caller closed the connection.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            ended = true;
            break;
        }
        received.append(buffer, n);
        // A caller sending more than the limit is dropped without emitting activated.
        if (received.size() > largestMessage) {
            hangUp(fd);
            return;
        }
    }
    // Nothing is taken until the whole message is there.
    if (!received.contains("\n\n") && !received.startsWith('\n')) {
        // The caller closed before finishing its message, so there is nothing to take.
        if (ended)
            hangUp(fd);
        return;
    }
    QStringList files;
    for (const QByteArray& line : received.split('\n')) {
        if (line.isEmpty())
            break;
        files << QUrl::fromEncoded(line).toLocalFile();
    }
    // The answer goes out before activated is emitted, so the waiting start is not held by
    // whatever the signal's receivers do.
    sendAll(fd, "ok\n");
    hangUp(fd);
    emit activated(files);
}

void SingleInstance::hangUp(int fd)
{
    const auto found = callers_.find(fd);
    if (found == callers_.end())
        return;
    // Called from the notifier's own signal: it goes once that returns.
    QSocketNotifier* notifier = found->second.readable.release();
    // Disabled so it fires no more before it is deleted; the entry is erased and the descriptor
    // closed right after.
    notifier->setEnabled(false);
    notifier->deleteLater();
    callers_.erase(found);
    ::close(fd);
}

}  // namespace tarnwick
