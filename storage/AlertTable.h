#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarnwick {

// What an operation tells the user for each result code: a title key and a
// message key (either may be empty), or nothing at all. Codes not in the
// table take the fallback.
class AlertTable {
public:
    struct Alert {
        std::string title;
        std::string message;
        bool silent = false;
    };

    AlertTable(std::map<std::int32_t, Alert> rows, Alert fallback);

    static Alert none() { return {"", "", true}; }
    static Alert networkError() { return {"Network Error", "Can't connect to network.", false}; }

    const Alert& alertFor(std::int32_t result) const;
    // Shows the alert of `result`, when it has one.
    void show(std::int32_t result) const;

private:
    std::map<std::int32_t, Alert> rows_;
    Alert fallback_;
};

}  // namespace tarnwick
