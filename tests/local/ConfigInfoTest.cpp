/*
 * Tests how ConfigInfo saves and loads its XML record: exact bytes against a golden file, private
 * file and folder modes, round trips of every value kind, tolerant parsing of odd or broken files,
 * reading an earlier location, skipping unchanged writes, and whole-file replacement under
 * concurrent saves. The fixture points XDG_DATA_HOME at a fresh folder before each test and clears
 * it after, deriving the current and earlier paths from it, so every test starts with no file. The
 * password tests at the end work on XML text with no fixture.
 */
#include "local/APBase64Converter.h"
#include "local/ConfigInfo.h"
#include "support/TempDir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(TARNWICK_SOURCE_DIR) / "tests" / "local" / "ConfigInfo.golden.xml";

mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Only the permission bits are kept; a failed stat fails the test and leaves the mode 0.
    return info.st_mode & 0777;
}

// A file with the given elements inside the root, in the current location.
std::string configFile(const std::string& elements)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigInfo>" + elements + "</ConfigInfo>\n";
}

}  // namespace

class ConfigInfoFile : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
    void writeCurrent(const std::string& bytes) const
    {
        // Creates the nested folders first, so a test can plant any bytes at the current path
        // before load.
        fs::create_directories(current().parent_path());
        test::writeFile(current(), bytes);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    fs::path app() const { return dir.path() / "tarnwick"; }
    fs::path current() const { return app() / "tmp" / "do_not_delete_config" / "ConfigInfo.xml"; }
    fs::path earlier() const { return app() / "ConfigInfo.xml"; }

    test::TempDir dir;
};

TEST_F(ConfigInfoFile, DefaultsSaveByteForByteAsTheGoldenFileInPrivateFolders)
{
    // A fresh object must save the golden bytes exactly, as a 0600 file in three 0700 folders with
    // no temporary file left beside it.
    ConfigInfo config;
    ASSERT_TRUE(config.save());
    EXPECT_EQ(test::readFile(current()), test::readFile(kGolden));
    EXPECT_EQ(modeOf(current()), 0600u);
    EXPECT_EQ(modeOf(app()), 0700u);
    EXPECT_EQ(modeOf(app() / "tmp"), 0700u);
    EXPECT_EQ(modeOf(app() / "tmp" / "do_not_delete_config"), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(current().parent_path()), fs::directory_iterator()), 1) << "no stray files";

    ConfigInfo reread;
    // Set before load to show that load replaces it with the empty value the file holds.
    reread.setServerIP("changed");
    reread.load();
    EXPECT_EQ(reread.serverIP(), "");
    EXPECT_EQ(reread.xmlData(), test::readFile(kGolden));
}

TEST_F(ConfigInfoFile, EveryKindOfValueSurvivesSaveAndLoad)
{
    ConfigInfo config;
    config.setServerIP("storage.example.test");
    config.setServerPort(8443);
    config.setUseProxy(2);
    config.setProxyPass("p&ss<w>rd\"'");
    config.setUserName("山田 太郎");
    // The company lets clients keep the password.
    config.setSavePasswordServer(1);
    config.setUserPass("secret");
    config.setInformation("line one\nline two\r\nend & more");
    config.setLeftRightMode(-1);
    config.setExpireTime(-9223372036854775807LL - 1);
    config.setWebPublishMaxFileSize(9223372036854775807LL);
    config.setSslValidate(0);
    config.setCaCertificatePath("/etc/tarnwick/ca.pem");
    config.setMaxLogCount(7);
    // Bytes no XML file may hold must not make the whole file unreadable.
    config.setFullName(
        "a\x01"
        "b\xff");
    ASSERT_TRUE(config.save());

    ConfigInfo loaded;
    loaded.load();
    EXPECT_EQ(loaded.xmlData(), config.xmlData());
    EXPECT_EQ(loaded.serverPort(), 8443);
    EXPECT_EQ(loaded.useProxy(), 2);
    EXPECT_EQ(loaded.proxyPass(), "p&ss<w>rd\"'");
    EXPECT_EQ(loaded.userName(), "山田 太郎");
    EXPECT_EQ(loaded.userPass(), "secret");
    EXPECT_EQ(loaded.information(), "line one\nline two\r\nend & more");
    EXPECT_EQ(loaded.expireTime(), -9223372036854775807LL - 1);
    EXPECT_EQ(loaded.webPublishMaxFileSize(), 9223372036854775807LL);
    EXPECT_EQ(loaded.sslValidate(), 0);
    EXPECT_EQ(loaded.caCertificatePath(), "/etc/tarnwick/ca.pem");
    // Each byte that XML cannot hold reads back as U+FFFD.
    EXPECT_EQ(loaded.fullName(), "a\uFFFDb\uFFFD");
    EXPECT_EQ(loaded.maxLogCount(), 50) << "memory-only fields are never written";
}

