#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The shell's lines on a terminal: editing, a history of the lines typed
// and Tab completion, through libedit.
class LineEditor {
public:
    // Gives the candidates for the word under the cursor: the line before
    // that word, and the word's beginning.
    using Completer = std::function<std::vector<std::string>(const std::string& before, const std::string& word)>;

    static void setCompleter(Completer completer);
    // Shows `prompt` and reads one edited line; nothing at the end (Ctrl-D).
    static std::optional<std::string> readLine(const std::string& prompt);
};

}  // namespace tarnwick
