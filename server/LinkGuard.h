#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace tarnwick {

// Slows down guessing of web-link passwords. Wrong passwords are counted for
// each link and client address; after a few within a window that address
// may not try the link for a while, even with the right password. Counting
// per address means one guesser cannot shut the recipient out.
class LinkGuard {
public:
    static constexpr int kMaxFailures = 5;
    static constexpr int64_t kWindowSeconds = 15 * 60;
    static constexpr int64_t kLockSeconds = 15 * 60;

    // Seconds the address must still wait before trying the link; 0: go on.
    int64_t waitSeconds(const std::string& link, const std::string& address);
    void failed(const std::string& link, const std::string& address);
    void succeeded(const std::string& link, const std::string& address);

private:
    struct Tries {
        std::deque<int64_t> failures;
        int64_t lockedUntil = 0;
    };
    using Key = std::pair<std::string, std::string>;

    void forgetOld(int64_t now);

    std::mutex mutex_;
    std::map<Key, Tries> tries_;
};

}  // namespace tarnwick
