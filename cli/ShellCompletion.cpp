/*
 * Builds what Tab offers in the shell and writes the chosen candidate back into the line.
 * typedWord reparses the line up to the cursor with the same quoting rules as
 * Terminal::splitWords, to find where the word begins, what it reads as, and which quote is still
 * open. commands or names then produce whole-word candidates, and completed appends the untyped
 * rest of one, escaped for that quote state.
 */
#include "cli/ShellCompletion.h"

#include "cli/CommandHelp.h"

#include <algorithm>

namespace tarnwick {

std::vector<std::string> ShellCompletion::commands(const std::string& word)
{
    std::vector<std::string> found;
    for (const auto& command : CommandHelp::all())
        if (std::string(command.name).starts_with(word))
            found.emplace_back(command.name);
    for (const char* own : {"cd", "pwd", "exit"})
        if (std::string(own).starts_with(word))
            found.emplace_back(own);
    std::sort(found.begin(), found.end());
    // Sorting first and then removing keeps the order; "shell" is never offered.
    found.erase(std::remove(found.begin(), found.end(), "shell"), found.end());
    return found;
}

std::string ShellCompletion::folderPart(const std::string& word)
{
    const size_t slash = word.rfind('/');
    return slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
}

std::vector<std::string> ShellCompletion::names(const std::string& word, const std::vector<Name>& entries)
{
    const std::string folder = folderPart(word);
    // Example: "Docs/re" with entries report.txt and the folder res gives "Docs/report.txt" and
    // "Docs/res/".
    const std::string start = word.substr(folder.size());
    std::vector<std::string> found;
    for (const auto& entry : entries)
        if (entry.name.starts_with(start))
            found.push_back(folder + entry.name + (entry.folder ? "/" : ""));
    std::sort(found.begin(), found.end());
    return found;
}

ShellCompletion::Typed ShellCompletion::typedWord(const std::string& line)
{
    // Follows the parser's rules, so that a quoted or escaped blank stays
    // inside the word.
    Typed typed;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside double quotes a backslash escapes only `"` or `\`; inside single quotes every
        // character is literal up to the closing quote.
        if (typed.quote) {
            if (c == typed.quote)
                typed.quote = 0;
            else if (c == '\\' && typed.quote == '"' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                typed.word.push_back(line[++i]);
            else
                typed.word.push_back(c);
            continue;
        }
        if (c == ' ' || c == '\t') {
            inWord = false;
            continue;
        }
        if (!inWord) {
            // A new word resets the start to its first character and clears what an earlier word
            // left in word, quote and raw.
            typed = Typed{i, {}, 0, {}};
            inWord = true;
        }
        if (c == '\'' || c == '"')
            typed.quote = c;
        else if (c == '\\' && i + 1 < line.size())
            typed.word.push_back(line[++i]);
        else if (c != '\\')
            typed.word.push_back(c);
    }
    // A line ending in a blank (or an empty line) puts the cursor on an empty word at the line's
    // end.
    if (!inWord)
        typed = Typed{line.size(), {}, 0, {}};
    typed.raw = line.substr(typed.start);
    // A backslash at the cursor escapes the next character the completion
    // writes, which escapes its own.
    if (!typed.quote && typed.raw.ends_with('\\') && (typed.raw.size() - typed.raw.find_last_not_of('\\') - 1) % 2 == 1)
        typed.raw.pop_back();
    return typed;
}

std::string ShellCompletion::completed(const Typed& typed, const std::string& candidate)
{
    std::string written = typed.raw;
    // Only the part of the candidate past what the word already reads as is written; min guards a
    // candidate shorter than the word.
    for (const char c : candidate.substr(std::min(typed.word.size(), candidate.size()))) {
        if (typed.quote == '\'' && c == '\'')
            written += "'\\''";
        else if (typed.quote == '"' && (c == '"' || c == '\\'))
            written += std::string("\\") + c;
        else if (!typed.quote && (c == ' ' || c == '\t' || c == '\'' || c == '"' || c == '\\'))
            written += std::string("\\") + c;
        else
            written.push_back(c);
    }
    // Example: `"My F` completed to the folder "My Folder/" stays open as `"My Folder/`, while a
    // file "a b.txt" gets its closing `"`.
    if (typed.quote && !candidate.ends_with('/'))
        written.push_back(typed.quote);
    return written;
}

}  // namespace tarnwick
