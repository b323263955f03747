/*
 * Gives the request tests a progress delegate, a way to read a request's error code, and an
 * elapsed-time helper. The delegate records each fraction together with whether it arrived on the
 * main thread. The error-code helper returns 0 when the request has no error.
 */
#pragma once

#include "http/ASIHTTPRequest.h"
#include "platform/MainQueue.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick::test {

// A progress object that remembers every value and the thread it came on.
class RecordingProgress : public ProgressDelegate {
public:
    void setProgress(double fraction) override
    {
        // The lock keeps concurrent calls from interleaving their pushes to the two vectors.
        std::lock_guard lock(mutex);
        values.push_back(fraction);
        onMainThread.push_back(MainQueue::shared().isMainThread());
    }
    std::mutex mutex;
    std::vector<double> values;
    std::vector<bool> onMainThread;
};

inline int errorCode(const ASIHTTPRequest& request)
{
    return request.error() ? request.error()->code : 0;
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tarnwick::test
