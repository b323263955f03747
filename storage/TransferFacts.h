#pragma once

#include "engine/CloudServiceCommand.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// What a transfer's display says beside its bar: the file under way, its
// place in the count, the bytes done of the total and the speed.
class TransferFacts {
public:
    using Command = std::shared_ptr<CloudServiceCommand>;

    // `fraction` is the done share the bar shows (RemainingTime::fraction).
    static TransferFacts of(const std::vector<Command>& commands, double fraction);

    // "3 of 40  ·  1.2 MB of 5.0 MB  ·  300 KB/s" in the user's language;
    // the speed only once a second has passed.
    std::string line(double secondsSinceStart) const;
    // The share really written: a command that ended without success counts
    // for what it moved, not whole.
    static double doneShare(const std::vector<Command>& commands);

    std::string name;  // the file under way; empty when not known
    std::size_t current = 0;
    std::size_t count = 0;
    std::int64_t done = 0;
    std::int64_t total = 0;
};

}  // namespace tarnwick
