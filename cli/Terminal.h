#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The few terminal services the command line needs: telling a terminal from
// a pipe, reading lines and secrets, and splitting a shell line into words.
class Terminal {
public:
    static bool isTerminal(int fd);
    // One line of standard input without its line end; nothing at the end.
    static std::optional<std::string> readLine();
    // One line typed at the terminal, read so that Ctrl-C (the transfer
    // stop flag) ends the wait: nothing then, and at the end of the input.
    static std::optional<std::string> readAnswer();
    // Prompts on standard error and reads without echo when standard input
    // is a terminal; from a pipe it reads one line and prompts nothing.
    static std::optional<std::string> readSecret(const std::string& prompt);
    // Splits like a shell: blanks separate words, '...' and "..." group,
    // a backslash takes the next character as it is. Nothing when a quote
    // is left open.
    static std::optional<std::vector<std::string>> splitWords(const std::string& line);
};

}  // namespace tarnwick
