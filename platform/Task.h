#pragma once

#include <functional>

namespace tarnwick {

// A unit of work handed to a queue.
using Task = std::function<void()>;

}  // namespace tarnwick
