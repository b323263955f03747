#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QSocketNotifier;

namespace tarnwick {

// One desktop client per user. The first start listens on a socket in the
// user's runtime folder; a later start hands its files to the first over
// that socket and leaves. A plain Unix socket, so the start loads no network
// library for it.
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
    // A later start's connection, read as its bytes arrive.
    struct Caller {
        std::unique_ptr<QSocketNotifier> readable;
        QByteArray received;
    };

    bool handOver(const QStringList& files) const;
    bool listen();
    void accept();
    void read(int fd);
    void hangUp(int fd);

    QString path_;
    int server_ = -1;
    std::unique_ptr<QSocketNotifier> incoming_;
    std::map<int, Caller> callers_;
};

}  // namespace tarnwick
