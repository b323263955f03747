#pragma once

#include "platform/Task.h"

namespace tarnwick {

// Something that runs tasks: the main queue, the global pool, a serial queue.
class Queue {
public:
    virtual ~Queue() = default;
    virtual void async(Task task) = 0;
    // Runs the task on the queue and waits for it. Never call it for a queue
    // from a task already running on that queue's only thread.
    virtual void sync(Task task);
};

}  // namespace tarnwick
