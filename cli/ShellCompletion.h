#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// What Tab offers in the shell: command names for the first word, names of
// the folder's entries for the words after it.
class ShellCompletion {
public:
    struct Name {
        std::string name;
        bool folder = false;
    };

    // The commands (and cd, pwd, exit) that begin with `word`.
    static std::vector<std::string> commands(const std::string& word);
    // The entries of the folder `word` points into whose names go on from
    // what `word` has after its last "/"; each candidate is the whole word,
    // a folder's ending in "/".
    static std::vector<std::string> names(const std::string& word, const std::vector<Name>& entries);
    // The folder part of `word`: up to and with its last "/", or empty.
    static std::string folderPart(const std::string& word);

    // The word the cursor ends, as the shell's line parser splits words.
    struct Typed {
        // Where it begins in the line.
        size_t start = 0;
        // What it reads as, quotes and escapes taken off.
        std::string word;
        // The quote still open at the cursor, or '\0'.
        char quote = 0;
        // As typed, from `start` to the cursor.
        std::string raw;
    };
    static Typed typedWord(const std::string& line);
    // `candidate`, which goes on from `typed.word`, written on from what was
    // typed so that the parser reads it back as it is; a file's open quote
    // is closed, a folder's left open for the names inside it.
    static std::string completed(const Typed& typed, const std::string& candidate);
};

}  // namespace tarnwick
