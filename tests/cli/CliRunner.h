#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::test {

// What one run of tarnwick-cli printed and how it ended.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The lines of a program's output, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

// Runs build/bin/tarnwick-cli with its own environment (the application
// folder comes from XDG_DATA_HOME), feeding `input` to standard input.
class CliRunner {
public:
    explicit CliRunner(std::string dataHome) : dataHome_(std::move(dataHome)) {}

    // The same folder, the program started through `prefix` (e.g. unshare -n).
    CliRunner through(std::vector<std::string> prefix) const
    {
        CliRunner other(dataHome_);
        other.prefix_ = std::move(prefix);
        return other;
    }

    // The same folder, the program run in another language ("ja", "zh_CN").
    CliRunner speaking(std::string language) const
    {
        CliRunner other = *this;
        other.language_ = std::move(language);
        return other;
    }

    // The same folder, the program started in the working folder `folder`.
    CliRunner in(std::string folder) const
    {
        CliRunner other = *this;
        other.workingFolder_ = std::move(folder);
        return other;
    }

    // The same folder, the program on the session bus at `address`; without
    // one it finds no session bus at all, never the user's own.
    CliRunner onBus(std::string address) const
    {
        CliRunner other = *this;
        other.busAddress_ = std::move(address);
        return other;
    }

    const std::string& dataHome() const { return dataHome_; }
    CliRun run(const std::vector<std::string>& args, const std::string& input = std::string()) const;
    // Sends SIGINT `after` the start, and a second one `secondAfter` later
    // when that is not zero.
    CliRun interrupt(const std::vector<std::string>& args, std::chrono::milliseconds after, std::chrono::milliseconds secondAfter) const;
    // Sends one SIGINT as soon as `due` says so (asked at least every 50 ms
    // while the program runs), e.g. once the service has seen a request.
    CliRun interruptWhen(const std::vector<std::string>& args, std::function<bool()> due) const;
    // Runs the program on a terminal of its own, as a person would: once
    // the screen shows a reply's prompt (after the previous one's), its
    // answer is typed. Everything the terminal showed is in `out`.
    CliRun atTerminal(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& replies) const;

private:
    // In the child: the program with this runner's environment, in its place.
    [[noreturn]] void exec(const std::vector<std::string>& args) const;
    CliRun start(const std::vector<std::string>& args, const std::string& input, std::function<bool()> due,
                 std::chrono::milliseconds secondAfter) const;
    std::string dataHome_;
    std::vector<std::string> prefix_;
    std::string language_ = "en";
    std::string workingFolder_;
    std::string busAddress_;
};

}  // namespace tarnwick::test
