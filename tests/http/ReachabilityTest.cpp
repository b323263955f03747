/*
 * Checks CurrentNetworkStatus::reachable by running this same binary again inside a fresh network
 * namespace, where the copy prints one probe line that the outer test searches for. Each namespace
 * test calls printProbe first, so one test body acts either as the probe or as its launcher, and
 * skips when no namespace can be made. A third test compares answers from four threads with one
 * taken beforehand.
 */
#include "http/CurrentNetworkStatus.h"
#include "support/Process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarnwick;

namespace {

// Set in the copy of this program that runs inside a fresh network namespace.
const char* const probeVariable = "TARNWICK_REACHABILITY_PROBE";

std::string selfPath()
{
    // One byte is held back and the length comes from readlink's result, since readlink writes no
    // terminator; a failed call gives an empty path.
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Runs this test again inside `unshare -n` (as root) or `unshare -rn` (a user
// namespace otherwise), after `setup` in the namespace, and returns what the
// copy printed; nothing when no namespace could be made.
std::optional<std::string> probeInNewNamespace(const std::string& testName, const std::string& setup, std::string& refusal)
{
    const std::string probe = std::string(probeVariable) + "=1 " + selfPath() + " --gtest_filter=" + testName;
    const std::string inside = setup.empty() ? probe : setup + " && " + probe;
    // Tries a plain network namespace first, then one inside a user namespace; an attempt counts
    // only if the copy's probe line appears in its output.
    for (const char* flags : {"-n", "-rn"}) {
        std::string out;
        const int status = test::runCommand(std::string("unshare ") + flags + " sh -c '" + inside + "'", &out);
        if (out.find("probe reachable=") != std::string::npos)
            return out;
        refusal += std::string("unshare ") + flags + " (status " + std::to_string(status) + "): " + out;
    }
    return std::nullopt;
}

// True only in the copy: it prints the answer as 0 or 1 and flushes, so the line reaches the
// captured output before the test returns.
bool printProbe()
{
    if (!std::getenv(probeVariable))
        return false;
    std::printf("probe reachable=%d\n", CurrentNetworkStatus::reachable() ? 1 : 0);
    std::fflush(stdout);
    return true;
}

}  // namespace

TEST(Reachability, EveryInterfaceDownMeansNoNetwork)
{
    if (printProbe())
        return;
    std::string refusal;
    const auto out = probeInNewNamespace("Reachability.EveryInterfaceDownMeansNoNetwork", "", refusal);
    if (!out)
        GTEST_SKIP() << "no network namespace could be made here: " << refusal;
    EXPECT_NE(out->find("probe reachable=0"), std::string::npos) << *out;
}

TEST(Reachability, LoopbackAloneCountsAsNetwork)
{
    if (printProbe())
        return;
    std::string refusal;
    const auto out = probeInNewNamespace("Reachability.LoopbackAloneCountsAsNetwork", "ip link set lo up", refusal);
    if (!out)
        GTEST_SKIP() << "no network namespace could be made here: " << refusal;
    EXPECT_NE(out->find("probe reachable=1"), std::string::npos) << *out;
}

TEST(Reachability, AnswersTheSameFromManyThreadsAtOnce)
{
    const bool expected = CurrentNetworkStatus::reachable();
    std::atomic<int> differing = 0;
    std::vector<std::thread> threads;
    // Four threads call reachable 200 times each, 800 calls in all, and none may differ from the
    // answer taken first on this thread.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (CurrentNetworkStatus::reachable() != expected)
                    ++differing;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(differing.load(), 0);
}
