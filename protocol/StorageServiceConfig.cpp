/*
 * Sets the default my-folder offline expiry two hours after construction and joins scheme, host
 * and port into the authentication URL.
 */
#include "protocol/StorageServiceConfig.h"

namespace tarnwick {

StorageServiceConfig::StorageServiceConfig() : disapperTimeMyFolder(std::chrono::system_clock::now() + std::chrono::seconds(7200)) {}

std::string StorageServiceConfig::authenticationUrl() const
{
    return httpType() + "://" + loginIP + ":" + std::to_string(loginPort);
}

}  // namespace tarnwick
