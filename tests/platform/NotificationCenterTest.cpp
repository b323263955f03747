/*
 * Tests the notification center. Observers are called synchronously on the posting thread, in the
 * order they were added, with the name, object and userInfo as posted. Observers may remove or add
 * observers, and post again, during a delivery. No lock is held while callbacks run, so other
 * threads can register meanwhile. defaultCenter() is one instance shared by the whole process.
 */
#include "platform/LimitedQueue.h"
#include "platform/NotificationCenter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tarnwick;

TEST(NotificationCenter, DeliversNameObjectAndUserInfoOnThePostingThread)
{
    NotificationCenter center;
    std::vector<Notification> seen;
    std::thread::id ranOn;
    center.addObserver("NOTIFICATION_DEVICE_ID_UPDATED", [&](const Notification& n) {
        seen.push_back(n);
        ranOn = std::this_thread::get_id();
    });
    // An observer of another name must not see this post, so only one notification is expected.
    center.addObserver("OTHER", [&](const Notification& n) { seen.push_back(n); });

    std::thread::id poster;
    std::thread worker([&] {
        poster = std::this_thread::get_id();
        center.post("NOTIFICATION_DEVICE_ID_UPDATED", std::string("dc09ABC"), Dictionary{{"key", std::int64_t{7}}});
    });
    worker.join();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "NOTIFICATION_DEVICE_ID_UPDATED");
    EXPECT_EQ(std::get<std::string>(seen[0].object), "dc09ABC");
    EXPECT_EQ(seen[0].userInfo.integer("key"), 7);
    // Delivery happens inside post() on the worker thread, not on a separate dispatch thread.
    EXPECT_EQ(ranOn, poster);
}

TEST(NotificationCenter, ObserversRunInOrderAndMayRemoveThemselvesOrOthers)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    NotificationCenter::Token first = 0, second = 0, third = 0;
    first = center.addObserver("N", [&](const Notification&) {
        calls.push_back("first");
        // Removing third before its turn keeps it from running in this same post.
        center.removeObserver(first);
        center.removeObserver(third);
    });
    second = center.addObserver("N", [&](const Notification&) {
        calls.push_back("second");
        // An observer added here is not called by the post that is delivering.
        center.addObserver("N", [&](const Notification&) { calls.push_back("added"); });
    });
    third = center.addObserver("N", [&](const Notification&) { calls.push_back("third"); });

    center.post("N");
    // The observer removed before its turn is skipped; one added during the
    // post waits for the next one.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

    calls.clear();
    // With first, second and third all gone, only the observer added during the first post
    // remains.
    center.removeObserver(second);
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}

TEST(NotificationCenter, ObserverMayPostAndNoLockIsHeldMeanwhile)
{
    NotificationCenter center;
    std::atomic<int> inner = 0;
    center.addObserver("inner", [&](const Notification&) { ++inner; });
    center.addObserver("outer", [&](const Notification&) {
        center.post("inner");
        // Another thread can register while this observer runs.
        std::thread other([&] { center.addObserver("late", [](const Notification&) {}); });
        other.join();
    });
    center.post("outer");
    EXPECT_EQ(inner.load(), 1);
}

TEST(NotificationCenter, ManyThreadsPostAddAndRemoveAtOnce)
{
    NotificationCenter center;
    std::atomic<int> delivered = 0;
    auto steady = center.addObserver("tick", [&](const Notification&) { ++delivered; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Four threads each post 500 times, giving 2000 posts, each counted once by the
                // steady observer; the short-lived observers add nothing to the count.
                auto token = center.addObserver("tick", [](const Notification&) {});
                center.post("tick");
                center.removeObserver(token);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(delivered.load(), 2000);
    center.removeObserver(steady);
    center.post("tick");
    // After the steady observer is removed, a further post leaves the count unchanged.
    EXPECT_EQ(delivered.load(), 2000);
}

TEST(NotificationCenter, DefaultCenterIsOneForTheProcess)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    std::atomic<bool> got = false;
    auto token = NotificationCenter::defaultCenter().addObserver("NotificationServerAccessCompleted", [&](const Notification&) { got = true; });
    LimitedQueue worker("poster", 1);
    worker.async([] { NotificationCenter::defaultCenter().post("NotificationServerAccessCompleted"); });
    // Waiting for the worker makes sure the post has finished before the observer is removed and
    // the flag is read.
    worker.waitUntilIdle();
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(got.load());
}
