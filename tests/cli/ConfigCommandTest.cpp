/*
 * Drives the tarnwick-cli binary as a child process to check its config, device and logout
 * commands end to end. Each test makes a fresh TempDir, and the cli helper points XDG_DATA_HOME at
 * it, so every run reads and writes its own tarnwick folder. Results are judged three ways: by
 * exit status (0 for success, 2 for refused input), by the text the command printed, and by
 * reading ConfigInfo.xml under tarnwick/tmp/do_not_delete_config directly. Within one test the
 * steps depend on order, because each command sees what an earlier command saved in the same home.
 */
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace {

// Runs tarnwick-cli over a private application folder.
int cli(const TempDir& home, const std::string& arguments, std::string* output = nullptr)
{
    // Cleared before each run so that a string reused across several calls starts empty for this
    // command.
    if (output)
        output->clear();
    // The variable assignment in front of the command reaches only this child. Adjacent string
    // literals join TARNWICK_BIN_DIR into the path. Arguments are passed on as written, which is
    // why callers single-quote values holding commas, blanks or paths.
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
    // A port that is not a number is refused, and the message names the allowed range.
    EXPECT_EQ(cli(home, "config set serverPort eighty", &output), 2);
    EXPECT_NE(output.find("1 to 65535"), std::string::npos);
    EXPECT_EQ(cli(home, "config set noSuchField 1"), 2);

    // Only the two refused sets came between the earlier saves and this show, so the listing must
    // still hold the accepted values.
    ASSERT_EQ(cli(home, "config show", &output), 0);
    EXPECT_NE(output.find("serverIP = storage.example\n"), std::string::npos);
    EXPECT_NE(output.find("serverPort = 8443\n"), std::string::npos);
    EXPECT_NE(output.find("sslValidate = 0\n"), std::string::npos);
    // The listing reports only that a password exists and never prints it.
    EXPECT_NE(output.find("userPass = (set)\n"), std::string::npos);
    const std::string file = readFile(home / "tarnwick/tmp/do_not_delete_config/ConfigInfo.xml");
    // The saved file must not contain the typed password in plain text, comma included.
    EXPECT_EQ(file.find("pa,ss"), std::string::npos);
}

TEST(CliConfig, DeviceIdentifierIsShownMadeAndSaved)
{
    TempDir home;
    std::string made;
    ASSERT_EQ(cli(home, "device new", &made), 0);
    // Only the first printed line is kept, which is the identifier itself.
    made = made.substr(0, made.find('\n'));
    // A made identifier is 36 characters long and begins with dc09.
    EXPECT_EQ(made.size(), 36u);
    EXPECT_EQ(made.rfind("dc09", 0), 0u);
    // With --force, an identifier that does not have the made form is saved as typed, and show
    // then prints exactly that text.
    ASSERT_EQ(cli(home, "device save dc09TYPEDBYHAND --force"), 0);
    std::string shown;
    ASSERT_EQ(cli(home, "device show", &shown), 0);
    EXPECT_EQ(shown, "dc09TYPEDBYHAND\n");
}

TEST(CliConfig, NewDeviceIdentifierIsSavedOnlyWhenAsked)
{
    TempDir home;
    ASSERT_EQ(cli(home, "device save dc09AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), 0);
    std::string made;
    ASSERT_EQ(cli(home, "device new", &made), 0);
    // Without --save, the new identifier is printed with a "not saved" note, and the stored one
    // must stay unchanged.
    EXPECT_NE(made.find("not saved"), std::string::npos) << made;
    std::string shown;
    ASSERT_EQ(cli(home, "device show", &shown), 0);
    EXPECT_EQ(shown, "dc09AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");

    ASSERT_EQ(cli(home, "device new --save", &made), 0);
    ASSERT_EQ(cli(home, "device show", &shown), 0);
    // Both strings hold the whole output, newline included, so show must print just what new
    // printed.
    EXPECT_EQ(shown, made);
    EXPECT_NE(shown, "dc09AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
}

TEST(CliConfig, DeviceSaveRefusesAnIdentifierOfAnotherForm)
{
    TempDir home;
    ASSERT_EQ(cli(home, "device save dc09AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), 0);
    // The cases are, in order: the bare prefix, a blank inside (kept as one argument by the
    // quotes), one character too many, and letters the form does not accept.
    for (const char* typed :
         {"dc09", "'dc09 AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'", "dc09AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "dc09GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG"}) {
        std::string output;
        EXPECT_EQ(cli(home, std::string("device save ") + typed, &output), 2) << typed;
        // Every refusal exits with 2 and points the user to --force.
        EXPECT_NE(output.find("--force"), std::string::npos) << typed << ": " << output;
    }
    std::string shown;
    ASSERT_EQ(cli(home, "device show", &shown), 0);
    // None of the refused attempts may replace the identifier saved first.
    EXPECT_EQ(shown, "dc09AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
}

TEST(CliConfig, FieldsAreFoundInAnyCaseAndANearMissIsNamed)
{
    TempDir home;
    ASSERT_EQ(cli(home, "config set SERVERip storage.example"), 0);
    std::string output;
    // The name was set in one spelling and is read back in another, so the lookup ignores case.
    ASSERT_EQ(cli(home, "config get serverip", &output), 0);
    EXPECT_EQ(output, "storage.example\n");
    // A name one character off is refused with 2, and the message suggests the real field.
    EXPECT_EQ(cli(home, "config get serverIPP", &output), 2);
    EXPECT_NE(output.find("did you mean serverIP?"), std::string::npos) << output;
    EXPECT_EQ(cli(home, "config set sevrerPort 80", &output), 2);
    EXPECT_NE(output.find("did you mean serverPort?"), std::string::npos) << output;
    // The file keeps the names it always had.
    EXPECT_NE(readFile(home / "tarnwick/tmp/do_not_delete_config/ConfigInfo.xml").find("<serverIP"), std::string::npos);
}

TEST(CliConfig, SetChecksValuesForTheirKind)
{
    TempDir home;
    const TempDir elsewhere;
    writeFile(elsewhere / "ca.pem", "certificate");
    struct Case {
        std::string field;
        std::string value;
        int status;
        std::string stored;
    };
    // The stored column is what get prints after each set. A refused set must leave the earlier
    // value in place: after 0x50 is refused, serverPort still reads 443 from the case before, and
    // the untouched loginServerPort reads 0. Booleans accept words in any case but refuse 2, and a
    // certificate path must name a file that exists.
    const Case cases[] = {
        {"serverPort", "443", 0, "443"},
        {"serverPort", "0x50", 2, "443"},
        {"loginServerPort", "65536", 2, "0"},
        {"proxyPort", "-1", 2, "0"},
        {"proxyPort", "65535", 0, "65535"},
        {"useHttps", "no", 0, "0"},
        {"useHttps", "TRUE", 0, "1"},
        {"useHttps", "2", 2, "1"},
        {"sslValidate", "maybe", 2, "1"},
        {"caCertificatePath", (elsewhere / "none.pem").string(), 2, ""},
        {"caCertificatePath", (elsewhere / "ca.pem").string(), 0, (elsewhere / "ca.pem").string()},
    };
    for (const auto& c : cases) {
        std::string output;
        // The single quotes keep each value, paths included, as one shell argument.
        EXPECT_EQ(cli(home, "config set " + c.field + " '" + c.value + "'", &output), c.status) << c.field << " " << c.value << ": " << output;
        ASSERT_EQ(cli(home, "config get " + c.field, &output), 0);
        EXPECT_EQ(output, c.stored + "\n") << c.field << " " << c.value;
    }
}

TEST(CliConfig, InternalFieldsShowOnlyWithAllAndAreNotSet)
{
    TempDir home;
    std::string output;
    ASSERT_EQ(cli(home, "config show", &output), 0);
    EXPECT_NE(output.find("serverIP = "), std::string::npos);
    ASSERT_EQ(cli(home, "config show --all", &output), 0);
    EXPECT_NE(output.find("serverIP = "), std::string::npos);
    for (const char* field : {"authorization", "userKey", "oldPass", "theNewPass"}) {
        ASSERT_EQ(cli(home, "config show", &output), 0);
        // The leading newline anchors the name at the start of a listing line, so another field
        // that merely ends in the same letters cannot match.
        EXPECT_EQ(output.find(std::string("\n") + field + " = "), std::string::npos) << field;
        ASSERT_EQ(cli(home, "config show --all", &output), 0);
        EXPECT_NE(output.find(std::string("\n") + field + " = "), std::string::npos) << field;
        // Internal fields can be seen with --all but never set, and the refused value must not
        // reach the file.
        EXPECT_EQ(cli(home, std::string("config set ") + field + " forged", &output), 2) << field;
        EXPECT_EQ(readFile(home / "tarnwick/tmp/do_not_delete_config/ConfigInfo.xml").find("forged"), std::string::npos) << field;
    }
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
    // Neither show nor logout may delete or rewrite a file in file_cache. Logout runs here with no
    // earlier sign-in.
    ASSERT_EQ(cli(home, "logout"), 0);
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(readFile(copy), "edited in an editor");
}
