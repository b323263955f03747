/*
 * Checks Path's static helpers: which key the first broken file-name rule gives and the alert it
 * raises, how server paths are encoded, the PDF, favorite and backup folder tests, and the on-disk
 * layout below XDG_DATA_HOME. The PathLocal fixture points XDG_DATA_HOME at a fresh temporary
 * folder before each test and unsets it after. Every layout test therefore starts from an empty
 * application folder and leaves the user's real one alone.
 */
#include "model/Path.h"
#include "model/fileInformation.h"
#include "platform/AlertPresenter.h"
#include "platform/MainQueue.h"
#include "platform/RecordingAlertPresenter.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarnwick;
namespace fs = std::filesystem;

TEST(Path, NameRulesGiveTheKeyOfTheFirstBrokenRule)
{
    // The rules are checked in a fixed order and the first broken one wins. "a:b." breaks both the
    // character rule and the ending rule and gives the character key, while "con." gives the
    // ending key ahead of the device-name key.
    const std::string chars = "message_word_can_not_use_for_file_folder_name";
    const std::string end = "message_point_space_can_not_use_for_name_end";
    // Device names match in any case and whatever follows the first dot ("aux.tar.gz",
    // "Lpt1.txt"), but only as the whole stem: "CONSOLE", "LPT0" and "COM01" are accepted.
    const std::string device = "message_can_not_use_for_plan_name";
    const std::pair<std::string, std::string> cases[] = {
        {"", "message_please_input_file_folder_name"},
        {"a:b", chars},
        {"a\\b", chars},
        {"a/b", chars},
        {"a|b", chars},
        {"a*b", chars},
        {"a?b", chars},
        {"a<b", chars},
        {"a>b", chars},
        {"a\"b", chars},
        {"name.", end},
        {"name ", end},
        {"a:b.", chars},
        {"com10", device},
        {"Lpt1.txt", device},
        {"CON", device},
        {"con.", end},
        {"prn.log", device},
        {"clock$", device},
        {"Config$.x", device},
        {"nul", device},
        {"aux.tar.gz", device},
        {"COM1", device},
        {"COM11", ""},
        {"CONSOLE", ""},
        {"AUXILIARY.txt", ""},
        {"LPT0", ""},
        {"COM01", ""},
        {"report.pdf", ""},
        {"写真 2024", ""},
        {".hidden", ""},
    };
    for (const auto& [name, key] : cases) {
        // An accepted name gives an empty optional, which value_or turns into the empty key of the
        // last cases.
        EXPECT_EQ(Path::fileNameMessageKey(name).value_or(""), key) << "'" << name << "'";
    }
}

TEST(Path, CheckFileNameShowsTheAlertTitledAlert)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    // The presenter is process-wide, so the recorder goes in first and is removed at the end,
    // before the tests that follow.
    AlertPresenter::install(recorder);
    EXPECT_TRUE(Path::checkFileName("plan.txt"));
    EXPECT_FALSE(Path::checkFileName("plan?.txt"));
    // The alert is posted to the main queue rather than shown at once, and draining runs it so the
    // recorder sees it. Only the refused name adds one.
    MainQueue::shared().drain();
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_EQ(recorder->alerts()[0].title, "alert");
    EXPECT_EQ(recorder->alerts()[0].message, "message_word_can_not_use_for_file_folder_name");
    AlertPresenter::install(nullptr);
}

TEST(Path, ServerPathForms)
{
    // Space, '#' and '%' are percent-encoded, and a non-ASCII character becomes its UTF-8 bytes,
    // here three of them.
    EXPECT_EQ(Path::urlPathFromPath("/FOLDER/My Docs/a#1%.txt"), "/FOLDER/My%20Docs/a%231%25.txt");
    EXPECT_EQ(Path::urlPathFromPath("/FILE/写"), "/FILE/%E5%86%99");
    // '&', '=' and ';' pass through by default. The second argument names extra characters to
    // encode, as "&" does in the next case.
    EXPECT_EQ(Path::urlPathFromPath("/FILE/a&b=c;d"), "/FILE/a&b=c;d");
    EXPECT_EQ(Path::urlPathFromPath("/FILE/a&b", "&"), "/FILE/a%26b");

    // Only a path beginning with /PDF/ or /SHAREPDF/ counts; PDF deeper in the path does not.
    EXPECT_TRUE(Path::isPdfPath("/PDF/FILE/a.doc"));
    EXPECT_TRUE(Path::isPdfPath("/SHAREPDF/SHAREFILE/a.doc"));
    EXPECT_FALSE(Path::isPdfPath("/FILE/PDF/a.doc"));

    // The folder named exactly ".Favorite.", anything below it, or the uk value shown is a
    // favorite. The name without its trailing dot, or with more after it, is not.
    for (const char* yes : {"/FOLDER/.Favorite.", "/FOLDER/.Favorite./a.fvrt", "UK_FVRTFOLDER"})
        EXPECT_TRUE(Path::isFavoriteFolder(yes)) << yes;
    for (const char* no : {"/FOLDER/.Favorite", "/FOLDER/.Favorite.x", "/FOLDER"})
        EXPECT_FALSE(Path::isFavoriteFolder(no)) << no;

    struct Backup {
        const char* fullPath;
        const char* uk;
        bool backup;
    };
    // Only the personal kinds (/FOLDER and /FILE uks) at or below /BackupFolder count. The shared
    // kinds do not, and neither does a folder whose name only starts with BackupFolder.
    for (auto c : {Backup{"/BackupFolder", "/FOLDER/BackupFolder", true}, Backup{"/BackupFolder/a.txt", "/FILE/BackupFolder/a.txt", true},
                   Backup{"/BackupFolder/a.txt", "/SHAREFILE/BackupFolder/a.txt", false},
                   Backup{"/BackupFolder/x", "/SHAREFOLDER/BackupFolder/x", false}, Backup{"/BackupFolderX", "/FOLDER/BackupFolderX", false}}) {
        fileInformation entry;
        entry.setFullPath(c.fullPath);
        entry.setUk(c.uk);
        EXPECT_EQ(Path::isBackupFolder(entry), c.backup) << c.fullPath << " " << c.uk;
    }
}

