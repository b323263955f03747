#pragma once

#include <mutex>
#include <string>

namespace tarnwick {

// One line per request with its method, target and Range header (which the
// listener hands on as "x-rng"), for tests
// that must see which bytes a client asked for.
class RequestLog {
public:
    explicit RequestLog(std::string file) : file_(std::move(file)) {}

    bool enabled() const { return !file_.empty(); }
    void record(const std::string& method, const std::string& target, const std::string& range);

private:
    std::string file_;
    std::mutex mutex_;
};

}  // namespace tarnwick
