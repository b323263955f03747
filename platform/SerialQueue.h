#pragma once

#include "platform/LimitedQueue.h"

namespace tarnwick {

// A named queue that runs one task at a time, in order.
class SerialQueue final : public LimitedQueue {
public:
    explicit SerialQueue(std::string name) : LimitedQueue(std::move(name), 1) {}
};

}  // namespace tarnwick
