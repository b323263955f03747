/*
 * Checks the pure helpers of StorageServiceLogic and FileLockError without a service: which
 * entries a listing hides, the order it shows them in, server paths for searches, local names
 * allowed on disk, and the text or tables made from XML replies. Most tests are table-driven: each
 * row is run through the helper and compared with the expected value, with the row's key streamed
 * into the failure message so a broken row can be found. Listing entries come from entry(), so
 * every case sets the same four fields and leaves the rest at their defaults.
 */
#include "storage/FileLockError.h"
#include "storage/StorageServiceLogic.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Builds a fresh shared entry from the four fields the filter and the sort read; the cases pair
// type 1 with "/FOLDER" keys and the default 0 with "/FILE" keys.
std::shared_ptr<fileInformation> entry(const std::string& uk, const std::string& fullPath, const std::string& name, std::uint64_t type = 0)
{
    auto e = std::make_shared<fileInformation>();
    e->setUk(uk);
    e->setFullPath(fullPath);
    e->setDisplayName(name);
    e->setFileType(type);
    return e;
}

TEST(StorageFilter, HidesControlHiddenAndNonShortcutFavourites)
{
    struct Case {
        const char* uk;
        const char* fullPath;
        const char* name;
        std::uint64_t type;
        bool shown;
    };
    // One row per rule: a control file under BackupFolder and a dot-file are hidden, anything
    // inside ".Favorite." is hidden except a plain file ending in ".fvrt", and an ordinary file is
    // shown.
    const Case cases[] = {
        {"/FILE/BackupFolder/.SyncCtrl", "/BackupFolder/.SyncCtrl", ".SyncCtrl", 0, false},
        {"/FILE/a/.DS_Store", "/a/.DS_Store", ".DS_Store", 0, false},
        {"/FOLDER/.Favorite./sub", "/.Favorite./sub", "sub", 1, false},
        {"/FILE/.Favorite./a.fvrt", "/.Favorite./a.fvrt", "a.fvrt", 0, true},
        {"/FILE/.Favorite./b.txt", "/.Favorite./b.txt", "b.txt", 0, false},
        {"/FILE/docs/report.txt", "/docs/report.txt", "report.txt", 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StorageServiceLogic::filterFile(*entry(c.uk, c.fullPath, c.name, c.type)), c.shown) << c.uk;
}

TEST(StorageOrder, FoldersFirstBackupFirstThenNamesIgnoringCase)
{
    // The input is shuffled so that no order survives by accident; BackupFolder must come first
    // even though "alpha" sorts before it by name.
    StorageServiceLogic::EntryList list{entry("/FILE/b.txt", "/b.txt", "b.txt"), entry("/FOLDER/zeta", "/zeta", "zeta", 1),
                                        entry("/FILE/A.txt", "/A.txt", "A.txt"), entry("/FOLDER/BackupFolder", "/BackupFolder", "BackupFolder", 1),
                                        entry("/FOLDER/alpha", "/alpha", "alpha", 1)};
    StorageServiceLogic::sortEntries(list);
    std::vector<std::string> names;
    for (const auto& e : list)
        names.push_back(e->displayName());
    EXPECT_EQ(names, (std::vector<std::string>{"BackupFolder", "alpha", "zeta", "A.txt", "b.txt"}));
}

TEST(StorageOrder, NamesDifferingOnlyInCaseOrPastAsciiKeepTheirOrder)
{
    // Case is folded for ASCII letters only; a tie in folded names is broken
    // byte for byte, a name that is the start of another comes first, and
    // UTF-8 bytes sort after every ASCII letter.
    StorageServiceLogic::EntryList list;
    // Traced: "A" and "a" fold to the same name, and 'A' (0x41) is below 'a' (0x61), so "A" comes
    // first. "ab" comes before "abc" because it is the start of it. The two-byte non-ASCII name
    // ends up last.
    for (const char* name : {"b", "\xC3\xA9", "B", "ab", "a", "Ab", "z", "A", "abc"})
        list.push_back(entry(std::string("/FILE/") + name, std::string("/") + name, name));
    StorageServiceLogic::sortEntries(list);
    std::vector<std::string> names;
    for (const auto& e : list)
        names.push_back(e->displayName());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "Ab", "ab", "abc", "B", "b", "z", "\xC3\xA9"}));
}

TEST(StoragePaths, CorrectPathFoldsRunsOfSlashes)
{
    // Any run of slashes becomes one, wherever it appears, including at the start.
    EXPECT_EQ(StorageServiceLogic::correctPath("/FOLDER//a///b"), "/FOLDER/a/b");
    EXPECT_EQ(StorageServiceLogic::correctPath("//x"), "/x");
    // An empty path stays empty and is not turned into "/".
    EXPECT_EQ(StorageServiceLogic::correctPath(""), "");
}

