#pragma once

#include "platform/Dictionary.h"

#include <string>

namespace tarnwick {

// What an observer receives: the name it was posted under, the sender's
// object (often a text such as a device identifier) and the payload.
struct Notification {
    std::string name;
    Value object;
    Dictionary userInfo;
};

}  // namespace tarnwick
