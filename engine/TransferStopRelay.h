#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tarnwick {

// Passes the stop button on to every worker of one transfer. The first
// exchange, retry pause or claim of the next piece that sees the flag takes
// it and its worker ends; the other workers, each in an exchange or a pause
// of its own, would go on as if nothing had been pressed. So while the
// transfer waits for its workers its own flags (never the shared one, which
// would stop the other transfers running beside it) are raised again every
// slice for as long as the transfer is stopping, and each worker meets it
// within a slice of the stop watcher; once they are all done `raise(false)`
// lowers them again.
class TransferStopRelay {
public:
    // Waits on the calling thread until `done()`. Both predicates are asked
    // with `mutex` held, which the caller must not hold; the workers notify
    // `settled` when one of them ends or fails. On the main thread the main
    // queue keeps turning (progress, windows) meanwhile.
    static void waitForWorkers(std::mutex& mutex, std::condition_variable& settled, const std::function<bool()>& done,
                               const std::function<bool()>& stopping, const std::function<void(bool)>& raise);

    // More often than the stop watcher looks at the flag.
    static constexpr std::chrono::milliseconds slice{20};
};

}  // namespace tarnwick
