#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The current folder of a shell session and the remote paths typed in it:
// a path that names no root ("Docs/a.txt", "../b.txt") is taken from the
// current folder, one that does ("My Folder/...", "/FOLDER/...") as it is.
class ShellFolder {
public:
    using Args = std::vector<std::string>;

    // "My Folder" when nothing else was chosen.
    const std::string& current() const { return current_; }
    void setCurrent(const std::string& path) { current_ = path; }

    // The path `word` names from here, "." and ".." worked out; nothing
    // when ".." would climb above a root.
    std::optional<std::string> absolute(const std::string& word) const;
    // The command's words with its remote paths made absolute (local paths,
    // options and other words as typed; "ls" alone lists the current
    // folder); nothing when one climbs too high, `bad` then holding it.
    std::optional<Args> resolveWords(const Args& words, std::string& bad) const;

private:
    std::string current_ = "My Folder";
};

}  // namespace tarnwick
