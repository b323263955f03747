#pragma once

#include "model/fileInformation.h"

#include <string>

namespace tarnwick {

// How entries are printed: one terminal line, the long listing line and
// JSON strings.
class EntryFormat {
public:
    // Text from a server made safe for one line of a terminal: control
    // characters (a line break in a name could fake a listing line) and
    // stray bytes are written as escapes such as \n or \x1b, and "\" as "\\"
    // so that an escape cannot be mistaken for a name.
    static std::string printable(const std::string& text);
    // Type text, size text (or the bytes), date, owner, lock holder,
    // access, and the name as `shown`; fields separated by tabs so scripts
    // can cut them, each made printable.
    // A date the server wrote (an HTTP date) as local time, "2026-12-13 14:05",
    // a form every language reads and sort(1) orders; the text as it came
    // when it is not a date.
    static std::string localTime(const std::string& httpDate);
    static std::string longLine(const fileInformation& entry, const std::string& user, const std::string& shown, bool exactBytes);
    // A JSON string literal; bytes that are not UTF-8 become U+FFFD so the
    // output stays valid whatever a server sent.
    static std::string quote(const std::string& text);
};

}  // namespace tarnwick
