#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The text handling HTTP header names and values need: names compare
// without regard to case and values come padded with blanks and line ends.
class HeaderText {
public:
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);
    static std::string lower(std::string_view s);
    static std::string_view trim(std::string_view s);
    // The "key=" number inside a header value such as "timeout=15, max=100".
    static std::optional<long> parameterNumber(std::string_view header, std::string_view key);
};

}  // namespace tarnwick
