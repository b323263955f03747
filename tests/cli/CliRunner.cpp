/*
 * Runs the command-line program as a child process and returns what it printed with how it ended.
 * run, interrupt and interruptWhen all go through start, which connects the child's standard
 * input, output and error to pipes, writes the input, then polls both output pipes in 50 ms steps
 * until both close or 180 seconds pass, sending SIGINT whenever the caller's test says it is due.
 * atTerminal forks onto a pseudo-terminal instead and types each answer once its prompt appears.
 * Both halves hand the child to exec, and both report an exit code, or 128 plus the signal number
 * when a signal ended the child.
 */
#include "CliRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnwick::test {

namespace {

// Whether a SIGINT waits for delivery to the process.
bool interruptPending(pid_t pid)
{
    // Linux lists pending signals in /proc/<pid>/status as hex masks, SigPnd for the thread and
    // ShdPnd for the whole process, with signal n at bit n-1; SIGINT is 2, so the mask bit is 0x2.
    // Once the process is gone the file does not open, no line is read and the answer is false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const unsigned long long bit = 1ull << (SIGINT - 1);
    while (std::getline(status, line)) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            // Both prefixes are 7 characters long; stoull skips the whitespace after them and
            // reads the rest as hexadecimal.
            if (std::stoull(line.substr(7), nullptr, 16) & bit)
                return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each line end and yields no empty entry for a final newline: "a\nb\n" gives
    // {"a", "b"}, while "" gives an empty list.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

CliRun CliRunner::run(const std::vector<std::string>& args, const std::string& input) const
{
    // No interrupt test, so start closes the child's input as soon as the input is written and
    // never signals it.
    return start(args, input, nullptr, std::chrono::milliseconds(0));
}

CliRun CliRunner::interrupt(const std::vector<std::string>& args, std::chrono::milliseconds after, std::chrono::milliseconds secondAfter) const
{
    // The moment is fixed here, so `after` counts from this call, which comes just before the
    // fork.
    const auto at = std::chrono::steady_clock::now() + after;
    return start(
        args, "", [at] { return std::chrono::steady_clock::now() >= at; }, secondAfter);
}

CliRun CliRunner::interruptWhen(const std::vector<std::string>& args, std::function<bool()> due) const
{
    return start(args, "", std::move(due), std::chrono::milliseconds(0));
}

void CliRunner::exec(const std::vector<std::string>& args) const
{
    // This runs in the child after the fork, so each setenv changes only the environment the
    // program starts with, never the test process's.
    setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    // "en" becomes LANG=en_US.UTF-8; any other language is used as it stands, so "zh_CN" becomes
    // zh_CN.UTF-8.
    setenv("LANG", ((language_ == "en" ? std::string("en_US") : language_) + ".UTF-8").c_str(), 1);
    setenv("LANGUAGE", language_.c_str(), 1);
    unsetenv("TARNWICK_LOG");
    if (busAddress_.empty())
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    // Exit code 126 marks a working folder that could not be entered, kept apart from 127, which
    // marks a program that could not be started.
    if (!workingFolder_.empty() && chdir(workingFolder_.c_str()) != 0)
        _exit(126);
    const std::string binary = std::string(TARNWICK_BIN_DIR) + "/tarnwick-cli";
    std::vector<char*> argv;
    // Prefix words come first, so execvp starts the prefix program and passes the binary's path to
    // it as an argument; without a prefix, argv[0] is the binary itself.
    for (const auto& p : prefix_)
        argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

CliRun CliRunner::atTerminal(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& replies) const
{
    int terminal = -1;
    // The child's standard input, output and error all become the terminal, so its error output
    // lands in `out` as well, mixed with the normal output.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // The kernel kills the child with SIGKILL if the test process dies first, so no program is
        // left running behind a crashed test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        exec(args);
    }
    CliRun result;
    size_t answered = 0;
    size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd screen{terminal, POLLIN, 0};
        // A 50 ms timeout keeps the loop checking for prompts and the deadline even while the
        // screen stays silent; an interrupted poll simply goes round again.
        if (poll(&screen, 1, 50) < 0 && errno != EINTR)
            break;
        if (screen.revents & (POLLIN | POLLHUP)) {
            char buffer[512];
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            // The terminal reads as closed (EIO) once the program has ended.
            if (n <= 0)
                break;
            result.out.append(buffer, static_cast<size_t>(n));
        }
        // Replies are answered strictly in order. The search starts after the previous prompt, so
        // two replies with the same prompt need that prompt to appear on the screen twice.
        if (answered < replies.size()) {
            const auto& [prompt, answer] = replies[answered];
            if (const auto at = result.out.find(prompt, seen); at != std::string::npos) {
                seen = at + prompt.size();
                if (write(terminal, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                    throw std::runtime_error("short write to the terminal");
                ++answered;
            }
        }
    }
    int status = 0;
    // WNOHANG collects a program that has already ended; one still running after the deadline or a
    // poll error is killed and then waited for.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(terminal);
    // A child ended by SIGKILL, signal 9, reports 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CliRun CliRunner::start(const std::vector<std::string>& args, const std::string& input, std::function<bool()> due,
                        std::chrono::milliseconds secondAfter) const
{
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these pipe ends out of the program; dup2 clears the flag on the copies made
    // at 0, 1 and 2, so the child keeps only those three.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        exec(args);
    }
    // The parent drops the child's ends so that reads see end of file once the child and its
    // descendants close theirs.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Small inputs fit the pipe; the child reads them when it needs them.
    if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("short write to the child");
    // An interrupted child finds its input open and empty, as a terminal
    // nobody types on.
    int held = -1;
    if (due)
        held = in[1];
    else
        close(in[1]);

    CliRun result;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(180);
    bool interrupted = false;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Counts the output pipes still open; the loop ends when both have reached end of file or the
    // deadline passes.
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 50) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so that a pipe whose writer has gone is read once more, returns
            // 0 and is counted closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // A read error is treated like end of file: that stream stops being watched.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        }
        // `due` is asked once a pass, so at most about 50 ms apart plus the time spent reading,
        // and the flag makes sure the first SIGINT is sent only once.
        if (due && !interrupted && due()) {
            kill(pid, SIGINT);
            interrupted = true;
            // Right behind the first, once it was taken (a second signal
            // sent while the first is pending would merge with it), and
            // before the stop could end the command.
            if (secondAfter.count() > 0) {
                // The wait for delivery is capped at 100 ms, checking every 100 µs, so a child
                // that never takes the signal cannot hold the loop.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                while (interruptPending(pid) && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                std::this_thread::sleep_for(secondAfter);
                kill(pid, SIGINT);
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    // Only a child whose pipes are still open at the deadline is killed; the blocking wait then
    // collects it.
    if (open > 0)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The held input closes only after the child has ended, so until then it never sees end of
    // file on its input.
    if (held >= 0)
        close(held);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace tarnwick::test
