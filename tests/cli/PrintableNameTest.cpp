// Text from a server as the human listings print it: one line, no control
// characters, and every escape distinguishable from a name.
#include "cli/EntryFormat.h"
#include "cli/TerminalAlertPresenter.h"
#include "platform/AlertView.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(PrintableName, ControlCharactersAndStrayBytesBecomeEscapes)
{
    struct Case {
        std::string raw;
        std::string shown;
    } cases[] = {
        {"report.txt", "report.txt"},
        {"日本語 名前.txt", "日本語 名前.txt"},
        {"two\nlines", "two\\nlines"},
        {"cr\r.txt", "cr\\r.txt"},
        {"tab\there", "tab\\there"},
        {"\x1b[2Jclear", "\\x1b[2Jclear"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x9b"
         "csi",
         "c1\\u009bcsi"},
        {"stray\xff", "stray\\xff"},
        {"back\\slash", "back\\\\slash"},
        {"a\\nb", "a\\\\nb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntryFormat::printable(c.raw), c.shown) << c.shown;
        EXPECT_EQ(EntryFormat::printable(c.raw).find_first_of(std::string("\n\r\t\x1b\x7f\0", 6)), std::string::npos) << c.shown;
    }
}

// An alert can carry a name from the server (a folder that could not be
// read): its own line breaks stay, control characters do not reach the terminal.
TEST(PrintableName, AlertsKeepTheirLineBreaksButNoControlCharacters)
{
    const auto line = TerminalAlertPresenter::line(AlertView::alertWithTitle("ti\x1b]0;tle", "first \x1b[2Jline\nsecond\rline"));
    EXPECT_EQ(line, "ti\\x1b]0;tle: first \\x1b[2Jline\nsecond\\rline");
}
