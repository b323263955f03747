#include "http/CurrentNetworkStatus.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace tarnwick {

bool CurrentNetworkStatus::reachable()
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

}  // namespace tarnwick
