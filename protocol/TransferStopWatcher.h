#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwick {

class ASIHTTPRequest;

// Cancels the exchanges that worker threads run themselves once the stop
// button's flag, or the own flag of the exchange's transfer, is raised. One thread watches all of them, so an exchange
// needs no thread of its own just to be stoppable.
class TransferStopWatcher {
public:
    struct Watch;
    using Token = std::list<std::shared_ptr<Watch>>::iterator;

    static TransferStopWatcher& shared();

    // The flag is looked at every `slice` while anything is watched.
    Token watch(const std::shared_ptr<ASIHTTPRequest>& request);
    // Ends the watch; true when the request was cancelled for the flag.
    bool unwatch(Token token);

    static constexpr std::chrono::milliseconds slice{50};

private:
    TransferStopWatcher() = default;
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<std::shared_ptr<Watch>> watched_;
    bool started_ = false;
    // The watcher waits without a time limit after a second with nothing watched.
    bool sleeping_ = false;
};

}  // namespace tarnwick
