#include "http/ASIHTTPRequest.h"
#include "support/Process.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

namespace tarnwick::test {
namespace {

// The version as project() in the top CMakeLists.txt sets it: the one place
// a release changes it.
std::string projectVersion()
{
    const std::string cmake = readFile(std::filesystem::path(TARNWICK_SOURCE_DIR) / "CMakeLists.txt");
    std::smatch match;
    if (!std::regex_search(cmake, match, std::regex(R"(project\(Tarnwick VERSION ([0-9.]+))")))
        return "";
    return match[1];
}

class ProgramVersion : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramVersion, VersionOptionPrintsTheProjectVersion)
{
    const std::string program = GetParam();
    std::string out;
    // Standard output alone: Qt may remark on the environment on standard error.
    const int status = runCommand("(QT_QPA_PLATFORM=offscreen timeout 60 " +
                                      ReferenceService::shellQuote(std::string(TARNWICK_BIN_DIR) + "/" + program) + " --version 2>/dev/null)",
                                  &out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, program + " " + projectVersion() + "\n");
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramVersion, ::testing::Values("tarnwick-cli", "tarnwick-server", "tarnwick"));

// Over ssh or in a console there is no display: the options that need no
// window still answer, and a start says why no window can show instead of
// aborting inside Qt.
TEST(DesktopClientWithoutADisplay, AnswersItsOptionsAndSaysWhyNoWindowShows)
{
    const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANGUAGE=en timeout 60 " +
                                ReferenceService::shellQuote(std::string(TARNWICK_BIN_DIR) + "/tarnwick");
    const struct {
        const char* arguments;
        int status;
        std::string says;
    } cases[] = {
        {" --version", 0, "tarnwick " + projectVersion() + "\n"},
        {" --help", 0, "--version"},
        {"", 1, "no display"},
    };
    for (const auto& c : cases) {
        std::string out;
        const int status = runCommand("(" + program + c.arguments + " 2>&1)", &out);
        EXPECT_EQ(status, c.status) << c.arguments << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.arguments << "\n" << out;
    }
    // A display that is named but gone (a closed ssh forward, a stale
    // DISPLAY) is named in the message, without Qt's advice to reinstall.
    std::string out;
    const int status = runCommand("(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:7391 LANGUAGE=en timeout 60 " +
                                      ReferenceService::shellQuote(std::string(TARNWICK_BIN_DIR) + "/tarnwick") + " 2>&1)",
                                  &out);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("\":7391\" cannot be opened"), std::string::npos) << out;
    EXPECT_EQ(out.find("Reinstalling"), std::string::npos) << out;
}

TEST(UserAgentVersion, NamesTheProjectVersionInItsUsualForm)
{
    ASSERT_FALSE(projectVersion().empty());
    EXPECT_EQ(ASIHTTPRequest::defaultUserAgentString().rfind("Tarnwick " + projectVersion() + " (X11; Linux ", 0), 0u)
        << ASIHTTPRequest::defaultUserAgentString();
}

}  // namespace
}  // namespace tarnwick::test
