#pragma once

#include <chrono>
#include <string>

namespace tarnwick {

// The identifier this installation shows the service: `prefix` followed by
// the upper-case MD5 of the installation identifier, the local time to the
// second (yyyyMMddHHmmss, the machine's time zone) and "TarnwickClient".
// Two made within the same second are equal; otherwise they differ.
std::string makeDeviceIdentifier(const std::string& prefix, const std::string& baseUUID);
std::string makeDeviceIdentifier(const std::string& prefix, const std::string& baseUUID, std::chrono::system_clock::time_point now);

}  // namespace tarnwick
