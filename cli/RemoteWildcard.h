#pragma once

#include <string>

namespace tarnwick {

// Shell-style patterns for the names in a remote path: "*" stands for any
// run of characters, "?" for exactly one; nothing else is special.
class RemoteWildcard {
public:
    static bool isPattern(const std::string& name);
    // Whether `name` matches `pattern`, compared in composed Unicode form so
    // that a name stored decomposed matches as it looks. As in a shell, a
    // name beginning with "." matches only a pattern beginning with ".".
    static bool matches(const std::string& pattern, const std::string& name);
};

}  // namespace tarnwick
