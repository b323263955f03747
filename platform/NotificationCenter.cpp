/*
 * Observers kept by name and then by token. addObserver() hands out increasing tokens, which sets
 * their call order; removeObserver() finds an observer's name through names_ and marks it removed;
 * post() copies one name's observers under the lock and calls them after it is released.
 */
#include "platform/NotificationCenter.h"

#include <atomic>
#include <vector>

namespace tarnwick {

struct NotificationCenter::Observer {
    std::function<void(const Notification&)> block;
    // Set under the lock by removeObserver() and read without it by a post already under way, so
    // that post skips an observer removed before its turn.
    std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may still post from threads that outlive main().
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, std::function<void(const Notification&)> block)
{
    auto observer = std::make_shared<Observer>();
    observer->block = std::move(block);
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so a token is never handed out twice in the process and its
    // order in the map is the order observers were added.
    const Token token = nextToken_++;
    observers_[name].emplace(token, std::move(observer));
    names_.emplace(token, name);
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(mutex_);
    auto named = names_.find(token);
    if (named == names_.end())
        return;
    auto group = observers_.find(named->second);
    // A token is removed from names_ at once, so removing it a second time returns early above.
    names_.erase(named);
    if (group == observers_.end())
        return;
    auto it = group->second.find(token);
    if (it != group->second.end()) {
        it->second->removed = true;
        group->second.erase(it);
    }
    // An empty group is dropped so post() returns early for a name nobody observes.
    if (group->second.empty())
        observers_.erase(group);
}

void NotificationCenter::post(const std::string& name, Value object, Dictionary userInfo)
{
    // Observers run without the lock held, so that they may add, remove or
    // post themselves; the snapshot keeps each one alive while it runs.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        auto group = observers_.find(name);
        if (group == observers_.end())
            return;
        targets.reserve(group->second.size());
        for (const auto& [token, observer] : group->second)
            targets.push_back(observer);
    }
    const Notification notification{name, std::move(object), std::move(userInfo)};
    for (const auto& observer : targets) {
        // Checked again here because an earlier observer in this same post may have removed this
        // one.
        if (observer->removed)
            continue;
        if (observer->block)
            observer->block(notification);
    }
}

}  // namespace tarnwick
