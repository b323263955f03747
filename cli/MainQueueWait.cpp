#include "cli/MainQueueWait.h"

namespace tarnwick {

int MainQueueWait::forResult(const std::function<void(Done)>& start)
{
    auto result = std::make_shared<std::optional<int>>();
    start([result](int code) { *result = code; });
    MainQueue::shared().runUntil([&] { return result->has_value(); }, std::chrono::hours(24 * 365));
    // Alerts shown just before the completion are still queued.
    MainQueue::shared().drain();
    return result->value_or(-1);
}

}  // namespace tarnwick
