/*
 * Tests cache clearing, the helper that marks files append-only by changing write bits, the
 * cc_crypto block cipher wrapper, and the TextValue readers of free text into integers and
 * booleans. The cache test builds a tree under a temporary area, including read-only files, a
 * read-only folder and symbolic links leading outside, then clears it and checks what remains. The
 * cipher tests share one fixed 16-byte key and IV.
 */
#include "local/LocalCache.h"
#include "local/TextValue.h"
#include "local/cc_crypto.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

// Both are 16 bytes. A shorter key or an empty IV is refused, as RefusesWhatItCannotTransform
// shows.
const std::string kKey("0123456789abcdef");
const std::string kIv("fedcba9876543210");

// Creates missing parent folders first, so callers can name a deep path in one step.
void put(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    test::writeFile(path, content);
}

// Collects direct entries only, by file name. The set's ordering makes the comparison independent
// of directory order.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// Clearing keeps only the top-level folders cmd_cache, do_not_delete_command,
// do_not_delete_config, do_not_delete_info, file_cache and kept_edits; do_not_delete_log is not
// protected. Files beside the area are untouched. Read-only files and a 0500 folder must still be
// removed. Links are removed as links without being followed, so the outside file keeps both its
// content and its 0400 mode.
TEST(LocalCache, ClearingKeepsTheProtectedCategoriesAndTheCopiesOpenForEditing)
{
    test::TempDir dir;
    const fs::path tmp = dir / "tmp";
    for (const char* keep : {"cmd_cache", "do_not_delete_command", "do_not_delete_config", "do_not_delete_info"}) {
        put(tmp / keep / "kept.txt", keep);
    }
    put(tmp / "do_not_delete_log" / "a.log", "x");
    put(tmp / "file_cache" / "F1" / "report.pdf", "pdf");
    put(tmp / "kept_edits" / "E1" / "report.txt", "edited");
    put(tmp / "stray.txt", "x");
    put(dir / "ConfigInfo.xml", "earlier location, never cleared");

    // Read-only copies (our append-only stand-in) and a read-only folder.
    const fs::path locked = tmp / "old_cache" / "F2";
    put(locked / "edited.docx", "doc");
    ASSERT_TRUE(LocalCache::setAppendOnly((locked / "edited.docx").string(), true));
    ::chmod(locked.c_str(), 0500);

    // A link out of the area: the link goes, its target and mode stay.
    put(dir / "outside.txt", "outside");
    ::chmod((dir / "outside.txt").c_str(), 0400);
    fs::create_directories(tmp / "old_cache" / "F1");
    fs::create_symlink(dir / "outside.txt", tmp / "old_cache" / "F1" / "link");
    // This link points at the temporary root, which contains the area itself. Following it during
    // removal would delete the whole test tree.
    fs::create_directory_symlink(dir.path(), tmp / "linked_folder");

    LocalCache::clearCache(tmp.string());

    EXPECT_EQ(namesIn(tmp), (std::set<std::string>{"cmd_cache", "do_not_delete_command", "do_not_delete_config", "do_not_delete_info", "file_cache",
                                                   "kept_edits"}));
    EXPECT_EQ(test::readFile(tmp / "file_cache" / "F1" / "report.pdf"), "pdf");
    EXPECT_EQ(test::readFile(tmp / "kept_edits" / "E1" / "report.txt"), "edited");
    EXPECT_EQ(test::readFile(tmp / "do_not_delete_config" / "kept.txt"), "do_not_delete_config");
    EXPECT_EQ(test::readFile(dir / "ConfigInfo.xml"), "earlier location, never cleared");
    EXPECT_EQ(test::readFile(dir / "outside.txt"), "outside");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "outside.txt").c_str(), &info), 0);
    // The mode is checked as well as the content, since altering the link target's permissions
    // would be a change even without deletion.
    EXPECT_EQ(info.st_mode & 0777, 0400u);
}

