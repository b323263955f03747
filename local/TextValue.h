#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick {

// How the configuration file and the server's policy headers read numbers
// and yes/no values out of free text.
class TextValue {
public:
    // The leading decimal integer after blanks and an optional sign; 0 when
    // there is none. Values beyond 64 bits stop at the nearest limit.
    static std::int64_t integerValue(std::string_view text);
    // True when, after blanks, an optional sign and leading zeros, the text
    // starts with a digit 1 to 9 or with Y, y, T or t.
    static bool boolValue(std::string_view text);
};

}  // namespace tarnwick
