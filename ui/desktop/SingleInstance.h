#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace tarnwick {

// One desktop client per user. The first start listens on a socket in the
// user's runtime folder; a later start hands its files to the first over
// that socket and leaves.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/tarnwick.socket, or a folder of the user's own below
    // the temporary folder where the desktop gives no runtime folder.
    static QString defaultSocketPath();

    // True when this process is the first and now listens. False when a
    // running one took `files` (absolute paths, maybe none): this one leaves.
    bool claim(const QStringList& files);

signals:
    // Another start: bring the window forward and take the files.
    void activated(const QStringList& files);

private:
    bool handOver(const QStringList& files);
    void accept();

    QString path_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tarnwick
