#include "server/ClientWaits.h"

#include "server/ListenerStream.h"

#include <algorithm>

namespace tarnwick {

ClientWaits::Wait::Wait(ClientWaits* waits, ListenerStream* stream, std::chrono::steady_clock::time_point since) : waits_(waits), stream_(stream)
{
    if (waits_)
        waits_->begin(stream_, since);
}

ClientWaits::Wait::~Wait()
{
    if (waits_)
        waits_->end(stream_);
}

void ClientWaits::begin(ListenerStream* stream, std::chrono::steady_clock::time_point since)
{
    std::lock_guard lock(mutex_);
    waiting_[stream] = since;
    while (waiting_.size() > most_) {
        auto oldest = std::min_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        // Its thread leaves the wait at once and ends the connection (this
        // one's own, when it is the oldest); it is out of the count from now.
        oldest->first->abort();
        waiting_.erase(oldest);
    }
}

void ClientWaits::end(ListenerStream* stream)
{
    std::lock_guard lock(mutex_);
    waiting_.erase(stream);
}

}  // namespace tarnwick
