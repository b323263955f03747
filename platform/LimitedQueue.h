#pragma once

#include "platform/Queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

// Runs tasks on at most `maxConcurrent` threads of its own, started as work
// arrives. With 1 it is a serial queue; the global pool is one with a large
// bound. Tasks run in the order they were queued.
class LimitedQueue : public Queue {
public:
    LimitedQueue(std::string name, unsigned maxConcurrent);
    ~LimitedQueue() override;
    LimitedQueue(const LimitedQueue&) = delete;
    LimitedQueue& operator=(const LimitedQueue&) = delete;

    void async(Task task) override;
    // Blocks until every queued and running task has finished.
    void waitUntilIdle();

    const std::string& name() const { return name_; }
    unsigned maxConcurrent() const { return max_; }

    // The process-wide concurrent pool that storage operations run on.
    static LimitedQueue& global();

private:
    void work();

    const std::string name_;
    const unsigned max_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
    unsigned waiting_ = 0;
    unsigned running_ = 0;
    bool stopping_ = false;
};

}  // namespace tarnwick
