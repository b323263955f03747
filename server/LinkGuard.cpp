#include "server/LinkGuard.h"

#include "server/ServerText.h"

namespace tarnwick {

namespace {

// Beyond this many remembered pairs, those that no longer matter are dropped.
const size_t kRememberedPairs = 10000;

}  // namespace

int64_t LinkGuard::waitSeconds(const std::string& link, const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = tries_.find({link, address});
    if (it == tries_.end()) return 0;
    int64_t now = ServerText::nowSeconds();
    return it->second.lockedUntil > now ? it->second.lockedUntil - now : 0;
}

void LinkGuard::failed(const std::string& link, const std::string& address) {
    std::lock_guard lock(mutex_);
    int64_t now = ServerText::nowSeconds();
    if (tries_.size() >= kRememberedPairs) forgetOld(now);
    Tries& t = tries_[{link, address}];
    t.failures.push_back(now);
    while (!t.failures.empty() && t.failures.front() <= now - kWindowSeconds) t.failures.pop_front();
    if (static_cast<int>(t.failures.size()) < kMaxFailures) return;
    t.lockedUntil = now + kLockSeconds;
    t.failures.clear();
}

void LinkGuard::succeeded(const std::string& link, const std::string& address) {
    std::lock_guard lock(mutex_);
    tries_.erase({link, address});
}

void LinkGuard::forgetOld(int64_t now) {
    for (auto it = tries_.begin(); it != tries_.end();) {
        const Tries& t = it->second;
        bool stale = t.lockedUntil <= now && (t.failures.empty() || t.failures.back() <= now - kWindowSeconds);
        it = stale ? tries_.erase(it) : std::next(it);
    }
}

}  // namespace tarnwick
