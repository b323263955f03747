#pragma once

#include "platform/Notification.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarnwick {

// The process-wide notification centre. Posting is synchronous: every
// observer of the name runs on the posting thread before post() returns, in
// the order the observers were added. Observers may be added and removed from
// any thread, also from inside an observer while a post is under way.
class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    using Token = std::uint64_t;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    Token addObserver(const std::string& name, std::function<void(const Notification&)> block);
    // After this returns the observer is not called by any post that starts
    // later, nor by a post under way that has not reached it yet. A call
    // already running on another thread finishes.
    void removeObserver(Token token);
    void post(const std::string& name, Value object = {}, Dictionary userInfo = {});

private:
    struct Observer;

    std::mutex mutex_;
    Token nextToken_ = 1;
    // By name, then in the order added: every reply posts a few policies,
    // and each post looks only at the observers of its own name.
    std::map<std::string, std::map<Token, std::shared_ptr<Observer>>, std::less<>> observers_;
    std::map<Token, std::string> names_;
};

}  // namespace tarnwick
