/*
 * Caches a yes/no answer with a steady-clock timestamp held in atomics; askedAt_ of zero means the
 * question was never asked.
 */
#include "platform/RecentAnswer.h"

namespace tarnwick {

bool RecentAnswer::get(const std::function<bool()>& ask)
{
    const auto now = Clock::now().time_since_epoch().count();
    const auto last = askedAt_.load(std::memory_order_acquire);
    if (last != 0 && now - last < maxAge_)
        return answer_.load(std::memory_order_relaxed);
    const bool fresh = ask();
    answer_.store(fresh, std::memory_order_relaxed);
    // Stored with release after answer_, so a reader whose acquire load sees this time also sees
    // its answer.
    askedAt_.store(now, std::memory_order_release);
    return fresh;
}

}  // namespace tarnwick
