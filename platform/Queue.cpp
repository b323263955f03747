/*
 * Gives every queue a blocking sync built on its async. An exception thrown by the task is
 * rethrown on the waiting caller's thread.
 */
#include "platform/Queue.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace tarnwick {

void Queue::sync(Task task)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
    // The task captures these locals by reference; the wait below keeps this frame alive until
    // finished is set.
    async([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace tarnwick
