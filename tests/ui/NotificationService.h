#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

#include <string>
#include <vector>

namespace tarnwick::test {

// A desktop notification service on the test's session bus, on a
// connection of its own, recording every Notify call it gets.
class NotificationService final : public QDBusVirtualObject {
public:
    struct Call {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        int urgency = -1;
    };

    explicit NotificationService(const std::string& busAddress);
    ~NotificationService() override;

    // What a person clicking the action's button on notification `id` sends.
    void invokeAction(uint id, const QString& action);
    // The calls as the service received them, printed one a paragraph.
    std::string printed() const;

    std::vector<Call> calls;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection bus_;
};

}  // namespace tarnwick::test