class PathLocal : public ::testing::Test {
protected:
    // The third argument 1 overwrites any XDG_DATA_HOME already set, so the paths below resolve
    // under this test's folder.
    void SetUp() override { ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
    test::TempDir dir;
};

TEST_F(PathLocal, LayoutBelowThePrivateApplicationDirectory)
{
    const fs::path app = dir.path() / "tarnwick";
    EXPECT_EQ(Path::documentDirectory(), app.string());
    EXPECT_EQ(Path::temporaryDirectory(), (app / "tmp").string());

    // With no category, a temporary file goes to a folder chosen by its extension: "pdf" for a
    // .pdf name, "other" for a name without one.
    EXPECT_EQ(Path::fullPathOfTempFile("README", ""), (app / "tmp" / "other" / "README").string());
    EXPECT_EQ(Path::fullPathOfTempFile("a.pdf", ""), (app / "tmp" / "pdf" / "a.pdf").string());
    // A category names subfolders below tmp, which the call creates. The stat checks below expect
    // both that folder and the application folder to have mode 0700.
    EXPECT_EQ(Path::fullPathOfTempFile("a.pdf", "file_cache/F12"), (app / "tmp" / "file_cache" / "F12" / "a.pdf").string());
    EXPECT_TRUE(fs::is_directory(app / "tmp" / "file_cache" / "F12"));
    struct stat info {};
    ASSERT_EQ(::stat(app.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((app / "tmp" / "file_cache" / "F12").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PathLocal, HostileNamesAndCategoriesStayInsideTheTemporaryArea)
{
    // Each case tries to leave tmp through the name or the category (parent steps, an absolute
    // category) or gives an empty name; each must give the empty string.
    for (auto [name, category] : {std::pair{"../../escape", "file_cache/1"}, std::pair{"..", "x"}, std::pair{"a.txt", "file_cache/.."},
                                  std::pair{"a.txt", "../outside"}, std::pair{"a.txt", "/abs"}, std::pair{"", "x"}}) {
        EXPECT_EQ(Path::fullPathOfTempFile(name, category), "") << name << " in " << category;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "tarnwick" / "outside"));
}

TEST_F(PathLocal, ConfigRecordsPreferTheNewLocationAndFallBackToTheEarlierOne)
{
    const fs::path app = dir.path() / "tarnwick";
    const auto current = (app / "tmp" / "do_not_delete_config" / "ConfigInfo.xml").string();
    const auto earlier = (app / "ConfigInfo.xml").string();
    // The second argument decides the fallback. With true the new location under
    // tmp/do_not_delete_config is given; with false the earlier file at the top of the application
    // folder is given only while it exists and the new one does not.
    EXPECT_EQ(Path::pathOfConfigEntity("ConfigInfo", true), current);
    EXPECT_EQ(Path::pathOfConfigEntity("ConfigInfo", false), current);
    test::writeFile(earlier, "<ConfigInfo/>");
    EXPECT_EQ(Path::pathOfConfigEntity("ConfigInfo", false), earlier);
    EXPECT_EQ(Path::pathOfConfigEntity("ConfigInfo", true), current);
    test::writeFile(current, "<ConfigInfo/>");
    EXPECT_EQ(Path::pathOfConfigEntity("ConfigInfo", false), current);

    // Both locations of the PDF editor record are removed together, and other records beside them
    // stay.
    test::writeFile(app / "PDFEditorInfo.xml", "x");
    test::writeFile(app / "tmp" / "do_not_delete_config" / "PDFEditorInfo.xml", "x");
    Path::deletePDFXmlInfoFile();
    EXPECT_FALSE(fs::exists(app / "PDFEditorInfo.xml"));
    EXPECT_FALSE(fs::exists(app / "tmp" / "do_not_delete_config" / "PDFEditorInfo.xml"));
    EXPECT_TRUE(fs::exists(current));
}

TEST_F(PathLocal, FileManagerWrappersReportFailureByTheirResult)
{
    Error error;
    // A missing file gives size 0 and sets a nonzero code in the error passed in.
    EXPECT_EQ(Path::sizeOfFile((dir.path() / "missing").string(), &error), 0u);
    EXPECT_NE(error.code, 0);
    test::writeFile(dir.path() / "five", "12345");
    // A null error pointer is accepted when the caller does not want the reason.
    EXPECT_EQ(Path::sizeOfFile((dir.path() / "five").string(), nullptr), 5u);
    EXPECT_TRUE(Path::fileExistsAtPath((dir.path() / "five").string()));
    Path::deleteFile((dir.path() / "five").string());
    Path::deleteFile((dir.path() / "never-there").string());
    EXPECT_FALSE(Path::fileExistsAtPath((dir.path() / "five").string()));
}
