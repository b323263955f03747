#pragma once

#include <ostream>
#include <string>

namespace tarnwick {

// One JSON array written as it grows, one value a line, so that a reader
// can take the values as they come: "[", the values joined by ",", "]".
// An array without values is "[]".
class JsonArray {
public:
    explicit JsonArray(std::ostream& out) : out_(out) {}
    // `value` is one JSON value on one line.
    void add(const std::string& value);
    void close();

private:
    std::ostream& out_;
    bool any_ = false;
};

}  // namespace tarnwick
