#pragma once

#include <atomic>
#include <functional>

namespace tarnwick {

class StorageServiceAdaptor;

// The tries left to one transfer that fails for passing reasons (a dropped
// connection, a time-out, a server error), and the growing pauses between
// them: 1, 2, 4 seconds. Each connection of a transfer has its own.
class TransferRetry {
public:
    explicit TransferRetry(int retries);

    // After a failed exchange with `result`: true when it failed for a
    // passing reason and a try was left, after the pause. False at once for
    // anything the user must see, and when the stop button ended the pause
    // (then stopped() is true).
    bool again(int result, const StorageServiceAdaptor& storage);
    // After the service refused the closing piece of a file whose bytes it
    // says it holds: it may still be taking another copy of that request.
    // True when a try was left, after the pause.
    bool againWhileBusy();
    bool stopped() const { return stopped_.load(); }

    // Scales the pauses (1.0 = seconds) so tests need not wait.
    static void setPauseUnit(double seconds);
    // Told of each pause before a new try: its length in seconds and the
    // result that failed (19 server error, 20 time-out, 2 a broken exchange,
    // 0 a busy service). Called on the transfer's worker thread.
    using Listener = std::function<void(int seconds, int result)>;
    static void setListener(Listener listener);

private:
    bool take(int result);
    bool pause(int seconds);

    std::atomic<int> left_;
    std::atomic<int> used_{0};
    std::atomic<bool> stopped_{false};
    static std::atomic<double> pauseUnit_;
};

}  // namespace tarnwick
