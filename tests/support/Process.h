#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tarnwick::test {

// A child process for a test peer (nginx, tinyproxy, the reference service).
// Its standard output is a pipe the test can read lines from; it is stopped
// with SIGTERM (then SIGKILL) when the object goes.
class Process {
public:
    Process() = default;
    explicit Process(const std::vector<std::string>& argv, bool captureStdout = true);
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    pid_t pid() const { return pid_; }
    bool running();
    // One line of standard output without its newline; empty at end or time-out.
    std::string readLine(double timeoutSeconds = 10.0);
    void signal(int sig);
    // Stops the child (SIGTERM, SIGKILL after the grace time) and returns its exit status.
    int stop(double graceSeconds = 5.0);
    int wait();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    int status_ = -1;
};

// Runs a command to its end; returns its exit status and what it printed.
int runCommand(const std::string& shellCommand, std::string* output = nullptr);

}  // namespace tarnwick::test
