/*
 * Appends one line per request to the configured file (method, target, and the range or "-"), with
 * a mutex keeping writers apart.
 */
#include "server/RequestLog.h"

#include <fstream>

namespace tarnwick {

void RequestLog::record(const std::string& method, const std::string& target, const std::string& range)
{
    if (!enabled())
        return;
    std::lock_guard lock(mutex_);
    std::ofstream out(file_, std::ios::app);
    out << method << ' ' << target << ' ' << (range.empty() ? "-" : range) << '\n';
}

}  // namespace tarnwick
