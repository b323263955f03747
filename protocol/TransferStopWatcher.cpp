#include "protocol/TransferStopWatcher.h"

#include "http/ASIHTTPRequest.h"
#include "protocol/TransferStopFlag.h"

namespace tarnwick {

struct TransferStopWatcher::Watch {
    std::shared_ptr<ASIHTTPRequest> request;
    // The own stop of the transfer whose thread started the exchange.
    const std::atomic<bool>* own = nullptr;
    bool stopped = false;
};

TransferStopWatcher& TransferStopWatcher::shared()
{
    // Never destroyed: its thread may still wait when the process ends.
    static auto* watcher = new TransferStopWatcher;
    return *watcher;
}

TransferStopWatcher::Token TransferStopWatcher::watch(const std::shared_ptr<ASIHTTPRequest>& request)
{
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Watch>();
    entry->request = request;
    entry->own = TransferStopFlag::own();
    watched_.push_front(entry);
    if (!started_) {
        started_ = true;
        std::thread([this] { run(); }).detach();
    }
    // While exchanges follow one another the watcher keeps looking every
    // slice anyway; only one that went to sleep needs waking.
    if (sleeping_)
        changed_.notify_one();
    return watched_.begin();
}

bool TransferStopWatcher::unwatch(Token token)
{
    std::lock_guard lock(mutex_);
    const bool stopped = (*token)->stopped;
    watched_.erase(token);
    return stopped;
}

void TransferStopWatcher::run()
{
    std::unique_lock lock(mutex_);
    auto idleSince = std::chrono::steady_clock::now();
    for (;;) {
        if (watched_.empty() && std::chrono::steady_clock::now() - idleSince > std::chrono::seconds(1)) {
            sleeping_ = true;
            changed_.wait(lock, [this] { return !watched_.empty(); });
            sleeping_ = false;
        }
        changed_.wait_for(lock, slice);
        if (!watched_.empty())
            idleSince = std::chrono::steady_clock::now();
        for (auto& entry : watched_) {
            if (!entry->stopped && TransferStopFlag::isSet(entry->own)) {
                entry->stopped = true;
                entry->request->cancel();
            }
        }
    }
}

}  // namespace tarnwick
