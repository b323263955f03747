/*
 * Blocks until a transfer's workers are done, raising the transfer's own stop flags again on every
 * pass while it is stopping and lowering them once all have ended.
 */
#include "engine/TransferStopRelay.h"

#include "platform/MainQueue.h"

namespace tarnwick {

void TransferStopRelay::waitForWorkers(std::mutex& mutex, std::condition_variable& settled, const std::function<bool()>& done,
                                       const std::function<bool()>& stopping, const std::function<void(bool)>& raise)
{
    auto& main = MainQueue::shared();
    const bool onMain = main.isMainThread();
    bool raised = false;
    std::unique_lock lock(mutex);
    while (!done()) {
        if (stopping()) {
            raise(true);
            raised = true;
        }
        // The lock is released while the main queue runs, so workers can take it to report, and
        // done() is asked again under it.
        if (onMain) {
            lock.unlock();
            main.runUntil(
                [&] {
                    std::lock_guard inner(mutex);
                    return done();
                },
                slice);
            lock.lock();
        } else {
            settled.wait_for(lock, slice);  // NOLINT(bugprone-spuriously-wake-up-functions): the loop asks done() again
        }
    }
    // Lowered only when this call raised them; a transfer never stopped leaves its flags alone.
    if (raised) {
        lock.unlock();
        raise(false);
    }
}

}  // namespace tarnwick
