#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace tarnwick {

// What a matching fault rule does to one request.
struct Fault {
    enum class Kind { None, Status, Delay, Stall, DropReply, DropRequest };
    Kind kind = Kind::None;
    int status = 0;
    std::string body;
    int64_t amount = 0;  // milliseconds for a delay, bytes for a drop
};

// Fault injection for tests. The rules file is read again at every request,
// one rule a line:
//   METHOD PATH-REGEX ACTION [ARG] [times=N]
// METHOD is a method name or "*"; the regex is searched in the path with its
// query. ACTION is "status CODE [BODY...]", "delay MS", "stall",
// "drop-reply BYTES" or "drop-request BYTES". Options may end a rule:
// every=N applies it to every Nth matching request only, chance=P (0 to 1)
// to a share of them drawn from a generator seeded with seed=S (default 1),
// so a run meets its faults at the same requests each time; times=N stops
// it after N applications; from=N takes only requests for a range starting
// at byte N or later, so one part of a parallel download can be held back.
// "#" starts a comment line.
class FaultRules {
public:
    explicit FaultRules(std::string file) : file_(std::move(file)) {}

    bool enabled() const { return !file_.empty(); }
    Fault match(const std::string& method, const std::string& target, std::optional<int64_t> rangeStart = std::nullopt);

private:
    std::string file_;
    std::mutex mutex_;
    std::map<std::string, int64_t> used_;
    std::map<std::string, int64_t> seen_;
    std::map<std::string, std::mt19937_64> randoms_;
};

}  // namespace tarnwick
