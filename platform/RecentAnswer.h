#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace tarnwick {

// A yes/no question that costs a system call or more, asked on hot paths:
// the answer is kept for a while and asked afresh once it is older. Safe
// from any thread; two threads may both ask when it expires.
class RecentAnswer {
public:
    using Clock = std::chrono::steady_clock;

    explicit RecentAnswer(Clock::duration maxAge) : maxAge_(maxAge.count()) {}
    bool get(const std::function<bool()>& ask);

private:
    const Clock::rep maxAge_;
    std::atomic<Clock::rep> askedAt_{0};
    std::atomic<bool> answer_{false};
};

}  // namespace tarnwick
