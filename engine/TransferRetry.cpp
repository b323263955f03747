/*
 * Counts the tries left to one transfer and sleeps a doubling pause before each new try, polling
 * the stop flag while it waits. The pause unit and the listener are process-wide, shared by every
 * TransferRetry, and the listener sits behind a mutex because workers on several threads call it.
 */
#include "engine/TransferRetry.h"

#include "protocol/StorageServiceAdaptor.h"
#include "protocol/TransferStopFlag.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace tarnwick {

std::atomic<double> TransferRetry::pauseUnit_{1.0};

namespace {

std::mutex listenerMutex;
TransferRetry::Listener listener;

}  // namespace

void TransferRetry::setListener(Listener given)
{
    std::lock_guard lock(listenerMutex);
    listener = std::move(given);
}

TransferRetry::TransferRetry(int retries) : left_(std::max(0, retries)) {}

void TransferRetry::setPauseUnit(double seconds)
{
    pauseUnit_.store(seconds);
}

bool TransferRetry::again(int result, const StorageServiceAdaptor& storage)
{
    // 2 stands for many failures; only those of the exchange itself pass.
    const bool passing = result == 19 || result == 20 || (result == 2 && storage.lastFailureWasPassing());
    return passing && take(result);
}

bool TransferRetry::againWhileBusy()
{
    return take(0);
}

bool TransferRetry::take(int result)
{
    if (stopped_.load())
        return false;
    // fetch_sub returns the count before the decrement, so a transfer with none left drives it
    // below zero; it is set back to 0 and every later call fails at once.
    if (left_.fetch_sub(1) <= 0) {
        left_.store(0);
        return false;
    }
    const int round = used_.fetch_add(1);
    // Round 0 waits 1 s, round 3 waits 8 s, and from round 10 on every pause is 1024 s, so the
    // shift never overflows.
    const int seconds = 1 << std::min(round, 10);
    {
        std::lock_guard lock(listenerMutex);
        // The listener runs with the lock held, so a setListener call waits until a running
        // listener returns.
        if (listener)
            listener(seconds, result);
    }
    return pause(seconds);
}

bool TransferRetry::pause(int seconds)
{
    using Clock = std::chrono::steady_clock;
    // The seconds times the unit: 4 seconds with a unit of 0.01 gives a 40 ms pause.
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * pauseUnit_.load()));
    for (;;) {
        // Taking the flag consumes it, and stopped_ then makes every later take() fail without
        // pausing.
        if (TransferStopFlag::take()) {
            stopped_.store(true);
            return false;
        }
        const auto now = Clock::now();
        if (now >= until)
            return true;
        // At most 20 ms at a time, so a stop is seen within that.
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), until - now));
    }
}

}  // namespace tarnwick
