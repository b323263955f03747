/*
 * Reads the CLI's input and splits shell lines. readLine reads through std::cin, and readSecret
 * uses it with echo off on a terminal. readAnswer reads stdin byte by byte between short polls, so
 * that a set TransferStopFlag ends the wait. splitWords is the line parser whose quoting rules
 * ShellCompletion::typedWord follows.
 */
#include "cli/Terminal.h"

#include "protocol/TransferStopFlag.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tarnwick {

bool Terminal::isTerminal(int fd)
{
    return isatty(fd) == 1;
}

std::optional<std::string> Terminal::readLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    // A carriage return left by CRLF input is taken off.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> Terminal::readAnswer()
{
    std::string line;
    // The 100 ms poll bounds how long a set stop flag goes unnoticed. At end of input, a partly
    // typed answer is still returned, and an empty one gives nothing.
    for (;;) {
        if (TransferStopFlag::isSet())
            return std::nullopt;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 100);
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> Terminal::readSecret(const std::string& prompt)
{
    if (!isTerminal(STDIN_FILENO))
        return readLine();
    termios saved{};
    // When the terminal's settings cannot be read, the prompt still shows, but the answer is
    // echoed.
    const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    // Asked only now: what was typed before the question was dropped with
    // the echo, what is typed once it shows is the answer.
    std::cerr << prompt << std::flush;
    auto line = readLine();
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the next output would otherwise continue on the prompt's
    // line.
    std::cerr << "\n";
    return line;
}

std::optional<std::vector<std::string>> Terminal::splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                word.push_back(line[++i]);
            else
                word.push_back(c);
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '\\' && i + 1 < line.size())
            word.push_back(line[++i]);
        else
            word.push_back(c);
    }
    if (quote)
        return std::nullopt;
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

}  // namespace tarnwick
