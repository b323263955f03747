#include "http/CurrentNetworkStatus.h"

#include <atomic>
#include <chrono>
#include <ifaddrs.h>
#include <net/if.h>

namespace tarnwick {

namespace {

bool askInterfaces()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool up = false;
    for (const ifaddrs* entry = list; entry != nullptr && !up; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        up = (flags & IFF_UP) && (flags & IFF_RUNNING);
    }
    freeifaddrs(list);
    return up;
}

}  // namespace

bool CurrentNetworkStatus::reachable()
{
    // Every request asks, some twice; listing the interfaces through
    // netlink each time cost more than a small download. An answer a
    // quarter of a second old is as good for telling a missing network.
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> askedAt{0};
    static std::atomic<bool> answer{false};
    const auto now = Clock::now().time_since_epoch().count();
    const auto age = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(250)).count();
    const auto last = askedAt.load(std::memory_order_acquire);
    if (last != 0 && now - last < age)
        return answer.load(std::memory_order_relaxed);
    const bool up = askInterfaces();
    answer.store(up, std::memory_order_relaxed);
    askedAt.store(now, std::memory_order_release);
    return up;
}

}  // namespace tarnwick
