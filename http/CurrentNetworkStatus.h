#pragma once

namespace tarnwick {

// Whether the machine has any network at all, so that a command can fail at
// once instead of waiting for a time-out. The answer is at most a quarter of
// a second old.
class CurrentNetworkStatus {
public:
    // True when some interface is up and running. Loopback counts: the
    // reference service on this machine is reachable without any other network.
    static bool reachable();
};

}  // namespace tarnwick
