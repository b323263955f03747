/*
 * Checks the manual pages in the packaging tree against the programs' own help. Each page must
 * format under groff with no warnings. Its rendered text must contain every command synopsis,
 * option, exit status and server form that CommandHelp and ServerUsage print. rendered() turns a
 * page into one line of plain text for substring searches, and optionsIn() collects option names
 * from help text. expectOptionsSetApart() reads the roff source itself and looks for a bold line
 * for each option.
 */
#include "cli/CommandHelp.h"
#include "cli/ManualPage.h"
#include "server/ServerUsage.h"
#include "support/Process.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

namespace tarnwick::test {
namespace {

// Page paths are built by appending a page name to this, so it keeps its trailing slash.
const std::string kPages = std::string(TARNWICK_BIN_DIR) + "/../packaging/man/";

// The page as man shows it, on one line, so that filling and justifying do
// not part words that belong together.
std::string rendered(const std::string& page)
{
    std::string out;
    // A 250n line length with hyphenation off keeps a long synopsis on one output line, and
    // -P-cbou asks the terminal driver for plain characters without bold or underline
    // overstriking, so find() sees bare words.
    runCommand("LC_ALL=C.UTF-8 groff -k -man -Tutf8 -rLL=250n -rHY=0 -P-cbou " + ReferenceService::shellQuote(kPages + page), &out);
    // Collapsing every run of whitespace to one space lets a search match a phrase that the page
    // indents or breaks across lines.
    return std::regex_replace(out, std::regex("\\s+"), " ");
}

// Every option a help text names ("-l", "--password-stdin").
std::set<std::string> optionsIn(const std::string& help)
{
    std::set<std::string> options;
    // An option counts only after the start, a space, '[' or '|'. So "[-l|--password-stdin]"
    // yields -l and --password-stdin, the hyphen inside "non-interactive" yields nothing, and
    // "--days N" yields "--days".
    const std::regex option(R"((^|[\s\[|])(--?[a-z][a-z-]*))");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
        options.insert((*it)[2]);
    return options;
}

// Each option line of a help text ("  --days N    days the link stays
// valid") stands in the page as an option in bold followed by its words.
void expectOptionsSetApart(const std::string& page, const std::string& help)
{
    const std::string roff = readFile(kPages + page);
    // Captures what follows two leading spaces up to the first gap of two or more spaces. So "
    // --days N    days the link stays valid" gives "--days N", which must appear in the roff as
    // the line ".B --days N" after escaping.
    const std::regex line(R"((^|\n)  (-[^\n]*?)  +\S)");
    for (std::sregex_iterator it(help.begin(), help.end(), line), end; it != end; ++it)
        EXPECT_NE(roff.find(".B " + ManualPage::escape((*it)[2]) + "\n"), std::string::npos) << page << ": " << (*it)[2];
    std::istringstream lines(help);
    for (std::string text; std::getline(lines, text);)
        if (text.rfind("  -", 0) == 0 && text.find("  ", 2) == std::string::npos)
            ADD_FAILURE() << page << ": no two spaces part the option from its words: " << text;
}

class ManualPages : public ::testing::TestWithParam<const char*> {};

TEST_P(ManualPages, RenderWithoutWarnings)
{
    std::string warnings;
    // -ww turns on every warning and -z discards the formatted output, so only diagnostics land in
    // the captured text.
    const int status = runCommand("LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z " + ReferenceService::shellQuote(kPages + GetParam()), &warnings);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    EXPECT_NE(rendered(GetParam()).find("SYNOPSIS"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ManualPages, ::testing::Values("tarnwick-cli.1", "tarnwick-server.1", "tarnwick.1"));

TEST(CliManualPage, NamesEveryCommandOptionAndExitStatus)
{
    const std::string page = rendered("tarnwick-cli.1");
    std::string help = CommandHelp::overview();
    for (const auto& command : CommandHelp::all()) {
        // The synopsis gets the same whitespace collapse as the rendered page, so a synopsis that
        // spans several lines still matches.
        EXPECT_NE(page.find(std::regex_replace(command.synopsis, std::regex("\\s+"), " ")), std::string::npos) << command.name;
        help += CommandHelp::explanation(command, "en");
    }
    for (const auto& option : optionsIn(help))
        EXPECT_NE(page.find(option), std::string::npos) << option;
    const std::string statuses = CommandHelp::exitStatuses("en");
    // A status line such as "\n  3   text" must appear in the page as "3 text": the number and the
    // first line of its meaning, joined by one space.
    const std::regex status(R"(\n  ([0-9]+) +([^\n]+))");
    for (std::sregex_iterator it(statuses.begin(), statuses.end(), status), end; it != end; ++it)
        EXPECT_NE(page.find((*it)[1].str() + " " + (*it)[2].str()), std::string::npos) << (*it)[0];
    expectOptionsSetApart("tarnwick-cli.1", help);
    EXPECT_NE(page.find("ConfigInfo.xml"), std::string::npos);
    EXPECT_NE(page.find("EXAMPLES"), std::string::npos);
}

TEST(ServerManualPage, NamesEveryFormAndOption)
{
    const std::string page = rendered("tarnwick-server.1");
    const std::string usage = ServerUsage::text();
    // The server forms are listed by hand here, so a new form must be added to this list as well
    // as to the page.
    for (const char* command :
         {"serve", "add-company", "device-policy", "add-user", "add-device", "add-share", "share-members", "policy", "notice", "suspend"})
        EXPECT_NE(page.find(command), std::string::npos) << command;
    for (const auto& option : optionsIn(usage))
        EXPECT_NE(page.find(option), std::string::npos) << option;
    expectOptionsSetApart("tarnwick-server.1", usage);
    EXPECT_NE(page.find("EXIT STATUS"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::test
