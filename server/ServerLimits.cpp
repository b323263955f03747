/*
 * Holds the two size limits as process-wide atomics: 64 MiB a request and 16 GiB a file until set
 * replaces both.
 */
#include "server/ServerLimits.h"

#include <atomic>

namespace tarnwick {

namespace {

std::atomic<int64_t> requestLimit{int64_t(64) << 20};
std::atomic<int64_t> fileLimit{int64_t(16) << 30};

}  // namespace

int64_t ServerLimits::maxRequestBytes()
{
    return requestLimit;
}
int64_t ServerLimits::maxFileBytes()
{
    return fileLimit;
}

void ServerLimits::set(int64_t maxRequestBytes, int64_t maxFileBytes)
{
    requestLimit = maxRequestBytes;
    fileLimit = maxFileBytes;
}

}  // namespace tarnwick
