#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>

namespace tarnwick {

// Runs the core's main queue on Qt's event loop: queued work wakes a drain on
// the user-interface thread, and a short timer lets delayed calls (the
// automatic logout among them) come due. A worker that waits for a
// synchronous hand-over is released by the same drain.
class QtMainQueue : public QObject {
    Q_OBJECT
public:
    explicit QtMainQueue(QObject* parent = nullptr);
    ~QtMainQueue() override;

private:
    void drain();

    QTimer timers_;
    std::atomic<bool> drainPending_{false};
};

}  // namespace tarnwick
