#pragma once

#include <atomic>
#include <memory>

namespace tarnwick {

// Handle to a call scheduled on the main queue; cancel() before it fires
// and it never runs. Copies share the same scheduled call.
class DelayedCall {
public:
    DelayedCall() = default;
    explicit DelayedCall(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

    void cancel() const
    {
        if (cancelled_)
            cancelled_->store(true);
    }
    bool isCancelled() const { return !cancelled_ || cancelled_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace tarnwick
