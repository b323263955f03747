#pragma once

#include <string>

namespace tarnwick {

// The manual pages of the three programs, in man(7) form, made at build time
// from the same texts their --help prints, so the two cannot drift apart.
class ManualPage {
public:
    static std::string commandLine(const std::string& version);
    // `usage` is the text of tarnwick-server --help.
    static std::string server(const std::string& version, const std::string& usage);
    static std::string desktop(const std::string& version);
    // Help text as man(7): "  TAG   words" lines become tagged paragraphs,
    // deeper-indented lines continue the one above, other lines are prose.
    static std::string fromHelp(const std::string& help);
    static std::string escape(const std::string& text);
};

}  // namespace tarnwick
