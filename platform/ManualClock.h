#pragma once

#include "platform/Clock.h"

namespace tarnwick {

// A clock that only moves when told to; for tests of timers.
class ManualClock final : public Clock {
public:
    time_point now() const override;
    void advance(duration by);

private:
    mutable std::mutex mutex_;
    time_point now_{};
};

}  // namespace tarnwick
