#include "http/CurrentNetworkStatus.h"

#include "platform/RecentAnswer.h"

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
    static RecentAnswer interfaces(std::chrono::milliseconds(250));
    return interfaces.get(askInterfaces);
}

}  // namespace tarnwick
