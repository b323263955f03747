/*
 * Counts wrong passwords twice under one mutex: per link and address in tries_, and per link in
 * linkTries_. waitSeconds answers the longer of the two locks, failed adds to both, and succeeded
 * clears only the pair's count, so the link-wide count keeps its failures. Once either map reaches
 * kRemembered entries, failed first sweeps out entries that are neither locked nor hold a failure
 * within their window.
 */
#include "server/LinkGuard.h"

#include "server/ServerText.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Beyond this many remembered pairs (or links), those that no longer matter
// are dropped.
const size_t kRemembered = 10000;

}  // namespace

void LinkGuard::Tries::fail(int64_t now, int most, int64_t window, int64_t lock)
{
    failures.push_back(now);
    // Failures at or before now - window fall out; with a 900-second window, a failure at 0 is
    // dropped by a new one at 900.
    while (!failures.empty() && failures.front() <= now - window)
        failures.pop_front();
    if (static_cast<int>(failures.size()) < most)
        return;
    // With most 5 and lock 900, failures at 0, 100, 200, 300 and 400 lock until 1300, and the
    // count starts over from nothing.
    lockedUntil = now + lock;
    failures.clear();
}

bool LinkGuard::Tries::stale(int64_t now, int64_t window) const
{
    return lockedUntil <= now && (failures.empty() || failures.back() <= now - window);
}

int64_t LinkGuard::waitSeconds(const std::string& link, const std::string& address)
{
    std::lock_guard lock(mutex_);
    int64_t now = ServerText::nowSeconds();
    int64_t wait = 0;
    if (auto it = tries_.find({link, address}); it != tries_.end())
        wait = it->second.waitAt(now);
    if (auto it = linkTries_.find(link); it != linkTries_.end())
        wait = std::max(wait, it->second.waitAt(now));
    return wait;
}

void LinkGuard::failed(const std::string& link, const std::string& address)
{
    std::lock_guard lock(mutex_);
    int64_t now = ServerText::nowSeconds();
    if (tries_.size() >= kRemembered || linkTries_.size() >= kRemembered)
        forgetOld(now);
    tries_[{link, address}].fail(now, kMaxFailures, kWindowSeconds, kLockSeconds);
    linkTries_[link].fail(now, kMaxLinkFailures, kLinkWindowSeconds, kLinkLockSeconds);
}

void LinkGuard::succeeded(const std::string& link, const std::string& address)
{
    std::lock_guard lock(mutex_);
    tries_.erase({link, address});
}

void LinkGuard::forgetOld(int64_t now)
{
    std::erase_if(tries_, [now](const auto& entry) { return entry.second.stale(now, kWindowSeconds); });
    std::erase_if(linkTries_, [now](const auto& entry) { return entry.second.stale(now, kLinkWindowSeconds); });
}

}  // namespace tarnwick
