/*
 * Sends log lines to standard error or to syslog. The sink is chosen once from TARNWICK_LOG. For
 * syslog, whether /dev/log exists is checked again once the cached answer is five seconds old.
 * info skips formatting when nothing would receive the line.
 */
#include "platform/SystemLog.h"

#include "platform/RecentAnswer.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>
#include <vector>

namespace tarnwick {
namespace {

bool toStandardError()
{
    // Read from the environment once, on the first call; later changes to TARNWICK_LOG are not
    // seen.
    static const bool yes = [] {
        const char* sink = std::getenv("TARNWICK_LOG");
        return sink != nullptr && std::strcmp(sink, "stderr") == 0;
    }();
    return yes;
}

std::string formatted(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // This first pass, with a null buffer, only measures the length. It needs its own va_list
    // copy, because vsnprintf consumes the arguments it walks.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format that yields nothing, or a negative encoding-error result, gives an empty string.
    if (length <= 0)
        return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

bool SystemLog::enabled()
{
    if (toStandardError())
        return true;
    // Without a log daemon every line costs a failed connect and is lost.
    // Looked at again now and then, as the daemon may start later.
    static RecentAnswer daemon(std::chrono::seconds(5));
    return daemon.get([] {
        struct stat info {};
        return ::stat("/dev/log", &info) == 0;
    });
}

void SystemLog::write(int priority, const std::string& text)
{
    if (!enabled())
        return;
    if (toStandardError()) {
        // Serializes writers so that lines from different threads do not interleave on stderr.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
        return;
    }
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("tarnwick", LOG_PID, LOG_USER); });
    syslog(priority, "%s", text.c_str());
}

void SystemLog::info(const char* format, ...)
{
    if (!enabled())
        return;
    va_list args;
    va_start(args, format);
    write(LOG_INFO, formatted(format, args));
    va_end(args);
}

void SystemLog::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write(LOG_ERR, formatted(format, args));
    va_end(args);
}

}  // namespace tarnwick
