/*
 * Checks the main queue's hand-off and timers, and the two worker queues. A worker's sync call
 * blocks until the test thread, turning the main queue with runUntil or drain, runs the block.
 * Delayed calls follow whatever clock is injected. A LimitedQueue caps how many blocks run at
 * once, and a SerialQueue keeps submission order.
 */
#include "platform/LimitedQueue.h"
#include "platform/MainQueue.h"
#include "platform/ManualClock.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;

TEST(MainQueue, WorkerHandsOverSynchronouslyAndRunsOnTheMainThread)
{
    auto& main = MainQueue::shared();
    ASSERT_TRUE(main.isMainThread());
    std::atomic<bool> workerDone = false;
    std::thread::id ranOn;
    LimitedQueue::global().async([&] {
        main.sync([&] { ranOn = std::this_thread::get_id(); });
        workerDone = true;
    });
    ASSERT_TRUE(main.runUntil([&] { return workerDone.load(); }, 5s));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainQueue, DelayedCallsFollowTheInjectedClockAndCanBeCancelled)
{
    auto& main = MainQueue::shared();
    auto clock = std::make_shared<ManualClock>();
    // The shared queue keeps this clock until it is reset, so it is set back to nullptr at the end
    // for later tests.
    main.setClock(clock);
    std::vector<int> fired;
    main.after(600s, [&] { fired.push_back(600); });
    auto cancelled = main.after(100s, [&] { fired.push_back(100); });
    cancelled.cancel();
    // 599 s leaves the 600 s call one second short. The cancelled 100 s call never fires, even
    // once its time has passed.
    clock->advance(599s);
    main.drain();
    EXPECT_TRUE(fired.empty());
    clock->advance(1s);
    main.drain();
    EXPECT_EQ(fired, std::vector<int>{600});
    main.setClock(nullptr);
}

TEST(LimitedQueue, NeverRunsMoreThanItsBoundAndSerialKeepsOrder)
{
    LimitedQueue limited("limited", 3);
    std::atomic<int> running = 0, peak = 0;
    for (int i = 0; i < 20; ++i)
        limited.async([&] {
            int now = ++running;
            int seen = peak.load();
            // Raises peak to the current count unless another block has already set it as high or
            // higher.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(2ms);
            --running;
        });
    limited.waitUntilIdle();
    EXPECT_LE(peak.load(), 3);
    // A peak of at least two shows that blocks really overlap rather than running one at a time.
    EXPECT_GE(peak.load(), 2);

    SerialQueue serial("uploadWatchFileQueue");
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        serial.async([&order, i] { order.push_back(i); });
    serial.waitUntilIdle();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
}
