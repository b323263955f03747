#include "ui/toolkit/QtMainQueue.h"

#include "platform/MainQueue.h"

#include <QMetaObject>

namespace tarnwick {

QtMainQueue::QtMainQueue(QObject* parent) : QObject(parent)
{
    auto& queue = MainQueue::shared();
    queue.bindCurrentThread();
    // A burst of queued tasks needs one drain, not one posted event each.
    queue.setWakeHandler([this] {
        if (drainPending_.exchange(true))
            return;
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    });
    connect(&timers_, &QTimer::timeout, this, [this] { drain(); });
    timers_.start(50);
}

QtMainQueue::~QtMainQueue()
{
    MainQueue::shared().setWakeHandler({});
}

void QtMainQueue::drain()
{
    drainPending_.store(false);
    MainQueue::shared().drain();
}

}  // namespace tarnwick
