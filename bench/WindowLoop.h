#pragma once

// The desktop client's loop as the window benchmarks drive it: Qt's events
// and the main queue, turned until a condition holds.
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <optional>

namespace tarnwick::bench {

inline bool waitFor(const std::function<bool()>& done, double seconds)
{
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        MainQueue::shared().drain();
        if (done())
            return true;
        QThread::usleep(200);
    }
    return false;
}

// Starts an operation with a completion and waits for its result.
inline int await(const std::function<void(std::function<void(int)>)>& start)
{
    std::optional<int> result;
    start([&](int r) { result = r; });
    waitFor([&] { return result.has_value(); }, 600);
    return result.value_or(-1);
}

}  // namespace tarnwick::bench
