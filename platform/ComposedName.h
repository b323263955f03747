#pragma once

#include <string>

namespace tarnwick {

// Names that look the same but are stored in different Unicode forms: some
// systems write "ガ" as "カ" and a combining mark (decomposed, NFD), others
// as one character (composed, NFC). Comparing the composed forms finds them
// to be one name.
class ComposedName {
public:
    // The NFC form of UTF-8 `name`; a name that is not well-formed UTF-8
    // comes back as it is, so it matches only itself.
    static std::string of(const std::string& name);
};

}  // namespace tarnwick
