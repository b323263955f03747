// "--transfers N" and "--retries N" choose for one run and are never stored;
// values that are no count are refused before anything runs.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace {

int cli(const TempDir& home, const std::string& arguments, std::string* output = nullptr)
{
    return runCommand("XDG_DATA_HOME=" + home.path().string() + " " TARNWICK_BIN_DIR "/tarnwick-cli " + arguments, output);
}

TEST(CliTransferOptions, OverrideForOneRunOnlyAndRefuseBadCounts)
{
    TempDir home;
    ASSERT_EQ(cli(home, "config set transfers 3"), 0);
    std::string output;
    ASSERT_EQ(cli(home, "--transfers 1 --retries 0 config show", &output), 0) << output;
    EXPECT_NE(output.find("transfers = 3\n"), std::string::npos) << output;
    EXPECT_NE(output.find("retries = 3\n"), std::string::npos) << output;
    for (const char* bad : {"--transfers 0", "--transfers x", "--retries -1", "--retries", "--transfers 2x"})
        EXPECT_NE(cli(home, std::string(bad) + " config show"), 0) << bad;
}

}  // namespace
