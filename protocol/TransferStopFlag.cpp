/*
 * Keeps one process-wide stop flag plus a per-thread pointer to a transfer's own flag; queries
 * look at both, and Scope binds the pointer for its lifetime, restoring the earlier binding so
 * scopes nest.
 */
#include "protocol/TransferStopFlag.h"

namespace tarnwick {

namespace {
thread_local std::atomic<bool>* boundFlag = nullptr;
}  // namespace

std::atomic<bool> TransferStopFlag::flag_{false};

void TransferStopFlag::set()
{
    flag_.store(true);
}
void TransferStopFlag::clear()
{
    flag_.store(false);
}
bool TransferStopFlag::isSet()
{
    return isSet(boundFlag);
}
std::atomic<bool>* TransferStopFlag::own()
{
    return boundFlag;
}

bool TransferStopFlag::isSet(const std::atomic<bool>* own)
{
    return flag_.load() || (own && own->load());
}

bool TransferStopFlag::take()
{
    // Both exchanges run before the results are combined, so both flags end up clear even when the
    // shared one was set.
    const bool shared = flag_.exchange(false);
    const bool mine = boundFlag && boundFlag->exchange(false);
    return shared || mine;
}

TransferStopFlag::Scope::Scope(std::atomic<bool>* own) : previous_(boundFlag)
{
    boundFlag = own;
}

TransferStopFlag::Scope::~Scope()
{
    boundFlag = previous_;
}

}  // namespace tarnwick
