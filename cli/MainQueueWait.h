#pragma once

#include "platform/MainQueue.h"

#include <chrono>
#include <functional>
#include <optional>

namespace tarnwick {

// Starts an asynchronous storage operation and turns the main queue until
// its completion ran there, so the command line can work step by step.
class MainQueueWait {
public:
    using Done = std::function<void(int)>;

    // The completion's result; -1 when none came.
    static int forResult(const std::function<void(Done)>& start);

    // The same for completions that hand over a value as well.
    template <typename T>
    static int forResult(const std::function<void(std::function<void(int, T)>)>& start, T& value)
    {
        return forResult([&](Done done) { start([&value, done](int code, T received) { value = std::move(received), done(code); }); });
    }
};

}  // namespace tarnwick