TEST_F(ConfigInfoFile, PasswordChangeEntriesStayInMemoryAndTheirElementsAreWrittenEmpty)
{
    ConfigInfo config;
    config.setOldPass("old-secret");
    config.setTheNewPass("new-secret");
    ASSERT_TRUE(config.save());
    auto bytes = test::readFile(current());
    // Neither password reaches the file, yet both elements appear, empty, side by side.
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    EXPECT_NE(bytes.find("<oldPass type=\"string\"/><theNewPass type=\"string\"/>"), std::string::npos);
    EXPECT_EQ(config.oldPass(), "old-secret");

    // A plain-text copy left by an earlier version is not taken up, and the
    // next save scrubs it from the file.
    writeCurrent(configFile("<oldPass type=\"string\">left</oldPass><theNewPass type=\"string\">over</theNewPass>"));
    ConfigInfo loaded;
    loaded.load();
    EXPECT_EQ(loaded.oldPass(), "");
    EXPECT_EQ(loaded.theNewPass(), "");
    ASSERT_TRUE(loaded.save());
    EXPECT_EQ(test::readFile(current()), test::readFile(kGolden));
}

TEST_F(ConfigInfoFile, MissingEmptyAndNonNumericElements)
{
    struct Case {
        const char* elements;
        std::function<void(const ConfigInfo&)> check;
    };
    // Numbers come from the leading digits after white space, whatever the type attribute, clamped
    // on overflow: 42xyz gives 42, -7 in a string element gives -7, a 23-digit value gives the
    // 64-bit maximum, and text or an empty element gives 0. For strings, nested text and CDATA
    // join into ac<d>, only the first of two userName elements counts, unknown elements are
    // skipped and a prefixed serverIP still matches.
    const Case cases[] = {
        {"<serverPort type=\"integer\">abc</serverPort>", [](auto& c) { EXPECT_EQ(c.serverPort(), 0); }},
        {"<serverPort type=\"integer\"> \n 42xyz</serverPort>", [](auto& c) { EXPECT_EQ(c.serverPort(), 42); }},
        {"<serverPort type=\"string\">-7</serverPort>", [](auto& c) { EXPECT_EQ(c.serverPort(), -7); }},
        {"<serverPort type=\"integer\">99999999999999999999999</serverPort>", [](auto& c) { EXPECT_EQ(c.serverPort(), 9223372036854775807LL); }},
        {"<serverPort type=\"integer\"/>", [](auto& c) { EXPECT_EQ(c.serverPort(), 0); }},
        {"",
         [](auto& c) {
             EXPECT_EQ(c.serverPort(), 1234) << "a missing element keeps the value in memory";
             EXPECT_EQ(c.useHttps(), 1);
             EXPECT_EQ(c.expireTime(), 300);
             EXPECT_EQ(c.sslValidate(), 1);
             EXPECT_EQ(c.caCertificatePath(), "");
             EXPECT_EQ(c.transfers(), 4) << "a file from before the transfer settings loads with their defaults";
             EXPECT_EQ(c.retries(), 3);
         }},
        {"<transfers type=\"integer\">1</transfers><retries type=\"integer\">0</retries>",
         [](auto& c) {
             // Values as low as 1 and 0 are taken as written, not swapped for the defaults.
             EXPECT_EQ(c.transfers(), 1);
             EXPECT_EQ(c.retries(), 0);
         }},
        {"<userName type=\"string\"></userName>", [](auto& c) { EXPECT_EQ(c.userName(), ""); }},
        {"<userName>a<b>c</b><![CDATA[<d>]]></userName><userName>second</userName>", [](auto& c) { EXPECT_EQ(c.userName(), "ac<d>"); }},
        {"<useHttps type=\"integer\">257</useHttps><useProxy>255</useProxy>",
         [](auto& c) {
             // These fields wrap as a signed byte would: 257 reads as 1 and 255 as -1.
             EXPECT_EQ(c.useHttps(), 1);
             EXPECT_EQ(c.useProxy(), -1);
         }},
        {"<sslValidate type=\"integer\">0</sslValidate><caCertificatePath type=\"string\">/ca.pem</caCertificatePath>",
         [](auto& c) {
             EXPECT_EQ(c.sslValidate(), 0);
             EXPECT_EQ(c.caCertificatePath(), "/ca.pem");
         }},
        {"<unknown>1</unknown><other:serverIP xmlns:other=\"urn:x\">h</other:serverIP>", [](auto& c) { EXPECT_EQ(c.serverIP(), "h"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        // Each case rewrites the file and loads into a fresh object with serverPort preset to
        // 1234, so a missing element shows as 1234 kept.
        writeCurrent(configFile(c.elements));
        ConfigInfo config;
        config.setServerPort(1234);
        config.load();
        c.check(config);
    }
}

TEST_F(ConfigInfoFile, BrokenFilesLeaveEveryFieldAsItWas)
{
    // Empty, plain text, cut off inside an element, and led by two non-ASCII bytes.
    const std::string files[] = {
        "",
        "not xml at all",
        "<?xml version=\"1.0\"?><ConfigInfo><serverIP type=\"string\">half",
        "\xff\xfe<ConfigInfo/>",
    };
    for (const auto& bytes : files) {
        writeCurrent(bytes);
        ConfigInfo config;
        config.setServerIP("kept");
        config.load();
        EXPECT_EQ(config.serverIP(), "kept") << bytes;
        EXPECT_EQ(config.webPublishMaxDay(), 90);
        // What the broken file held survives the next save beside it.
        config.save();
        // An empty file leaves nothing to keep, so only the other three are checked in the
        // .unreadable copy.
        if (!bytes.empty()) {
            EXPECT_EQ(test::readFile(current().string() + ".unreadable"), bytes);
        }
    }
    // Declared entities are not followed, so a small file cannot grow huge.
    writeCurrent(
        "<!DOCTYPE ConfigInfo [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<ConfigInfo><serverIP>&b;&b;&b;</serverIP><userName>x&amp;y</userName></ConfigInfo>");
    ConfigInfo declared;
    declared.load();
    // The declared entity leaves serverIP empty while the predefined &amp; still decodes.
    EXPECT_EQ(declared.serverIP(), "");
    EXPECT_EQ(declared.userName(), "x&y");

    // Extending the same file with zero bytes to 64 MiB must also leave the preset field as it
    // was.
    fs::resize_file(current(), 64 * 1024 * 1024);
    ConfigInfo config;
    config.setServerIP("kept");
    config.load();
    EXPECT_EQ(config.serverIP(), "kept");
}

TEST_F(ConfigInfoFile, TheEarlierLocationIsReadAndTheFirstSaveMovesTheRecord)
{
    fs::create_directories(app());
    test::writeFile(earlier(), configFile("<serverIP type=\"string\">old.example.test</serverIP>"));
    ::chmod(earlier().c_str(), 0644);
    ConfigInfo config;
    config.load();
    EXPECT_EQ(config.serverIP(), "old.example.test");
    EXPECT_EQ(modeOf(earlier()), 0600u) << "the earlier copy holds the password as well";
    EXPECT_FALSE(fs::exists(current()));

    ASSERT_TRUE(config.save());
    ConfigInfo moved;
    moved.load();
    EXPECT_EQ(moved.serverIP(), "old.example.test");
    EXPECT_NE(test::readFile(current()).find("<serverIP type=\"string\">old.example.test</serverIP>"), std::string::npos);
}

// Every start loads the file and saves it again; a file that would come
// back byte for byte is left as it is, unless it or its folders are open.
TEST_F(ConfigInfoFile, SavingWhatWasJustLoadedWritesNothing)
{
    // The inode tells a replaced file from one left in place: the same inode after a save means
    // nothing was written.
    auto inode = [this] {
        struct stat info {};
        EXPECT_EQ(::stat(current().c_str(), &info), 0);
        return info.st_ino;
    };
    ASSERT_TRUE(ConfigInfo().save());
    const auto written = inode();

    ConfigInfo config;
    config.load();
    ASSERT_TRUE(config.save());
    EXPECT_EQ(inode(), written) << "rewritten unchanged";

    config.setServerIP("changed.example.test");
    ASSERT_TRUE(config.save());
    // A changed value gives a new inode, so the file is replaced as a whole rather than rewritten
    // in place.
    EXPECT_NE(inode(), written);
    EXPECT_EQ(test::readFile(current()), config.xmlData());

    ::chmod(app().c_str(), 0755);
    ConfigInfo reopened;
    reopened.load();
    ASSERT_TRUE(reopened.save());
    EXPECT_EQ(modeOf(app()), 0700u) << "an open folder is closed by the next save";
}

TEST_F(ConfigInfoFile, OpenFoldersOfAnEarlierVersionAreMadePrivateOnSave)
{
    fs::create_directories(current().parent_path());
    for (auto folder : {app(), app() / "tmp", current().parent_path()})
        ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(ConfigInfo().save());
    for (auto folder : {app(), app() / "tmp", current().parent_path()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
}

TEST_F(ConfigInfoFile, AFailedWriteLeavesNoStrayFileAndReportsFalse)
{
    // A non-empty folder stands at the file's path, so the save cannot replace it; the parent then
    // holds just that one entry, with no temporary file left.
    fs::create_directories(current() / "blocker");
    ConfigInfo config;
    EXPECT_FALSE(config.save());
    EXPECT_EQ(std::distance(fs::directory_iterator(current().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ConfigInfoFile, SavesNeverInterleaveAndTheLaterOneWins)
{
    ConfigInfo config;
    ASSERT_TRUE(config.save());
    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    // A read shorter than 20 bytes or lacking the closing root line counts as torn; 14 is the
    // length of that closing line with its newline.
    std::thread reader([&] {
        while (!done) {
            auto bytes = test::readFile(current());
            if (bytes.size() < 20 || bytes.compare(bytes.size() - 14, 14, "</ConfigInfo>\n") != 0)
                ++torn;
        }
    });
    std::vector<std::thread> writers;
    // Two writers share one object and save 100 times each, with 1000 'a' or 2000 'b' bytes in
    // information, so a partly written file would show up as a torn read.
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i) {
                config.setInformation(std::string(static_cast<size_t>(1000 * (w + 1)), static_cast<char>('a' + w)));
                config.save();
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    // After the race one more save must win outright: the file equals this object's xmlData and
    // stands alone in its folder.
    config.setInformation("last");
    ASSERT_TRUE(config.save());
    EXPECT_EQ(test::readFile(current()), config.xmlData());
    EXPECT_EQ(std::distance(fs::directory_iterator(current().parent_path()), fs::directory_iterator()), 1);
}

TEST(ConfigInfoPassword, StoredEncryptedAsBase64WithUnderscorePadding)
{
    struct Case {
        const char* password;
        const char* stored;
    };
    // Cipher texts as any AES-128-CBC implementation gives them for the
    // fixed key, so files written elsewhere keep their passwords.
    for (auto c : {Case{"secret", "XHSRFo0IhraVanFm4ILQaA__"}, Case{"", "G2+F0nTKu1mRC4B1wHYd/g__"}}) {
        ConfigInfo config;
        // The policy allows saving, so xmlData must carry the cipher text; the empty password
        // still yields a non-empty one.
        config.setSavePasswordServer(1);
        config.setUserPass(c.password);
        auto data = config.xmlData();
        EXPECT_NE(data.find(std::string("<userPass type=\"string\">") + c.stored + "</userPass>"), std::string::npos) << data;
        EXPECT_EQ(APBase64Converter::base64DataFromString(c.stored).size() % 16, 0u);
        EXPECT_EQ(config.userPass(), c.password);
    }
}

TEST(ConfigInfoPassword, UndecodableStoredTextReadsAsTheEmptyPassword)
{
    // Empty text, non-Base64 text, a four-character Base64 text and the stored text for secret
    // with one character changed all read back as the empty password.
    for (const char* stored : {"", "not base64 at all", "QUJD", "XHSRGo0IhraVanFm4ILQaA__"}) {
        ConfigInfo config;
        config.loadXmlData(configFile(std::string("<userPass>") + stored + "</userPass>"));
        EXPECT_EQ(config.userPass(), "") << stored;
    }
}
