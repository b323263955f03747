#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tarnwick {

// HTTP dates. English day and month names and GMT whatever the process's
// locale and time zone; safe to call from any number of threads at once.
class NSDateRFC1123 {
public:
    // "Sun, 06 Nov 1994 08:49:37 GMT"; fractions of a second are dropped.
    static std::string rfc1123String(std::chrono::system_clock::time_point time);
    // Reads the RFC 1123 layout, the RFC 850 layout ("Sunday, 06-Nov-94
    // 08:49:37 GMT") and the asctime layout ("Sun Nov  6 08:49:37 1994", taken
    // as GMT), in that order. The whole text must match one of them.
    static std::optional<std::chrono::system_clock::time_point> dateFromRFC1123(const std::optional<std::string>& text);
};

}  // namespace tarnwick
