/*
 * Hands out one steady-clock `Clock`, made on the first call and shared by every caller after it.
 */
#include "platform/Clock.h"

namespace tarnwick {
namespace {

class SteadyClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::shared_ptr<Clock> Clock::steady()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

}  // namespace tarnwick
