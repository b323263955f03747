#pragma once

#include "platform/Dictionary.h"

#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// The server's policy headers and the notifications they become.
class PolicyHeaders {
public:
    struct Row {
        const char* header;
        const char* notification;
        const char* key;
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;

    static const std::vector<Row>& table();

    // Posts one notification per policy header found in `headers`, in the
    // table's order, on the calling thread. `isPressButtonLogin` is the
    // configuration switch that lets the offline rows through on a login
    // reply (one whose headers carry "isLogin"); `option` may hold
    // "isConnect" = "1" for the connection check.
    static void post(const Headers& headers, bool isPressButtonLogin, const Dictionary& option, const Value& object = {});
};

}  // namespace tarnwick
