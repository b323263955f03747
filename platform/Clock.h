#pragma once

#include <chrono>
#include <memory>
#include <mutex>

namespace tarnwick {

// Time source for delayed calls on the main queue. Tests swap in a
// ManualClock so that a ten-minute logout delay runs in microseconds.
class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;

    static std::shared_ptr<Clock> steady();
};

}  // namespace tarnwick
