#include "cli/LineEditor.h"

#include "cli/ShellCompletion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <editline/readline.h>

namespace tarnwick {

namespace {

LineEditor::Completer& completer()
{
    static LineEditor::Completer installed;
    return installed;
}

std::vector<std::string> pending;

char* nextCandidate(const char*, int state)
{
    if (state == 0)
        std::reverse(pending.begin(), pending.end());
    if (pending.empty())
        return nullptr;
    // libedit frees each candidate with free().
    char* candidate = strdup(pending.back().c_str());
    pending.pop_back();
    return candidate;
}

char** complete(const char* text, int start, int end)
{
    pending.clear();
    // libedit's word ends at any blank; the parser's runs on over quoted and
    // escaped ones, and only it tells which name is meant.
    const std::string line(rl_line_buffer, static_cast<size_t>(end));
    const auto typed = ShellCompletion::typedWord(line);
    const auto from = static_cast<size_t>(start);
    bool folder = false;
    if (completer()) {
        for (const auto& candidate : completer()(line.substr(0, typed.start), typed.word)) {
            const std::string written = ShellCompletion::completed(typed, candidate);
            if (from < typed.start)
                pending.push_back(line.substr(from, typed.start - from) + written);
            else if (written.starts_with(line.substr(typed.start, from - typed.start)))
                pending.push_back(written.substr(from - typed.start));
            else
                continue;
            folder = candidate.ends_with('/');
        }
    }
    // A folder goes on with its names, not with a space.
    if (pending.size() == 1 && folder)
        rl_completion_append_character = '\0';
    else
        rl_completion_append_character = ' ';
    rl_attempted_completion_over = 1;
    return rl_completion_matches(text, nextCandidate);
}

}  // namespace

void LineEditor::setCompleter(Completer completer)
{
    tarnwick::completer() = std::move(completer);
}

std::optional<std::string> LineEditor::readLine(const std::string& prompt)
{
    static const bool ready = [] {
        rl_readline_name = "tarnwick";
        // Only blanks end a word: a remote path holds "/" and may hold anything else.
        rl_basic_word_break_characters = const_cast<char*>(" \t");
        rl_attempted_completion_function = complete;
        using_history();
        return true;
    }();
    (void)ready;
    char* typed = ::readline(prompt.c_str());
    if (!typed)
        return std::nullopt;
    std::string line(typed);
    std::free(typed);
    if (line.find_first_not_of(" \t") != std::string::npos)
        add_history(line.c_str());
    return line;
}

}  // namespace tarnwick
