// The shell's current folder and Tab's candidates, without a terminal.
#include "cli/ShellCompletion.h"
#include "cli/ShellFolder.h"
#include "cli/Terminal.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// absolute joins a relative name to the current folder, folds "." and "..", and keeps a trailing
// slash. A path climbing above the top level yields nullopt: from My Folder/Docs, "../.." would go
// past My Folder.
TEST(ShellFolder, RelativePathsAreTakenFromTheCurrentFolder)
{
    ShellFolder folder;
    folder.setCurrent("My Folder/Docs");
    struct Case {
        std::string typed;
        std::optional<std::string> named;
    };
    // The last three cases begin with a top-level name or a slash, so they are taken as already
    // absolute and returned unchanged.
    const Case cases[] = {
        {"a.txt", "My Folder/Docs/a.txt"},
        {"./sub/b.txt", "My Folder/Docs/sub/b.txt"},
        {"..", "My Folder"},
        {"../Other/", "My Folder/Other/"},
        {"../..", std::nullopt},
        {".", "My Folder/Docs"},
        {"Shared Folder/team/c.txt", "Shared Folder/team/c.txt"},
        {"/SHAREFOLDER/team", "/SHAREFOLDER/team"},
        {"共有フォルダ/team", "共有フォルダ/team"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder.absolute(c.typed), c.named) << c.typed;
}

TEST(ShellFolder, OnlyTheRemoteWordsOfACommandAreResolved)
{
    ShellFolder folder;
    folder.setCurrent("Shared Folder/team");
    struct Case {
        ShellFolder::Args typed;
        ShellFolder::Args run;
    };
    // Only words in remote positions change. For get, every name except the final local target is
    // resolved; for put, only the last word; for rename, only the first name. Option values such
    // as on and the author name stay as typed. An ls with no path gets the current folder
    // appended, and a word after "--" is resolved even when it begins with a dash.
    const Case cases[] = {
        {{"get", "a.txt", "b.txt", "local"}, {"get", "Shared Folder/team/a.txt", "Shared Folder/team/b.txt", "local"}},
        {{"put", "--edit-permission", "on", "here.txt", "sub"}, {"put", "--edit-permission", "on", "here.txt", "Shared Folder/team/sub"}},
        {{"rename", "a.txt", "b.txt"}, {"rename", "Shared Folder/team/a.txt", "b.txt"}},
        {{"chmod", "on", "a.txt"}, {"chmod", "on", "Shared Folder/team/a.txt"}},
        {{"search", "--author", ".", "alice"}, {"search", "--author", "Shared Folder/team", "alice"}},
        {{"ls", "-l", "My Folder/x"}, {"ls", "-l", "My Folder/x"}},
        {{"whoami"}, {"whoami"}},
        {{"ls", "-l"}, {"ls", "-l", "Shared Folder/team"}},
        {{"get", "a.txt"}, {"get", "Shared Folder/team/a.txt"}},
        {{"rm", "--", "-odd"}, {"rm", "--", "Shared Folder/team/-odd"}},
    };
    for (const auto& c : cases) {
        std::string bad;
        // bad is an output that is filled only when a word cannot be resolved.
        EXPECT_EQ(folder.resolveWords(c.typed, bad), c.run) << c.typed[0];
    }
    std::string bad;
    // A word that climbs above the top level makes the whole command fail, and that word is copied
    // into bad so the shell can name it.
    EXPECT_FALSE(folder.resolveWords({"ls", "../../.."}, bad));
    EXPECT_EQ(bad, "../../..");
}

TEST(ShellCompletion, OffersCommandsFirstAndNamesAfter)
{
    EXPECT_EQ(ShellCompletion::commands("mk"), std::vector<std::string>{"mkdir"});
    // Command names matching the prefix come back in sorted order, and no match gives an empty
    // list.
    EXPECT_EQ(ShellCompletion::commands("p"), (std::vector<std::string>{"passwd", "print", "print-delete", "prints", "publish", "put", "pwd"}));
    EXPECT_EQ(ShellCompletion::commands("sh"), std::vector<std::string>{});
    const std::vector<ShellCompletion::Name> entries = {{"report.txt", false}, {"reports", true}, {"photo.jpg", false}};
    // Only the last path part is matched against the entries. Folders get a trailing slash, and
    // the typed folder part is kept in front of each candidate.
    EXPECT_EQ(ShellCompletion::names("re", entries), (std::vector<std::string>{"report.txt", "reports/"}));
    EXPECT_EQ(ShellCompletion::names("My Folder/Docs/ph", entries), std::vector<std::string>{"My Folder/Docs/photo.jpg"});
    EXPECT_EQ(ShellCompletion::names("x", entries), std::vector<std::string>{});
    // The folder part runs up to and including the last slash.
    EXPECT_EQ(ShellCompletion::folderPart("My Folder/Docs/ph"), "My Folder/Docs/");
}

// A name Tab completes is written so that the shell's own line parser reads
// it back as that name, whichever quote the user opened, and what was typed
// of it stays as typed.
TEST(ShellCompletion, WritesNamesTheLineReadsBackAsTheyAre)
{
    const std::vector<std::string> names = {"My Folder/",  "report 2024.txt", "it's here.txt", "say \"hi\".txt",
                                            "back\\slash", "tab\there",       "plain.txt"};
    // Each name is completed after a word with no quote, with an open double quote, and with an
    // open single quote.
    for (const std::string opened : {"", "\"", "'"}) {
        const auto typed = ShellCompletion::typedWord("get " + opened);
        for (const auto& name : names) {
            const std::string written = ShellCompletion::completed(typed, name);
            // An opened folder's quote stays open for the names that follow it.
            const std::string line = "get " + written + (name.ends_with("/") ? opened : std::string());
            // Splitting the finished line must give back exactly the command and the original
            // name, whatever quoting or escaping was written.
            EXPECT_EQ(Terminal::splitWords(line), (std::vector<std::string>{"get", name})) << written;
        }
    }
    struct Case {
        std::string line;
        std::string name;
        std::string written;
    };
    // Without a quote, blanks are escaped with a backslash. An opened double quote stays open
    // after a folder so later names can continue it, and a single quote is closed after a file.
    // Text already typed, including quotes closed earlier, is kept as typed, and only the added
    // part is escaped.
    const std::vector<Case> cases = {
        {"get pl", "plain.txt", "plain.txt"},
        {"get My", "My Folder/", "My\\ Folder/"},
        {"get \"My Fo", "My Folder/", "\"My Folder/"},
        {"get 'a", "a b.txt", "'a b.txt'"},
        {"get \"My Folder\"/r", "My Folder/report 2024.txt", "\"My Folder\"/report\\ 2024.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellCompletion::completed(ShellCompletion::typedWord(c.line), c.name), c.written) << c.line;
}

// The word under the cursor runs back over quoted and escaped blanks; its
// text is what the parser would read, and an open quote is kept.
TEST(ShellCompletion, FindsTheWordBeingTypedInsideQuotes)
{
    struct Case {
        std::string line;
        size_t start;
        std::string word;
        char quote;
    };
    // start is the offset in the line where the word begins, counting any quote it opened. word is
    // the text with closed quotes and escapes removed: in the put case, the word starting at
    // offset 10 reads My Folder/Do. quote is '\0' when no quote is left open at the end of the
    // line.
    const std::vector<Case> cases = {
        {"get My", 4, "My", '\0'},
        {"get My\\ Fo", 4, "My Fo", '\0'},
        {"get \"My Fo", 4, "My Fo", '"'},
        {"get 'My Folder/re", 4, "My Folder/re", '\''},
        {"put a.txt \"My Folder\"/Do", 10, "My Folder/Do", '\0'},
        {"ls ", 3, "", '\0'},
        {"", 0, "", '\0'},
    };
    for (const auto& c : cases) {
        const auto typed = ShellCompletion::typedWord(c.line);
        EXPECT_EQ(typed.start, c.start) << c.line;
        EXPECT_EQ(typed.word, c.word) << c.line;
        EXPECT_EQ(typed.quote, c.quote) << c.line;
    }
}
