#include "storage/RemainingTime.h"

#include <algorithm>
#include <cstdio>

namespace tarnwick {

RemainingTime& RemainingTime::shared()
{
    static RemainingTime history;
    return history;
}

double RemainingTime::fraction(const std::vector<Command>& commands)
{
    // Single precision, as the window has always summed them.
    float total = 0;
    float done = 0;
    for (const auto& command : commands) {
        const auto size = static_cast<float>(command->totleFileSize.load());
        total += size;
        const float progress = command->progress.load();
        if (command->commandRes.load() != 0)
            done += size;
        else if (progress > 0 && progress <= 1)
            done += progress * size;
    }
    return total == 0 ? 0.0 : static_cast<double>(done / total);
}

std::string RemainingTime::update(double fraction, Clock::time_point now)
{
    if (fraction == 0) {
        history_.clear();
    } else {
        if (history_.empty() || now - history_.back().time >= std::chrono::seconds(1))
            history_.push_back({now, fraction});
        if (history_.size() == 11)
            history_.pop_front();
    }
    if (history_.size() < 2) {
        char text[32];
        std::snprintf(text, sizeof text, "%3.1f%%", 100 * fraction);
        return text;
    }
    const double elapsed = std::chrono::duration<double>(history_.back().time - history_.front().time).count();
    return label(fraction, elapsed, history_.back().progress - history_.front().progress);
}

std::string RemainingTime::label(double fraction, double elapsedSeconds, double gained)
{
    char text[96];
    if (gained == 0) {
        std::snprintf(text, sizeof text, "%3.1f%%  残り時間 99時間59分59秒", 100 * fraction);
        return text;
    }
    // A fraction that went back (a restarted transfer) would give a negative
    // time; converting that, or an absurd one, to whole numbers is undefined.
    const double remaining = std::clamp(elapsedSeconds * (1 - fraction) / gained, 0.0, 3600.0 * 1e6);
    const auto hours = static_cast<unsigned>(remaining / 3600);
    const double rest = remaining - 3600.0 * hours;
    const auto minutes = static_cast<unsigned>(rest / 60);
    const auto seconds = static_cast<unsigned>(rest - 60.0 * minutes);
    char time[64];
    if (hours != 0)
        std::snprintf(time, sizeof time, "%02u時間%02u分%02u秒", hours, minutes, seconds);
    else if (minutes != 0)
        std::snprintf(time, sizeof time, "%02u分%02u秒", minutes, seconds);
    else
        std::snprintf(time, sizeof time, "%02u秒", seconds);
    std::snprintf(text, sizeof text, "%3.1f%%  残り時間 %s", 100 * fraction, time);
    return text;
}

}  // namespace tarnwick
