#pragma once

#include <atomic>

namespace tarnwick {

// The stop button's flag, shared by every running transfer. The first
// waiting operation that sees it takes it (clears it) and ends with result 4.
class TransferStopFlag {
public:
    static void set();
    static void clear();
    static bool isSet();
    // True when the flag was set; it is clear afterwards.
    static bool take();

private:
    static std::atomic<bool> flag_;
};

}  // namespace tarnwick
