#pragma once

#include <cstdint>

namespace tarnwick {

// Size limits the service answers 413 beyond; set once from the command line.
class ServerLimits {
public:
    static int64_t maxRequestBytes();
    static int64_t maxFileBytes();
    static void set(int64_t maxRequestBytes, int64_t maxFileBytes);
};

}  // namespace tarnwick
