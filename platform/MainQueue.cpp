/*
 * The main queue's state and its two ways of being turned: drain() runs queued tasks first and
 * then due timers, one at a time under mutex_, and returns when neither is ready; run() and
 * runUntil() repeat drain() and sleep on changed_ in between. Every path that adds work calls
 * wake(), which both signals changed_ and calls the outside wake handler. Timer due times come
 * from the replaceable clock_, while runUntil's deadline uses real steady time.
 */
#include "platform/MainQueue.h"

#include "platform/SystemLog.h"

#include <exception>

namespace tarnwick {
namespace {

// Captured while static objects are built, which happens on the first thread.
const std::thread::id firstThread = std::this_thread::get_id();

void runGuarded(const Task& task)
{
    try {
        task();
    } catch (const std::exception& e) {
        SystemLog::error("%s", e.what());
    } catch (...) {
        SystemLog::error("%s", "unknown exception on the main queue");
    }
}

}  // namespace

MainQueue::MainQueue() : clock_(Clock::steady()), mainThread_(firstThread) {}

MainQueue& MainQueue::shared()
{
    static auto* queue = new MainQueue();
    return *queue;
}

void MainQueue::bindCurrentThread()
{
    std::lock_guard lock(mutex_);
    mainThread_ = std::this_thread::get_id();
}

bool MainQueue::isMainThread() const
{
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == mainThread_;
}

void MainQueue::async(Task task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void MainQueue::sync(Task task)
{
    // Run at once on the main thread, since waiting for the main queue from inside it would never
    // finish.
    if (isMainThread()) {
        task();
        return;
    }
    Queue::sync(std::move(task));
}

DelayedCall MainQueue::after(std::chrono::duration<double> delay, Task task)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        const auto due = clock_->now() + std::chrono::duration_cast<Clock::duration>(delay);
        timers_.emplace(due, Timer{std::move(task), cancelled});
    }
    wake();
    return DelayedCall(cancelled);
}

void MainQueue::wake()
{
    // The handler is copied under the lock and called without it, so the handler runs with mutex_
    // released.
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = wakeHandler_;
    }
    changed_.notify_all();
    if (handler)
        handler();
}

void MainQueue::drain()
{
    for (;;) {
        Task next;
        {
            std::lock_guard lock(mutex_);
            if (!tasks_.empty()) {
                next = std::move(tasks_.front());
                tasks_.pop_front();
            } else if (!timers_.empty() && timers_.begin()->first <= clock_->now()) {
                auto timer = std::move(timers_.begin()->second);
                timers_.erase(timers_.begin());
                // Marks the timer fired, so a later cancel() has no effect; a timer already
                // cancelled is dropped here without running.
                if (timer.cancelled->exchange(true))
                    continue;
                next = std::move(timer.task);
            } else {
                return;
            }
        }
        // One item per loop, so tasks queued by a running task are run in the same drain().
        runGuarded(next);
    }
}

std::chrono::steady_clock::duration MainQueue::nextTimerIn() const
{
    // Callers hold mutex_. With no timer pending this is one hour, which only limits how long a
    // sleep lasts.
    if (timers_.empty())
        return std::chrono::hours(1);
    const auto left = timers_.begin()->first - clock_->now();
    return left < Clock::duration::zero() ? Clock::duration::zero() : left;
}

void MainQueue::run()
{
    {
        std::lock_guard lock(mutex_);
        // A quit() issued before this run() started is discarded.
        quit_ = false;
    }
    for (;;) {
        drain();
        std::unique_lock lock(mutex_);
        if (quit_)
            return;
        if (!tasks_.empty())
            continue;
        // Wakes early on quit() or new tasks, otherwise when the next timer falls due.
        changed_.wait_for(lock, nextTimerIn(), [this] { return quit_ || !tasks_.empty(); });
    }
}

void MainQueue::quit()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake();
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::duration<double> timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    for (;;) {
        drain();
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Conditions may change on other threads without queuing anything,
        // so look again at least every 10 ms.
        std::unique_lock lock(mutex_);
        // Example: a timer 50 ms away and 2 s to the deadline give a 10 ms wait.
        auto wait = std::min<Clock::duration>({nextTimerIn(), deadline - now, std::chrono::milliseconds(10)});
        changed_.wait_for(lock, wait, [this] { return !tasks_.empty(); });
    }
}

void MainQueue::runFor(std::chrono::duration<double> time)
{
    // The condition never holds, so this always turns the queue for the whole time.
    runUntil([] { return false; }, time);
}

void MainQueue::setClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(mutex_);
    clock_ = clock ? std::move(clock) : Clock::steady();
}

std::shared_ptr<Clock> MainQueue::clock() const
{
    std::lock_guard lock(mutex_);
    return clock_;
}

void MainQueue::setWakeHandler(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wakeHandler_ = std::move(wake);
}

}  // namespace tarnwick
