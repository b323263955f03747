#include "local/DeviceIdentifier.h"

#include "local/Digest.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace tarnwick {

std::string makeDeviceIdentifier(const std::string& prefix, const std::string& baseUUID)
{
    return makeDeviceIdentifier(prefix, baseUUID, std::chrono::system_clock::now());
}

std::string makeDeviceIdentifier(const std::string& prefix, const std::string& baseUUID, std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r alone keeps the zone it first saw; the machine's zone may
    // have changed since the process started.
    tzset();
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec);

    // The installation identifier is ASCII when we made it. One edited by
    // hand into something else is digested as its UTF-8 bytes, so the
    // identifier still depends on it instead of coming out empty.
    std::string digest = Digest::MD5DigestString(baseUUID + stamp + "TarnwickClient");
    for (char& c : digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return prefix + digest;
}

}  // namespace tarnwick
