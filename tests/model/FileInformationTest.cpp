/*
 * Tests fileInformation, the record for one file or folder. It covers the defaults of a new entry,
 * type codes and display texts derived from the name's extension, size formatting, access type
 * from edit flags, and shortcut detection. It also checks which fields copying and comparison
 * keep, and that text fields read whole while another thread writes them.
 */
#include "model/fileInformation.h"

#include <gtest/gtest.h>
#include <thread>

using namespace tarnwick;

// Offline flag and expiry start at -1, which is distinct from 0. File type 0 counts as a file.
TEST(FileInformation, NewEntryStartsEmptyWithOfflineValuesUnset)
{
    fileInformation entry;
    EXPECT_EQ(entry.offlineflg(), -1);
    EXPECT_EQ(entry.expiretime(), -1);
    EXPECT_FALSE(entry.isOffLineMode());
    EXPECT_TRUE(entry.childrens().empty());
    EXPECT_FALSE(entry.hasDisplayName());
    EXPECT_EQ(entry.displayName(), "");
    EXPECT_TRUE(entry.isFile());
    EXPECT_EQ(entry.thumb(), nullptr);
}

// The static setFileType derives fileExt from the last extension of the display name, ignoring
// case. Folder type 1 overrides the name, so x.pdf as a folder gives 15. Only the final dot
// segment counts: archive.tar.gz and a trailing dot give 0, and a dot in an earlier path segment
// is ignored. wav and m4a share code 3, while caf has 6.
TEST(FileInformation, TypeCodesAndTextsByName)
{
    struct Case {
        const char* name;
        bool folder;
        std::int64_t code;
        const char* text;
    };
    const Case cases[] = {
        {"README", false, 0, "不明"},         {"a.zip", false, 0, "不明"},
        {"PHOTO.JPG", false, 2, "写真"},      {"x.pdf", true, 15, "フォルダ"},
        {"x.pdf", false, 8, "PDF"},           {"song.wav", false, 3, "動画"},
        {"voice.m4a", false, 3, "動画"},      {"voice.caf", false, 6, "録音"},
        {"memo.txt", false, 5, "メモ"},       {"deck.PPTX", false, 14, "パワーポイント"},
        {"a.docx", false, 7, "ワード"},       {"b.xlsx", false, 9, "エクセル"},
        {"c.csv", false, 24, "CSV"},          {"d.rtf", false, 10, "RTF"},
        {"e.xps", false, 11, "XPS"},          {"f.xbd", false, 12, "XBD"},
        {"g.xdw", false, 13, "XDW"},          {"h.htm", false, 22, "HTML"},
        {"i.ehtml", false, 23, "EHTML"},      {"dir.v2/plain", false, 0, "不明"},
        {"archive.tar.gz", false, 0, "不明"}, {"trailing.", false, 0, "不明"},
    };
    for (const auto& c : cases) {
        fileInformation entry;
        entry.setDisplayName(c.name);
        entry.setFileType(c.folder ? 1 : 0);
        fileInformation::setFileType(entry);
        EXPECT_EQ(entry.fileExt(), c.code) << c.name;
        EXPECT_EQ(fileInformation::getFileTypeString(entry), c.text) << c.name;
    }
}

// Codes never derived from names (1, 4, 16, 21) still have texts. Codes without a label, such as
// 17, 20, negative values and 25, give the same text as code 0.
TEST(FileInformation, TextsOfCodesNeverMadeFromNames)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {1, "イベント"}, {4, "通話"}, {16, "送信中"}, {21, "ショートカット"}, {17, "不明"}, {20, "不明"}, {-1, "不明"}, {25, "不明"},
    };
    for (const auto& [code, text] : cases) {
        fileInformation entry;
        entry.setFileExt(code);
        EXPECT_EQ(fileInformation::getFileTypeString(entry), text) << code;
    }
}

// Units step by 1024. Below 1024 the count is shown as a whole number of bytes, and above it with
// one decimal. The unit advances only at the exact power, so 1048575 bytes is 1023.999 KB, which
// rounds to "1024.0 KB" rather than "1.0 MB".
TEST(FileInformation, SizeTexts)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741824, "1.0 GB"},
        {1099511627775LL, "1024.0 GB"},
        {1099511627776LL, "1.0 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(fileInformation::formatFileSize(bytes), text) << bytes;
}

