/*
 * A clock for tests: now() returns a stored time point that starts at the epoch and moves only
 * through advance(); both take the mutex, so one thread may advance while others read.
 */
#include "platform/ManualClock.h"

namespace tarnwick {

Clock::time_point ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::advance(duration by)
{
    std::lock_guard lock(mutex_);
    now_ += by;
}

}  // namespace tarnwick
