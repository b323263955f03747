#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// What each command of tarnwick-cli takes and says about itself: the text of
// "COMMAND --help" and "help COMMAND", and the options the command line
// accepts for it.
class CommandHelp {
public:
    struct Command {
        const char* name;
        const char* synopsis;
        const char* text;
        std::vector<std::string> flags;
        std::vector<std::string> valued;
    };

    // The command named `name`, or null.
    static const Command* find(const std::string& name);
    static const std::vector<Command>& all();
    // The overview of "tarnwick-cli --help": every command and the exit statuses.
    static std::string overview();
    static std::string text(const Command& command);
    // The blocks the overview is made of, for the manual page.
    static const char* globalOptions();
    static const char* exitStatuses();
    static const char* pathWords();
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
