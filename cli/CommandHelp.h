#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// What each command of tarnwick-cli takes and says about itself: the text of
// "COMMAND --help" and "help COMMAND", and the options the command line
// accepts for it. The explanations live in the localisation tables, the
// English one also being the manual page's.
class CommandHelp {
public:
    struct Command {
        const char* name;
        const char* synopsis;
        std::vector<std::string> flags;
        std::vector<std::string> valued;
    };

    // The command named `name`, or null.
    static const Command* find(const std::string& name);
    static const std::vector<Command>& all();
    // The overview of "tarnwick-cli --help": every command and the exit statuses.
    static std::string overview();
    static std::string text(const Command& command);
    // "usage: tarnwick-cli SYNOPSIS" in the user's language, broken into
    // lines that fit a terminal.
    static std::string usage(const std::string& synopsis);
    // What the command does and its options, without the usage line; in
    // the user's language, or in `language` ("en" for the manual page).
    static std::string explanation(const Command& command, const std::string& language = std::string());
    // The blocks the overview is made of, in the same way.
    static std::string globalOptions(const std::string& language = std::string());
    static std::string exitStatuses(const std::string& language = std::string());
    static std::string pathWords(const std::string& language = std::string());
    // The first word of `args` before "--" that looks like an option and is
    // none of the command's; empty when there is none. A word after one of
    // its valued options is that option's value.
    static std::string unknownOption(const Command& command, const std::vector<std::string>& args);
    // The first of the command's valued options before "--" that has no
    // word after it; empty when there is none.
    static std::string missingValue(const Command& command, const std::vector<std::string>& args);
    static bool looksLikeOption(const std::string& word);
};

}  // namespace tarnwick
