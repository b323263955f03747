#include "platform/NotificationCenter.h"

#include <atomic>
#include <vector>

namespace tarnwick {

struct NotificationCenter::Observer {
    std::string name;
    std::function<void(const Notification&)> block;
    std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may still post from threads that outlive main().
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name,
                                                          std::function<void(const Notification&)> block)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->block = std::move(block);
    std::lock_guard lock(mutex_);
    const Token token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(mutex_);
    auto it = observers_.find(token);
    if (it == observers_.end())
        return;
    it->second->removed = true;
    observers_.erase(it);
}

void NotificationCenter::post(const std::string& name, Value object, Dictionary userInfo)
{
    // Observers run without the lock held, so that they may add, remove or
    // post themselves; the snapshot keeps each one alive while it runs.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, observer] : observers_) {
            if (observer->name == name)
                targets.push_back(observer);
        }
    }
    const Notification notification{name, std::move(object), std::move(userInfo)};
    for (const auto& observer : targets) {
        if (observer->removed)
            continue;
        if (observer->block)
            observer->block(notification);
    }
}

}  // namespace tarnwick
