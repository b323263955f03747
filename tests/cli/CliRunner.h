#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::test {

class ReferenceService;

// What one run of tarnwick-cli printed and how it ended.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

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

    // Points the configuration at `service`, trusting its certificate
    // unless told not to; false when a field was refused.
    bool configureFor(const ReferenceService& service, bool trustCertificate = true) const;

    CliRun run(const std::vector<std::string>& args, const std::string& input = std::string()) const;
    // Sends SIGINT `after` the start, and a second one `secondAfter` later
    // when that is not zero.
    CliRun interrupt(const std::vector<std::string>& args, std::chrono::milliseconds after, std::chrono::milliseconds secondAfter) const;

private:
    CliRun start(const std::vector<std::string>& args, const std::string& input, std::chrono::milliseconds after,
                 std::chrono::milliseconds secondAfter) const;
    std::string dataHome_;
    std::vector<std::string> prefix_;
    std::string language_ = "en";
};

}  // namespace tarnwick::test
