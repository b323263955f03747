#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace tarnwick {

// The progress label of a transfer: the percentage and, once two samples a
// second apart exist, the remaining time extrapolated from the rate over the
// last ten or so seconds. The history outlives a transfer, as in the window.
class RemainingTime {
public:
    using Clock = std::chrono::steady_clock;

    // Adds the fraction done (0 to 1) seen at `now` and returns the label.
    std::string update(double fraction, Clock::time_point now);
    // The label for the given history ends, without touching the history.
    static std::string label(double fraction, double elapsedSeconds, double gained);

private:
    struct Sample {
        Clock::time_point time;
        double progress;
    };
    std::deque<Sample> history_;
};

}  // namespace tarnwick
