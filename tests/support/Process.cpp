/*
 * Wraps fork/exec of a test peer and popen of a one-shot shell command. A Process owns the child
 * pid and, optionally, the read end of a pipe on the child's stdout, which readLine splits into
 * lines. running, wait and stop reap the child and keep its raw waitpid status in status_, after
 * which pid_ is -1 and further calls on the child do nothing. Moves swap all four fields, so
 * whichever object ends up with the old child stops it in its destructor.
 */
#include "Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnwick::test {

Process::Process(const std::vector<std::string>& argv, bool captureStdout)
{
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the exec'd program; dup2 below makes a stdout copy
    // without that flag.
    if (captureStdout && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A test that dies or forgets its fixture must not leave servers
        // behind holding ports and the runner's output pipe.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, the child was already handed to init and the death
        // signal would never come.
        if (getppid() == 1)
            _exit(127);
        if (captureStdout)
            dup2(pipeFds[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec failed; _exit skips atexit handlers and stream flushes the child
        // inherited through fork.
        std::perror(args[0]);
        _exit(127);
    }
    if (captureStdout) {
        // The parent drops its write end so read sees end of file once the child closes its
        // stdout.
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }
}

Process::~Process()
{
    if (pid_ > 0)
        stop();
    if (out_ >= 0)
        close(out_);
}

Process::Process(Process&& other) noexcept
{
    *this = std::move(other);
}

Process& Process::operator=(Process&& other) noexcept
{
    // Swapping leaves other holding this object's old child, which other's destructor then stops.
    std::swap(pid_, other.pid_);
    std::swap(out_, other.out_);
    std::swap(buffer_, other.buffer_);
    std::swap(status_, other.status_);
    return *this;
}

bool Process::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // WNOHANG checks without blocking; a reaped child's status is kept for wait and stop to
    // return.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        pid_ = -1;
        return false;
    }
    return true;
}

std::string Process::readLine(double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (out_ < 0)
            return {};
        // The remaining time in whole milliseconds bounds each poll; a time-out or interrupted
        // poll loops back to the deadline check.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = read(out_, chunk, sizeof chunk);
        // End of file or a read error closes the pipe; the next round returns a complete buffered
        // line if there is one, else empty.
        if (n <= 0) {
            close(out_);
            out_ = -1;
            continue;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

void Process::signal(int sig)
{
    if (pid_ > 0)
        kill(pid_, sig);
}

int Process::wait()
{
    if (pid_ > 0) {
        int status = 0;
        // Retries when a signal interrupts the blocking waitpid.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
        pid_ = -1;
    }
    return status_;
}

int Process::stop(double graceSeconds)
{
    if (pid_ <= 0)
        return status_;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
    // Checks every 10 ms; past the grace time SIGKILL follows and wait reaps the child.
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            return wait();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

int runCommand(const std::string& shellCommand, std::string* output)
{
    // stderr is merged into the captured output; -1 means popen failed or the shell did not exit
    // normally.
    FILE* pipe = popen((shellCommand + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        if (output)
            output->append(chunk, n);
    }
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarnwick::test
