#include "ui/desktop/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

#include <unistd.h>

namespace tarnwick {

namespace {

// One file a line as a file: address (a name may hold a line break), an
// empty line at the end; the first answers "ok".
constexpr int handOverMilliseconds = 5000;

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::tempPath() + "/tarnwick-" + QString::number(::getuid());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder + "/tarnwick.socket";
}

bool SingleInstance::claim(const QStringList& files)
{
    if (handOver(files))
        return false;
    // Nobody answered: what is left there is a socket of a client that died.
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // Another start won the race by a moment.
        delete server_;
        server_ = nullptr;
        return !handOver(files);
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::handOver(const QStringList& files)
{
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(handOverMilliseconds))
        return false;
    QByteArray message;
    for (const QString& file : files)
        message += QUrl::fromLocalFile(file).toEncoded() + '\n';
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(handOverMilliseconds))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(handOverMilliseconds))
            return false;
    return socket.readLine().trimmed() == "ok";
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QStringList files;
            // Nothing is taken until the whole message is there.
            if (!socket->peek(socket->bytesAvailable()).contains("\n\n") && !socket->peek(1).startsWith('\n'))
                return;
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().chopped(1);
                if (line.isEmpty())
                    break;
                files << QUrl::fromEncoded(line).toLocalFile();
            }
            socket->write("ok\n");
            socket->flush();
            emit activated(files);
        });
    }
}

}  // namespace tarnwick
