#pragma once

#include "platform/Clock.h"
#include "platform/DelayedCall.h"
#include "platform/Queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwick {

// The main queue: windows, completions, alerts and timers run here, on one
// thread. The command line and the tests turn it with run()/runUntil(); the
// windowed client hands it to Qt's loop through setWakeHandler() and drain().
class MainQueue final : public Queue {
public:
    static MainQueue& shared();

    // The thread that turns the queue. By default the process's first thread.
    void bindCurrentThread();
    bool isMainThread() const;

    void async(Task task) override;
    // On the main thread the task runs at once; elsewhere the caller waits.
    void sync(Task task) override;
    DelayedCall after(std::chrono::duration<double> delay, Task task);

    // Runs what is ready (queued tasks, due timers) and returns.
    void drain();
    // Turns the queue until quit() is called.
    void run();
    void quit();
    // Turns the queue until `done` holds or the time runs out (real time).
    bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> timeout);
    void runFor(std::chrono::duration<double> time);

    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
    // Called (on any thread) whenever work is queued, so an outside loop can
    // schedule a drain(). It must not call back into the queue.
    void setWakeHandler(std::function<void()> wake);

private:
    MainQueue();
    struct Timer {
        Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    void wake();
    // Time until the next timer, or nothing when none is pending.
    std::chrono::steady_clock::duration nextTimerIn() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    std::multimap<Clock::time_point, Timer> timers_;
    std::shared_ptr<Clock> clock_;
    std::function<void()> wakeHandler_;
    std::thread::id mainThread_;
    bool quit_ = false;
};

}  // namespace tarnwick
