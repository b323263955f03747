#pragma once

namespace tarnwick {

// What tarnwick-server takes: its --help, its usage errors and its manual
// page are all made from this one text.
class ServerUsage {
public:
    static const char* text();
};

}  // namespace tarnwick
