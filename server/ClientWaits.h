#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>

namespace tarnwick {

class ListenerStream;

// The connections whose threads are waiting for bytes from their client.
// Each connection holds a thread, so clients that send slowly, or not at
// all, could take every thread and leave new clients queued for good. Only
// so many may wait at once: one more cuts the connection whose request (or
// idle spell) began longest ago, so the listener's remaining threads stay
// free for clients that send what they have.
class ClientWaits {
public:
    explicit ClientWaits(size_t most) : most_(most) {}

    // A stream waiting for its client for the guard's lifetime.
    class Wait {
    public:
        Wait(ClientWaits* waits, ListenerStream* stream, std::chrono::steady_clock::time_point since);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

    private:
        ClientWaits* waits_;
        ListenerStream* stream_;
    };

private:
    void begin(ListenerStream* stream, std::chrono::steady_clock::time_point since);
    void end(ListenerStream* stream);

    const size_t most_;
    std::mutex mutex_;
    std::map<ListenerStream*, std::chrono::steady_clock::time_point> waiting_;
};

}  // namespace tarnwick