TEST(LocalCache, ClearingAMissingAreaDoesNothing)
{
    test::TempDir dir;
    LocalCache::clearCache((dir / "absent").string());
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

// Turning append-only on clears every write bit (0664 becomes 0444). Turning it off gives back
// only the owner's write bit (0444 becomes 0644), so group write is not regained. A missing path
// returns false.
TEST(LocalCache, AppendOnlyTakesWriteBitsAwayAndGivesTheOwnersBack)
{
    test::TempDir dir;
    put(dir / "f", "x");
    ::chmod((dir / "f").c_str(), 0664);
    struct stat info {};
    ASSERT_TRUE(LocalCache::setAppendOnly((dir / "f").string(), true));
    ::stat((dir / "f").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    ASSERT_TRUE(LocalCache::setAppendOnly((dir / "f").string(), false));
    ::stat((dir / "f").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_FALSE(LocalCache::setAppendOnly((dir / "missing").string(), true));
}

// Output length is the input rounded up to the next multiple of 16, with at least one extra byte:
// 0 gives 16, 15 gives 16, 16 gives 32, 1000 gives 1008. CLen reports the length of the last
// result. A separate object decrypts, so no state carries over from encryption.
TEST(Cipher, EncryptsWholePaddedBlocksAndDecryptsThemBack)
{
    for (const std::string& plain : {std::string(), std::string("a"), std::string(15, 'x'), std::string(16, 'y'), std::string(1000, '\0')}) {
        cc_crypto encrypt(cc_crypto::kEncrypt, kKey, kIv);
        auto cipherText = encrypt.CCCrypto(plain);
        ASSERT_TRUE(cipherText);
        EXPECT_EQ(cipherText->size(), (plain.size() / 16 + 1) * 16) << plain.size();
        EXPECT_EQ(encrypt.CLen(), cipherText->size());
        cc_crypto decrypt(cc_crypto::kDecrypt, kKey, kIv);
        EXPECT_EQ(decrypt.CCCrypto(*cipherText), plain);
        EXPECT_EQ(decrypt.CLen(), plain.size());
    }
}

// Refusals come back as an empty optional: a short key, an empty IV, an operation code other than
// the two constants, and ciphertext that is empty or not a multiple of 16. After failures CLen is
// 0. A key differing in one byte must not yield the plaintext. It may fail or return other bytes,
// hence value_or("").
TEST(Cipher, RefusesWhatItCannotTransform)
{
    EXPECT_FALSE(cc_crypto(cc_crypto::kEncrypt, "short", kIv).CCCrypto("x"));
    EXPECT_FALSE(cc_crypto(cc_crypto::kEncrypt, kKey, "").CCCrypto("x"));
    EXPECT_FALSE(cc_crypto(7, kKey, kIv).CCCrypto("x"));
    cc_crypto decrypt(cc_crypto::kDecrypt, kKey, kIv);
    EXPECT_FALSE(decrypt.CCCrypto(""));
    EXPECT_FALSE(decrypt.CCCrypto("not sixteen"));
    EXPECT_EQ(decrypt.CLen(), 0u);
    auto other = cc_crypto(cc_crypto::kEncrypt, "0123456789abcdeX", kIv).CCCrypto("payload");
    ASSERT_TRUE(other);
    auto wrongKey = decrypt.CCCrypto(*other);
    EXPECT_NE(wrongKey.value_or(""), "payload");
}

// integerValue skips leading whitespace, takes a sign only if a digit follows it directly, and
// stops at the first non-digit. It saturates at the int64 limits instead of wrapping, and anything
// else gives 0. boolValue is true for a nonzero leading integer or for a word starting with y, Y,
// t or T after whitespace, so "x1" and "no" are false.
TEST(TextValue, IntegersAndTruthOfFreeText)
{
    const std::pair<const char*, std::int64_t> integers[] = {
        {"", 0},
        {"abc", 0},
        {"42", 42},
        {"  42abc", 42},
        {"\n-7", -7},
        {"+5", 5},
        {"- 5", 0},
        {"3.9", 3},
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", 9223372036854775807LL},
        {"-9223372036854775808", -9223372036854775807LL - 1},
        {"-99999999999999999999", -9223372036854775807LL - 1},
    };
    for (auto [text, value] : integers)
        EXPECT_EQ(TextValue::integerValue(text), value) << text;

    const std::pair<const char*, bool> truths[] = {
        {"1", true},    {"0", false},     {"007", true}, {"  +0009", true}, {"-1", true},   {"YES", true}, {"yes", true}, {"true", true},
        {"True", true}, {"false", false}, {"no", false}, {"", false},       {"000", false}, {" t", true},  {"x1", false},
    };
    for (auto [text, value] : truths)
        EXPECT_EQ(TextValue::boolValue(text), value) << text;
}
