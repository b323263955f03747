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
// per address means one guesser cannot shut the recipient out. Guessers on
// many addresses are stopped by a second count, of every wrong password for
// the link: past a larger share within an hour nobody's password for it is
// checked for an hour, the recipient's included. That lockout is the price
// of a guess that would otherwise go on; a single address, held to five
// tries a quarter of an hour, cannot cause it alone.
class LinkGuard {
public:
    static constexpr int kMaxFailures = 5;
    static constexpr int64_t kWindowSeconds = 15 * 60;
    static constexpr int64_t kLockSeconds = 15 * 60;
    static constexpr int kMaxLinkFailures = 25;
    static constexpr int64_t kLinkWindowSeconds = 60 * 60;
    static constexpr int64_t kLinkLockSeconds = 60 * 60;

    // Seconds the address must still wait before trying the link; 0: go on.
    int64_t waitSeconds(const std::string& link, const std::string& address);
    void failed(const std::string& link, const std::string& address);
    void succeeded(const std::string& link, const std::string& address);

private:
    struct Tries {
        std::deque<int64_t> failures;
        int64_t lockedUntil = 0;

        int64_t waitAt(int64_t now) const { return lockedUntil > now ? lockedUntil - now : 0; }
        // Counts a failure at `now`; past `most` within `window`, locked for `lock`.
        void fail(int64_t now, int most, int64_t window, int64_t lock);
        bool stale(int64_t now, int64_t window) const;
    };
    using Key = std::pair<std::string, std::string>;

    void forgetOld(int64_t now);

    std::mutex mutex_;
    std::map<Key, Tries> tries_;
    std::map<std::string, Tries> linkTries_;
};

}  // namespace tarnwick
