/*
 * Resolves the remote paths in a shell command against the session's current folder. resolveWords
 * finds the positional words, skipping options and the values of valued options, asks isRemote
 * which of them are remote paths for that command, and has absolute join each one onto current_,
 * working out "." and "..". A word that already names a root is kept as typed.
 */
#include "cli/ShellFolder.h"

#include "cli/CommandHelp.h"
#include "cli/RemotePath.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Which of a command's words (options left out) are remote paths.
bool isRemote(const std::string& command, size_t index, size_t count)
{
    // Every positional word of these commands is a remote path. With get, all but the last of
    // several words are remote; with put, only the last.
    static const std::vector<std::string> allRemote = {"ls", "mkdir", "rm", "cp", "mv", "lock", "unlock", "publish", "print", "cd"};
    if (std::find(allRemote.begin(), allRemote.end(), command) != allRemote.end())
        return true;
    if (command == "search" || command == "rename")
        return index == 0;
    if (command == "chmod")
        return index == 1;
    if (command == "get")
        return count == 1 || index + 1 < count;
    if (command == "put")
        return index + 1 == count;
    return false;
}

}  // namespace

std::optional<std::string> ShellFolder::absolute(const std::string& word) const
{
    // A word naming its own root is returned unchanged, dots included; parse works them out later.
    if (RemotePath::parse(word))
        return word;
    auto parts = RemotePath::components(current_);
    // The root word of a raw key ("/FOLDER") is its first part.
    const bool key = !current_.empty() && current_[0] == '/';
    // The first part of current_ is the root word or the raw key's first part, and ".." never pops
    // it. Example: from "My Folder/Docs", "../../x" pops "Docs", then fails at the root.
    const size_t rootParts = 1;
    for (const auto& part : RemotePath::components(word)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (parts.size() <= rootParts)
                return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    // components drops the leading "/" of a raw key, so it is put back here.
    std::string path = key ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        path += (i ? "/" : "") + parts[i];
    // A folder the user named as one stays one.
    if (!word.empty() && word.back() == '/' && parts.size() > rootParts)
        path += "/";
    return path;
}

std::optional<ShellFolder::Args> ShellFolder::resolveWords(const Args& words, std::string& bad) const
{
    if (words.empty())
        return words;
    const auto* help = CommandHelp::find(words[0]);
    std::vector<size_t> positional;
    for (size_t i = 1; i < words.size(); ++i) {
        // After "--" every word counts as positional, even one that looks like an option.
        if (words[i] == "--") {
            for (size_t j = i + 1; j < words.size(); ++j)
                positional.push_back(j);
            break;
        }
        if (CommandHelp::looksLikeOption(words[i])) {
            // A valued option takes the next word as its value, so that word is not treated as a
            // path; for a command CommandHelp does not know, no option takes a value.
            if (help && std::find(help->valued.begin(), help->valued.end(), words[i]) != help->valued.end())
                ++i;
            continue;
        }
        positional.push_back(i);
    }
    Args resolved = words;
    // In a session, a listing without a path is of the current folder.
    if (words[0] == "ls" && positional.empty())
        resolved.push_back(current_);
    // n counts positional words, which is what isRemote's index and count refer to.
    for (size_t n = 0; n < positional.size(); ++n) {
        if (!isRemote(words[0], n, positional.size()))
            continue;
        std::string& word = resolved[positional[n]];
        const auto path = absolute(word);
        if (!path) {
            bad = word;
            return std::nullopt;
        }
        word = *path;
    }
    return resolved;
}

}  // namespace tarnwick
