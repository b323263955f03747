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
};

}  // namespace tarnwick
