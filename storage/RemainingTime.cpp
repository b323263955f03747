/*
 * Turns command sizes and progress into a done fraction, and turns a rolling history of timed
 * fractions into a percentage and remaining-time label. update() adds samples at least a second
 * apart to the shared history, and label() extrapolates from its oldest and newest samples.
 */
#include "storage/RemainingTime.h"

#include "platform/Localization.h"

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
        // Any non-zero result, a failed or stopped one included, counts the command's whole size
        // as done.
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
        // A zero fraction clears the samples, so the next transfer's rate starts from nothing.
        history_.clear();
    } else {
        if (history_.empty() || now - history_.back().time >= std::chrono::seconds(1))
            history_.push_back({now, fraction});
        // This keeps at most ten samples, spanning at least nine seconds: the eleventh sample
        // pushes out the oldest.
        if (history_.size() == 11)
            history_.pop_front();
    }
    // With fewer than two samples there is no rate yet, so only the percentage shows; for example,
    // 0.25 gives "25.0%".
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
    auto two = [](unsigned value) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02u", value);
        return std::string(digits);
    };
    std::string time;
    // When there has been no gain over the window, each field shows its largest two-digit value.
    if (gained == 0) {
        time = Localization::format("custom_time_hours_minutes_seconds", {"99", "59", "59"});
    } else {
        // A fraction that went back (a restarted transfer) would give a negative
        // time; converting that, or an absurd one, to whole numbers is undefined.
        const double remaining = std::clamp(elapsedSeconds * (1 - fraction) / gained, 0.0, 3600.0 * 1e6);
        // For example, 20 s elapsed at fraction 0.6 with 0.2 gained gives 20 × 0.4 / 0.2 = 40 s,
        // which is shown as seconds only.
        const auto hours = static_cast<unsigned>(remaining / 3600);
        const double rest = remaining - 3600.0 * hours;
        const auto minutes = static_cast<unsigned>(rest / 60);
        const auto seconds = static_cast<unsigned>(rest - 60.0 * minutes);
        if (hours != 0)
            time = Localization::format("custom_time_hours_minutes_seconds", {two(hours), two(minutes), two(seconds)});
        else if (minutes != 0)
            time = Localization::format("custom_time_minutes_seconds", {two(minutes), two(seconds)});
        else
            time = Localization::format("custom_time_seconds", {two(seconds)});
    }
    char percent[32];
    std::snprintf(percent, sizeof percent, "%3.1f%%", 100 * fraction);
    return std::string(percent) + "  " + Localization::format("custom_time_left", {time});
}

}  // namespace tarnwick
