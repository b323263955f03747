#pragma once

#include "engine/CloudServiceCommand.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// The progress label of a transfer: the percentage and, once two samples a
// second apart exist, the remaining time extrapolated from the rate over the
// last ten or so seconds. The history outlives a transfer: every progress
// display of the process (window and command line) shares one.
class RemainingTime {
public:
    using Clock = std::chrono::steady_clock;
    using Command = std::shared_ptr<CloudServiceCommand>;

    // The one history of the process; used on the main thread only.
    static RemainingTime& shared();
    // Done over total of the commands' sizes; a finished command counts whole.
    static double fraction(const std::vector<Command>& commands);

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
