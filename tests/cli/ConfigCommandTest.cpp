#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace {

// Runs tarnwick-cli over a private application folder.
int cli(const TempDir& home, const std::string& arguments, std::string* output = nullptr)
{
    return runCommand("XDG_DATA_HOME=" + home.path().string() + " " TARNWICK_BIN_DIR "/tarnwick-cli " + arguments, output);
}

}  // namespace

TEST(CliConfig, SetsFieldsByTheirNamesAndKeepsThePasswordEncrypted)
{
    TempDir home;
    ASSERT_EQ(cli(home, "config set serverIP storage.example"), 0);
    ASSERT_EQ(cli(home, "config set serverPort 8443"), 0);
    ASSERT_EQ(cli(home, "config set sslValidate 0"), 0);
    std::string output;
    // Only where the company lets clients keep the password.
    EXPECT_EQ(cli(home, "config set userPass 'pa,ss'", &output), 2);
    EXPECT_NE(output.find("not saved"), std::string::npos) << output;
    ASSERT_EQ(cli(home, "config set savePasswordServer 1"), 0);
    ASSERT_EQ(cli(home, "config set userPass 'pa,ss'"), 0);
    EXPECT_EQ(cli(home, "config set serverPort eighty", &output), 2);
    EXPECT_NE(output.find("whole number"), std::string::npos);
    EXPECT_EQ(cli(home, "config set noSuchField 1"), 2);

    ASSERT_EQ(cli(home, "config show", &output), 0);
    EXPECT_NE(output.find("serverIP = storage.example\n"), std::string::npos);
    EXPECT_NE(output.find("serverPort = 8443\n"), std::string::npos);
    EXPECT_NE(output.find("sslValidate = 0\n"), std::string::npos);
    EXPECT_NE(output.find("userPass = (set)\n"), std::string::npos);
    const std::string file = readFile(home / "tarnwick/do_not_delete_config/ConfigInfo.xml");
    EXPECT_EQ(file.find("pa,ss"), std::string::npos);
}

TEST(CliConfig, DeviceIdentifierIsShownMadeAndSaved)
{
    TempDir home;
    std::string made;
    ASSERT_EQ(cli(home, "device new", &made), 0);
    EXPECT_EQ(made.size(), 37u);
    EXPECT_EQ(made.rfind("dc09", 0), 0u);
    ASSERT_EQ(cli(home, "device save dc09TYPEDBYHAND"), 0);
    std::string shown;
    ASSERT_EQ(cli(home, "device show", &shown), 0);
    EXPECT_EQ(shown, "dc09TYPEDBYHAND\n");
}

// A file open in an editor lives in the download cache of the application
// folder the command line shares with the desktop client.
TEST(CliConfig, LeavesTheFilesOpenForEditingAlone)
{
    TempDir home;
    const auto copy = home / "tarnwick/tmp/file_cache/F1/report.txt";
    std::filesystem::create_directories(copy.parent_path());
    writeFile(copy, "edited in an editor");
    ASSERT_EQ(cli(home, "config show"), 0);
    ASSERT_EQ(cli(home, "logout"), 0);
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(readFile(copy), "edited in an editor");
}