TEST(FileInformation, AccessTypeAndShortcuts)
{
    struct Case {
        std::int64_t canEdit, editpermission, accessType;
        bool red;
    };
    // accessType is 1 whenever canEdit is 1, 2 when only editpermission is 1, and 3 when neither
    // is set. Only type 3 gets the red icon.
    for (auto c : {Case{1, 0, 1, false}, Case{1, 1, 1, false}, Case{0, 1, 2, false}, Case{0, 0, 3, true}}) {
        fileInformation entry;
        entry.setCanEdit(c.canEdit);
        entry.setEditpermission(c.editpermission);
        EXPECT_EQ(entry.accessType(), c.accessType);
        EXPECT_EQ(entry.isRedIconFileForPS(), c.red);
    }
    struct Shortcut {
        const char* name;
        bool folder, file;
    };
    // A name ending in ".folder.fvrt" is a folder shortcut, and any other name ending in ".fvrt"
    // is a file shortcut. ".fvrt" in the middle of a name makes neither.
    for (auto c : {Shortcut{"a.folder.fvrt", true, false}, Shortcut{"a.fvrt", false, true}, Shortcut{"a.fvrt.txt", false, false}}) {
        fileInformation entry;
        entry.setDisplayName(c.name);
        EXPECT_EQ(entry.isShortCutOfFolder(), c.folder) << c.name;
        EXPECT_EQ(entry.isShortCutOfFile(), c.file) << c.name;
    }
}

namespace {

// Fills every text field through the TARNWICK_FILE_TEXT_FIELDS macro with "<name>-value", and
// every other field with a non-default value. A copy or comparison that drops any field therefore
// shows up in the tests below.
std::shared_ptr<fileInformation> fullEntry()
{
    auto entry = std::make_shared<fileInformation>();
#define SET_TEXT(name, Name) entry->set##Name(#name "-value");
    TARNWICK_FILE_TEXT_FIELDS(SET_TEXT)
#undef SET_TEXT
    entry->setFileType(1);
    entry->setFileSize(4096);
    entry->setIsEmpty(true);
    entry->setFileExt(15);
    entry->setCanEdit(1);
    entry->setEditpermission(1);
    entry->setOfflineflg(3);
    entry->setExpiretime(7);
    entry->setIsOffLineMode(true);
    entry->setIsManager(true);
    entry->setIsReadOnly(true);
    entry->setIndexColumnAt(2);
    entry->setIndexRowAt(5);
    entry->setIsSearchResult(true);
    entry->setThumb(std::make_shared<const std::string>("png"));
    entry->childrens().push_back(std::make_shared<fileInformation>());
    return entry;
}

}  // namespace

// The copy keeps text fields, sizes, flags, isReadOnly and isManager. It drops the children, the
// thumbnail, the URL, the grid position and the search-result flag.
TEST(FileInformation, CopyKeepsPersistentFieldsOnly)
{
    auto entry = fullEntry();
    auto copy = entry->copy();
    EXPECT_TRUE(copy->compareFileInformation(*entry));
    EXPECT_EQ(copy->lockUserId(), "lockUserId-value");
    EXPECT_EQ(copy->actionDest(), "actionDest-value");
    EXPECT_TRUE(copy->isReadOnly());
    EXPECT_TRUE(copy->isManager());
    EXPECT_TRUE(copy->childrens().empty());
    EXPECT_EQ(copy->thumb(), nullptr);
    EXPECT_FALSE(copy->hasUrl());
    EXPECT_EQ(copy->indexColumnAt(), 0);
    EXPECT_EQ(copy->indexRowAt(), 0);
    EXPECT_FALSE(copy->isSearchResult());
}

// Equality ignores isManager, isReadOnly, the thumbnail and the URL. An unset text field still
// differs from one set to the empty string, and changing expiretime or a text field breaks
// equality.
TEST(FileInformation, EqualityIgnoresDisplayFieldsButTellsAbsentFromEmpty)
{
    auto a = fullEntry();
    auto b = a->copy();
    b->setIsManager(false);
    b->setIsReadOnly(false);
    b->setThumb(nullptr);
    b->setUrl("file:///elsewhere");
    EXPECT_TRUE(a->compareFileInformation(*b));

    fileInformation absent, empty;
    empty.setLockUserId("");
    EXPECT_FALSE(absent.compareFileInformation(empty));
    EXPECT_TRUE(absent.compareFileInformation(fileInformation()));

    auto c = a->copy();
    c->setExpiretime(8);
    EXPECT_FALSE(a->compareFileInformation(*c));
    auto d = a->copy();
    d->setActionDest("other");
    EXPECT_FALSE(a->compareFileInformation(*d));
}

// One thread alternates between 4096- and 8192-character names while the main thread reads. Each
// read must be empty (before the first write) or one whole value, never a mix of both, so the
// accessors must serialize access to the text.
TEST(FileInformation, TextFieldsStayWholeUnderConcurrentWrites)
{
    fileInformation entry;
    const std::string first(4096, 'a'), second(8192, 'b');
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            entry.setDisplayName(i % 2 ? first : second);
    });
    for (int i = 0; i < 2000; ++i) {
        auto seen = entry.displayName();
        ASSERT_TRUE(seen.empty() || seen == first || seen == second);
    }
    writer.join();
}