TEST(StoragePaths, SearchPathEscapesTheKeywordOnly)
{
    struct Case {
        const char* folder;
        const char* keyword;
        bool byName;
        const char* path;
    };
    // "/FOLDER" maps to "/SEARCH" and "/SHAREFOLDER" to "/SHARESEARCH", and byName picks
    // "filename" over "authname". Reserved characters in the keyword become percent escapes, and
    // so does "%" itself ("50%" becomes "50%25"), so the keyword cannot add query fields.
    const Case cases[] = {
        {"/FOLDER", "report", true, "/SEARCH?filename=report"},
        {"/SHAREFOLDER/docs", "ann", false, "/SHARESEARCH/docs?authname=ann"},
        {"/FOLDER/my docs", "a&b=c?d#e+f", true, "/SEARCH/my%20docs?filename=a%26b%3Dc%3Fd%23e%2Bf"},
        {"/FOLDER", "50%", true, "/SEARCH?filename=50%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StorageServiceLogic::searchPath(c.folder, c.keyword, c.byName).value_or("-"), c.path) << c.keyword;
    // A "/FILE" path has no search form, so the helper returns an empty optional.
    EXPECT_FALSE(StorageServiceLogic::searchPath("/FILE/x", "a", true));
}

TEST(StoragePaths, LocalNamesThatLeaveTheTargetAreRefused)
{
    // Refused: empty, a bare dot segment, anything that holds a separator, and absolute paths.
    for (const char* name : {"", ".", "..", "../x", "a/b", "/etc"})
        EXPECT_FALSE(StorageServiceLogic::isSafeLocalName(name)) << name;
    // The length is given, so the NUL inside the name is kept; built from a plain C string, the
    // name would stop at "a".
    EXPECT_FALSE(StorageServiceLogic::isSafeLocalName(std::string("a\0b", 3)));
    // Dots are allowed as long as the name is not "." or "..", and so are spaces and non-ASCII
    // characters.
    for (const char* name : {"a.txt", "..a", "a..", ".hidden", "名前 1.txt"})
        EXPECT_TRUE(StorageServiceLogic::isSafeLocalName(name)) << name;
}

TEST(StoragePublish, ReplyBecomesTableWithoutMissingKeys)
{
    // The reply's element names map to the table's own keys: valid-day to "validDay" and
    // download-key to "downloadUrl".
    auto table = StorageServiceLogic::parsePublishXMLData(
        "<MakeUrlResult><valid-day>Sat, 19 Dec 2026 10:00:00 GMT</valid-day><download-key>/weblink/k1</download-key></MakeUrlResult>");
    EXPECT_EQ(table.stringOr("validDay", ""), "Sat, 19 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(table.stringOr("downloadUrl", ""), "/weblink/k1");
    // An element missing from the reply leaves no key at all, not an empty string.
    EXPECT_FALSE(table.has("downloadPassword"));
    // Malformed XML gives an empty table, not a partial one.
    EXPECT_TRUE(StorageServiceLogic::parsePublishXMLData("not xml <").empty());
}

TEST(StorageLock, ConflictReplyNamesTheHolder)
{
    // The reply has two UserId elements; the one after Code is expected to win, so it must not be
    // first-match.
    auto locked = FileLockError::fromReply(
        "<LockFileResult><UserId>early</UserId><Code>FileStatusError_locked</Code><UserId>bob</UserId><UserName>Bob B</UserName></LockFileResult>");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->type, 0);
    EXPECT_EQ(locked->lockingUserID, "bob");
    EXPECT_EQ(locked->lockingUserName, "Bob B");
    auto updating = FileLockError::fromReply("<R><Code>FileStatusError_updating</Code></R>");
    ASSERT_TRUE(updating);
    EXPECT_EQ(updating->type, 1);
    // A well-formed reply with an unknown Code still gives a value, with type -1, so it is
    // dereferenced without a check.
    EXPECT_EQ(FileLockError::fromReply("<R><Code>Other</Code></R>")->type, -1);
    // Both malformed and empty replies give no value at all.
    EXPECT_FALSE(FileLockError::fromReply("<<<"));
    EXPECT_FALSE(FileLockError::fromReply(""));
}

TEST(StoragePrint, ResultTextByOutputMessage)
{
    // Rows map (output message, detail) to text: "0" and "3" both count as success, "-1" shows the
    // detail when there is one and a fixed key when there is not, and an unknown code is echoed as
    // "Unknown type: " followed by the code.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"0", ""}, "message_file_print_login_success"},
        {{"3", ""}, "message_file_print_login_success"},
        {{"-1", "detail"}, "detail"},
        {{"-1", ""}, "message_can_not_login_print_for_sever_access_error"},
        {{"-2", ""}, "message_can_not_plan_for_big_file_size"},
        {{"-3", ""}, "message_can_not_plan_for_not_existed_file"},
        {{"-4", ""}, "message_can_not_plan_for_max_plans"},
        {{"-7", ""}, "Unknown type: -7"},
    };
    for (const auto& [in, text] : cases)
        EXPECT_EQ(StorageServiceLogic::netPrintResultText(in.first, in.second), text) << in.first;
}

}  // namespace
