#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Reads the search reply's comma-separated dialect: "," between fields,
// optional double quotes around a field (a doubled quote inside is one
// quote), a backslash taking the next character literally, "#" lines as
// comments, any line break ending a line outside quotes, fields trimmed of
// blanks and line breaks.
class CommaSeparatedReader {
public:
    using Line = std::vector<std::string>;

    // The lines in order, or none with `error` set when the text is
    // malformed (an unterminated quote or a dangling backslash).
    static std::optional<std::vector<Line>> read(std::string_view text, std::string* error = nullptr);
};

}  // namespace tarnwick
