#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

#include <string>
#include <vector>

namespace tarnwick::test {

// The desktop's file manager (org.freedesktop.FileManager1) on the test's
// session bus, on a connection of its own, recording the items it is asked
// to show.
class FileManagerService final : public QDBusVirtualObject {
public:
    explicit FileManagerService(const std::string& busAddress);
    ~FileManagerService() override;

    // The addresses of each ShowItems call.
    std::vector<QStringList> shown;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection bus_;
};

}  // namespace tarnwick::test
