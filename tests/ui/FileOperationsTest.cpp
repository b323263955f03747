// The file window's operations on entries: the context menu's table, the
// operations through the menu, downloads and the progress sheet.
#include "UiFixture.h"

#include "app/Questions.h"
#include "platform/NotificationCenter.h"
#include "engine/CloudServiceCommand.h"
#include "engine/TransferRetry.h"
#include "model/Path.h"
#include "platform/Localization.h"
#include "protocol/TransferStopFlag.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/FileChooser.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/browser/PreviewController.h"
#include "ui/browser/ProgressSheet.h"
#include "local/NetPrintInfo.h"
#include "ui/dialogs/NetPrintWindowController.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/WebShareWindowController.h"

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QComboBox>
#include <QMainWindow>
#include <QStatusBar>
#include <QGroupBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    // Reads a whole file in binary mode.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void spit(const fs::path& path, const std::string& bytes)
{
    // Writes bytes to a file, making its parent folders first.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A chooser that asks nobody: each method returns the answer preset in its field, and an empty
// optional or list stands for a cancelled chooser. chooseSaveFile also keeps the name it was
// offered in proposed.
class RecordingChooser final : public FileChooser {
public:
    std::optional<std::string> chooseFolder(QWidget*) override { return folder; }
    std::optional<std::string> chooseSaveFile(QWidget*, const std::string& name) override
    {
        proposed = name;
        return file;
    }
    std::vector<std::string> chooseUploadFiles(QWidget*) override { return uploadFiles; }
    std::optional<std::string> chooseUploadFolder(QWidget*) override { return uploadFolder; }
    std::optional<std::string> folder, file, uploadFolder;
    std::vector<std::string> uploadFiles;
    std::string proposed;
};

// One letter a shown entry, in the menu's order.
std::string shownLetters(const FileOperations::Visibility& v)
{
    // Letters follow the table's order, so open, rename and copy path give "ORC". E is the
    // edit-permission-on entry and e the off entry. Upload has no letter here and is checked on
    // its own.
    std::string letters;
    const std::pair<bool, char> table[] = {{v.open, 'O'},
                                           {v.download, 'D'},
                                           {v.rename, 'R'},
                                           {v.remove, 'X'},
                                           {v.webShare, 'W'},
                                           {v.netPrint, 'P'},
                                           {v.makeFolder, 'N'},
                                           {v.lock, 'L'},
                                           {v.unlock, 'U'},
                                           {v.copyPath, 'C'},
                                           {v.copyFileName, 'F'},
                                           {v.editpermissionOn, 'E'},
                                           {v.editpermissionOff, 'e'}};
    for (const auto& [shown, letter] : table)
        if (shown)
            letters += letter;
    return letters;
}

class FileOps : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(signInAndWaitForFileWindow());
        makeContent();
        window = delegate->fileWindow();
        browser = window->browser();
        ops = window->operations();
        // The chooser is installed for every test and removed again in TearDown, so no real dialog
        // opens.
        chooser = std::make_shared<RecordingChooser>();
        FileChooser::install(chooser);
        // The window listed the root at sign-in, before the content was
        // made: list it again.
        refresh(0);
    }

    void TearDown() override
    {
        FileChooser::install(nullptr);
        writeFaults("");
        UiTest::TearDown();
    }

    // Writes rules into the service's faults file under home; an empty string clears them.
    static void writeFaults(const std::string& rules) { spit(home->path() / "faults", rules); }

    bool idle()
    {
        return waitFor([this] { return !window->isBusy(); });
    }

    void refresh(int column)
    {
        window->refreshColumn(column);
        idle();
    }

    // Opens the menu for `name` of `column` (empty: the column's empty
    // area) and returns the names of its shown entries.
    std::vector<std::string> menuFor(int column, const std::string& name)
    {
        // Row -1 stands for the empty area. Only entries that are both visible and enabled count,
        // by their object names such as doMenuRename.
        const int row = name.empty() ? -1 : rowNamed(column, name);
        EXPECT_TRUE(name.empty() || row >= 0) << name;
        QMenu menu;
        ops->prepareMenu(&menu, column, row);
        std::vector<std::string> names;
        for (QAction* item : menu.actions())
            if (item->isVisible() && item->isEnabled())
                names.push_back(item->objectName().toStdString());
        return names;
    }

    void choose(int column, const std::string& name, const std::string& operation)
    {
        // The entry must be shown in the menu prepared for that column and row; then the window's
        // action of that name is triggered from ops, since the local menu is gone by then.
        const auto shown = menuFor(column, name);
        ASSERT_NE(std::find(shown.begin(), shown.end(), operation), shown.end()) << operation << " for " << name;
        ops->action(operation)->trigger();
    }

    void answerNameSheet(const std::string& text)
    {
        // The name sheet must be open; its field gets the text and the sheet is accepted as OK
        // would do.
        ASSERT_TRUE(window->renamePanel()->isVisible());
        window->renameField()->setText(QString::fromStdString(text));
        window->renamePanel()->accept();
        idle();
    }

    void put(const std::string& folder, const std::string& name, const std::string& bytes)
    {
        const auto path = local->path() / "ops-up" / name;
        spit(path, bytes);
        ASSERT_EQ(await([&](auto done) { StorageServiceLogic::uploadFileByFile(path.string(), folder, done); }), 1);
    }

    std::string serverBytes(const std::string& uk)
    {
        auto entry = std::make_shared<fileInformation>();
        entry->setUk(uk);
        std::string bytes;
        await([&](auto done) {
            StorageServiceLogic::downloadFileToData(entry, [&bytes, done](int result, std::shared_ptr<std::string> data) {
                if (data)
                    bytes = *data;
                done(result);
            });
        });
        return bytes;
    }

    // nodeAt takes the row first and the column second.
    std::shared_ptr<fileInformation> entryNamed(int column, const std::string& name) { return browser->nodeAt(rowNamed(column, name), column); }

    FileWindowController* window = nullptr;
    ColumnBrowser* browser = nullptr;
    FileOperations* ops = nullptr;
    std::shared_ptr<RecordingChooser> chooser;
};

}  // namespace

TEST_F(FileOps, ContextMenuShowsWhatTheTableSays)
{
    const std::string me = config().userName();
    // Each case builds one entry and compares the shown letters. owner and lockUser are me,
    // another user or empty, and rowClicked false means the empty area of that folder's column.
    struct Case {
        const char* what;
        int fileType;
        const char* uk;
        const char* fullPath;
        const char* owner;
        const char* lockUser;
        bool readOnly, manager;
        int canEdit, editpermission;
        bool rowClicked;
        const char* shown;
    } cases[] = {
        {"private file", 0, "/FILE/a.txt", "/a.txt", "", "", false, false, 0, 0, true, "ODRXWCF"},
        {"private folder", 1, "/FOLDER/Docs", "/Docs", "", "", false, false, 0, 0, true, "DRXC"},
        {"private folder, empty area", 1, "/FOLDER/Docs", "/Docs", "", "", false, false, 0, 0, false, "N"},
        {"shortcut", 0, "/FILE/a.txt.fvrt", "/a.txt.fvrt", "", "", false, false, 0, 0, true, ""},
        {"favourites", 1, "/FOLDER/.Favorite.", "/.Favorite.", "", "", false, false, 0, 0, true, ""},
        {"backup folder", 1, "/FOLDER/BackupFolder", "/BackupFolder", "", "", false, false, 0, 0, true, "DC"},
        {"backup folder, empty area", 1, "/FOLDER/BackupFolder", "/BackupFolder", "", "", false, false, 0, 0, false, ""},
        {"shared file of mine", 0, "/SHAREFILE/p/a.txt", "/p/a.txt", me.c_str(), "", false, false, 0, 0, true, "ODRXWLCFE"},
        {"shared file of mine as the service sends it", 0, "/SHAREFILE/p/a.txt", "/p/a.txt", me.c_str(), "", false, false, 1, 0, true, "ODRXWLCFE"},
        {"shared file of mine, others may edit", 0, "/SHAREFILE/p/a.txt", "/p/a.txt", me.c_str(), "", false, false, 0, 1, true, "ODRXWLCFe"},
        {"shared file locked by me", 0, "/SHAREFILE/p/a.txt", "/p/a.txt", me.c_str(), me.c_str(), false, false, 0, 0, true, "ODRXWUCFE"},
        {"shared file locked by another", 0, "/SHAREFILE/p/a.txt", "/p/a.txt", "jiro", "jiro", false, false, 1, 0, true, "ODWCF"},
        {"shared file of another I may edit", 0, "/SHAREFILE/p/a.txt", "/p/a.txt", "jiro", "", false, false, 1, 0, true, "ODWLCF"},
        {"read-only shared file", 0, "/SHAREFILE/p/a.txt", "/p/a.txt", "jiro", "", true, false, 0, 0, true, "ODWCF"},
        {"top-level shared folder, manager", 1, "/SHAREFOLDER/p", "/p", "", "", false, true, 0, 0, true, "DC"},
        {"shared subfolder, manager", 1, "/SHAREFOLDER/p/q", "/p/q", "", "", false, true, 0, 0, true, "DRXC"},
        {"shared root, empty area", 1, "/SHAREFOLDER", "/", "", "", false, false, 0, 0, false, ""},
        {"read-only folder, empty area", 1, "/SHAREFOLDER/p/q", "/p/q", "", "", true, false, 0, 0, false, ""},
    };
    for (const auto& c : cases) {
        fileInformation entry;
        entry.setFileType(c.fileType);
        entry.setUk(c.uk);
        entry.setFullPath(c.fullPath);
        // The display name is the uk's last part, for example a.txt for /FILE/a.txt.
        entry.setDisplayName(fs::path(c.uk).filename().string());
        entry.setOwner(c.owner);
        entry.setLockUserId(c.lockUser);
        entry.setIsReadOnly(c.readOnly);
        entry.setIsManager(c.manager);
        entry.setCanEdit(c.canEdit);
        entry.setEditpermission(c.editpermission);
        EXPECT_EQ(shownLetters(FileOperations::validateMenuItem(&entry, c.rowClicked, config(), false)), c.shown) << c.what;
    }
    // With the last argument true, no entry shows nothing, and a plain file gains P beside the
    // usual entries.
    EXPECT_EQ(shownLetters(FileOperations::validateMenuItem(nullptr, false, config(), true)), "");
    fileInformation file;
    file.setUk("/FILE/a.txt");
    file.setFullPath("/a.txt");
    file.setDisplayName("a.txt");
    EXPECT_EQ(shownLetters(FileOperations::validateMenuItem(&file, true, config(), true)), "ODRXWPCF");
    // Without local download and web publishing, D and W drop out, so ODRXWCF becomes ORXCF. Both
    // settings are turned back on afterwards.
    config().setEnabledLoaclDownload(false);
    config().setWebPublishEnable(false);
    EXPECT_EQ(shownLetters(FileOperations::validateMenuItem(&file, true, config(), false)), "ORXCF");
    config().setEnabledLoaclDownload(true);
    config().setWebPublishEnable(true);
}

// A home without a Downloads folder (a new account, a minimal desktop) must
// not open the save chooser wherever the program was started.
TEST(ChooserStart, TheDesktopsFolderWhenItExistsElseHome)
{
    const std::string home = QDir::homePath().toStdString();
    const std::string existing = std::filesystem::temp_directory_path().string();
    // startFolder returns an existing folder as given, and falls back to the home folder for a
    // path that does not exist or an empty string.
    EXPECT_EQ(FileChooser::startFolder(existing), existing);
    EXPECT_EQ(FileChooser::startFolder(existing + "/no-such-folder-here"), home);
    EXPECT_EQ(FileChooser::startFolder(""), home);
}

TEST(RenameRule, AChangedExtensionGetsTheOldOneBack)
{
    struct Case {
        const char *oldName, *typed;
        bool folder;
        const char* result;
    } cases[] = {
        {"a.txt", "b", false, "b.txt"},         {"a.txt", "b.txt", false, "b.txt"},    {"a.txt", "report.doc", false, "report.doc.txt"},
        {"Docs", "Docs.old", true, "Docs.old"}, {"Makefile", "Rules", false, "Rules"},
    };
    // The old extension is added when the typed name lacks it or has another one: b becomes b.txt
    // and report.doc becomes report.doc.txt. Folders and names without an extension keep what was
    // typed.
    for (const auto& c : cases)
        EXPECT_EQ(FileOperations::renamedFileName(c.oldName, c.typed, c.folder), c.result) << c.oldName << " " << c.typed;
}

TEST_F(FileOps, RenameNewFolderAndDeleteThroughTheMenu)
{
    put("/FOLDER", "ren-a.txt", "a");
    refresh(0);
    choose(0, "ren-a.txt", "doMenuRename");
    // The rename sheet preselects the name without its extension, and the rename rule turns ren-b
    // into ren-b.txt.
    EXPECT_EQ(window->renameField()->selectedText().toStdString(), "ren-a");
    answerNameSheet("ren-b");
    EXPECT_GE(rowNamed(0, "ren-b.txt"), 0);
    EXPECT_LT(rowNamed(0, "ren-a.txt"), 0);

    // On the empty area the menu offers a new folder, named NewFolder until typed over.
    choose(0, "", "doMenuMakeFolder");
    EXPECT_EQ(window->renameField()->text().toStdString(), "NewFolder");
    answerNameSheet("ops-folder");
    EXPECT_GE(rowNamed(0, "ops-folder"), 0);

    // A rejected name makes no storage call.
    choose(0, "", "doMenuMakeFolder");
    answerNameSheet("bad/name");
    EXPECT_LT(rowNamed(0, "bad/name"), 0);

    questions->script(0);  // the default button: Cancel
    choose(0, "ren-b.txt", "doMenuDelete");
    idle();
    ASSERT_EQ(questions->count(), 1u);
    EXPECT_EQ(questions->questions().back(), Questions::deleteEntry("ren-b.txt"));
    EXPECT_GE(rowNamed(0, "ren-b.txt"), 0);
    // Button 1 confirms, and the row is gone once the listing follows.
    questions->script(1);
    choose(0, "ren-b.txt", "doMenuDelete");
    idle();
    EXPECT_LT(rowNamed(0, "ren-b.txt"), 0);
}

TEST_F(FileOps, PathAndNameGoToThePasteboard)
{
    choose(0, "readme.txt", "doMenuCopyPath");
    // The copied path starts with the localized name of My Folder.
    EXPECT_EQ(pasteboard->string(), Localization::text("folder_name_myfolder2") + "/readme.txt");
    choose(0, "readme.txt", "doMenuCopyFileName");
    EXPECT_EQ(pasteboard->string(), "readme.txt");
}

TEST_F(FileOps, LockShowsTheRowAsMyLockAndPermissionSwitches)
{
    // Root type 6, then the folder プロジェクト selected so its files fill column 1.
    window->selectRootType(6);
    idle();
    const int folder = rowNamed(0, "プロジェクト");
    ASSERT_GE(folder, 0);
    browser->view(0)->selectionModel()->select(browser->model(0)->index(folder), QItemSelectionModel::ClearAndSelect);
    idle();
    ASSERT_GE(rowNamed(1, "設計書.txt"), 0);

    choose(1, "設計書.txt", "doMenuLock");
    idle();
    ASSERT_FALSE(alerts->alerts().empty());
    EXPECT_EQ(alerts->alerts().back().title, "message_have_locked");
    // After the lock, the row is drawn in the lockedByMe colour.
    EXPECT_EQ(FolderColumnModel::rowLook(*entryNamed(1, "設計書.txt")).color, FolderColumnModel::TextColor::lockedByMe);
    choose(1, "設計書.txt", "doMenuUnLock");
    idle();
    EXPECT_EQ(alerts->alerts().back().title, "message_have_unlocked");
    EXPECT_TRUE(entryNamed(1, "設計書.txt")->lockUserId().empty());

    // The owner's file shows one of the two permission entries; choosing it
    // reaches the service and the listing carries the new permission.
    const auto shown = menuFor(1, "設計書.txt");
    const bool on = std::find(shown.begin(), shown.end(), "doMenuMakeEditpermissionOn") != shown.end();
    const bool off = std::find(shown.begin(), shown.end(), "doMenuMakeEditpermissionOff") != shown.end();
    // Exactly one of the two permission entries must be shown.
    ASSERT_NE(on, off);
    const size_t alertsBefore = alerts->alerts().size();
    ops->action(on ? "doMenuMakeEditpermissionOn" : "doMenuMakeEditpermissionOff")->trigger();
    idle();
    // An unchanged alert count shows that the service call did not fail.
    EXPECT_EQ(alerts->alerts().size(), alertsBefore);
    EXPECT_EQ(entryNamed(1, "設計書.txt")->editpermission(), on ? 1 : 0);
}

TEST_F(FileOps, OpenMarksPhotosReadOnlyAndWatchesWhatCanBeEdited)
{
    choose(0, "写真.png", "doMenuOpen");
    ASSERT_TRUE(waitFor([&] { return !workspace->opened.empty(); }));
    struct stat info {};
    ASSERT_EQ(stat(workspace->opened.back().c_str(), &info), 0);
    // 0222 are the write bits of owner, group and others; none may be set on the photo's copy.
    EXPECT_EQ(info.st_mode & 0222, 0u) << "a photo opens read-only";

    put("/FOLDER", "edit-me.txt", "before");
    refresh(0);
    choose(0, "edit-me.txt", "doMenuOpen");
    ASSERT_TRUE(waitFor([&] { return workspace->opened.size() == 2; }));
    const std::string opened = workspace->opened.back();
    ASSERT_EQ(stat(opened.c_str(), &info), 0);
    // The text file's copy keeps the owner write bit 0200, and a watch is registered under the
    // uk's last part.
    EXPECT_NE(info.st_mode & 0200, 0u);
    const std::string uk = entryNamed(0, "edit-me.txt")->uk();
    ASSERT_TRUE(manager().getWatchInfoByUk(fs::path(uk).filename().string()).has_value()) << uk;

    // Each save of the opened copy goes back, the second one too; an
    // editor's swap file beside it does not. A download brings the last edit.
    int uploaded = 0;
    // Counts the watch's upload notifications. The observer is removed before any ASSERT, so a
    // failed one cannot leave it pointing at this local counter.
    const auto token = NotificationCenter::defaultCenter().addObserver("NOTIFICATION_WATCH_FILE_UPLOADED", [&](const Notification&) { ++uploaded; });
    const size_t alertsBefore = alerts->alerts().size();
    spit(fs::path(opened).parent_path() / ".edit-me.txt.swp", "swap");
    spit(opened, "first save");
    const bool first = waitFor([&] { return uploaded == 1; });
    spit(opened, "second save");
    const bool second = waitFor([&] { return uploaded == 2; });
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(alerts->alerts().size(), alertsBefore);
    refresh(0);
    // Downloads the entry again into a local file, which must hold the last save.
    chooser->file = (local->path() / "edited-back.txt").string();
    choose(0, "edit-me.txt", "doMenuDownload");
    idle();
    EXPECT_EQ(slurp(*chooser->file), "second save");
}

TEST_F(FileOps, DownloadKeepsTheUsersFileWhenItFailsOrIsStopped)
{
    put("/FOLDER", "dl.txt", "server bytes");
    put("/FOLDER", "slow.txt", std::string(300000, 's'));
    refresh(0);
    // The target already holds the user's bytes and the chooser returns it as the save path; the
    // name offered to the chooser is the entry's.
    const fs::path target = local->path() / "dl-target" / "dl.txt";
    spit(target, "what the user had");
    chooser->file = target.string();

    choose(0, "dl.txt", "doMenuDownload");
    EXPECT_EQ(chooser->proposed, "dl.txt");
    idle();
    EXPECT_EQ(slurp(target), "server bytes");

    // Gone from the server after it was listed: the download fails.
    spit(target, "what the user had");
    // The file is deleted through the service after the window listed it, so the window's download
    // finds nothing.
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::deleteFile("/FILE/dl.txt", done); }), 1);
    choose(0, "dl.txt", "doMenuDownload");
    idle();
    EXPECT_EQ(slurp(target), "what the user had");

    // Stopped from the sheet while the server holds the reply back.
    writeFaults("GET /FILE/slow\\.txt stall\n");
    chooser->file = target.string();
    const size_t alertsBefore = alerts->alerts().size();
    choose(0, "slow.txt", "doMenuDownload");
    ProgressSheet* sheet = window->progressSheet();
    // The sheet is up and modal while the reply is held, and Stop hides it at once.
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isModal());
    sheet->stopButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(idle());
    EXPECT_EQ(alerts->alerts().size(), alertsBefore) << "a stop is no failure";
    EXPECT_EQ(slurp(target), "what the user had");
    // The target's folder holds only the target, so no partial file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
    // The stop flag is cleared once the stop has been handled, so later transfers are not stopped.
    EXPECT_FALSE(TransferStopFlag::isSet());
}

TEST_F(FileOps, TwoSearchHitsOfOneNameAreNotDownloadedOverEachOther)
{
    for (const char* folder : {"/FOLDER/hits-a", "/FOLDER/hits-b"})
        ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder(Path::urlPathFromPath(folder), done); }), 1);
    put("/FOLDER/hits-a", "minutes.txt", "minutes of a");
    put("/FOLDER/hits-b", "minutes.txt", "minutes of b");
    refresh(0);
    QTest::keyClicks(window->searchField(), "minutes");
    idle();
    // The search lists both files of the same name in column 0; all rows are selected and
    // downloaded into one folder.
    ASSERT_EQ(columnTexts(0), (std::vector<std::string>{"minutes.txt", "minutes.txt"}));
    browser->view(0)->selectAll();
    const fs::path into = local->path() / "hits-into";
    fs::create_directories(into);
    chooser->folder = into.string();
    alerts->clear();

    choose(0, "minutes.txt", "doMenuDownload");
    idle();
    ASSERT_EQ(alerts->count(), 1u);
    // One alert names the duplicate, and nothing is written.
    EXPECT_EQ(alerts->alerts().back().message, Localization::format("custom_same_name_in_selection", {"minutes.txt"}));
    EXPECT_TRUE(fs::is_empty(into)) << "neither copy is written over the other";
    // Clears the search so the window lists folders again.
    window->searchField()->clear();
    idle();
}

// The status bar's lines of transfers continued in the background, each
// with the text it shows.
std::vector<std::pair<QWidget*, std::string>> backgroundLines(QMainWindow* window)
{
    // Collects the visible status-bar widgets named _backgroundTransfer, each with the text of the
    // first label found in it.
    std::vector<std::pair<QWidget*, std::string>> lines;
    for (QWidget* line : window->statusBar()->findChildren<QWidget*>("_backgroundTransfer"))
        if (line->isVisible())
            lines.emplace_back(line, line->findChild<QLabel*>()->text().toStdString());
    return lines;
}

TEST_F(FileOps, TransfersInTheBackgroundKeepTheirOwnLineAndStop)
{
    for (const char* name : {"bg-a.txt", "bg-b.txt", "bg-c.txt"})
        put("/FOLDER", name, std::string("bytes of ") + name);
    refresh(0);
    const fs::path into = local->path() / "bg-into";
    fs::create_directories(into);
    // The first is held back a while; the others until they are stopped.
    writeFaults("GET /FILE/bg-a\\.txt delay 6000\nGET /FILE/bg-[bc]\\.txt stall\n");
    const size_t alertsBefore = alerts->alerts().size();
    ProgressSheet* sheet = window->progressSheet();
    auto download = [&](const std::string& name) {
        chooser->file = (into / name).string();
        choose(0, name, "doMenuDownload");
        ASSERT_TRUE(sheet->isVisible()) << name;
    };
    // Gives one letter per background line, a or c by the name its text holds and ? for any other,
    // in the status bar's order.
    auto names = [&] {
        std::string shown;
        for (const auto& [line, text] : backgroundLines(window))
            shown += (text.find("bg-a.txt") != std::string::npos ? "a" : text.find("bg-c.txt") != std::string::npos ? "c" : "?");
        return shown;
    };

    download("bg-a.txt");
    // The background button moves the transfer off the sheet into a line of its own.
    sheet->backgroundButton()->click();
    ASSERT_EQ(names(), "a");
    // A second transfer has the sheet to itself; its Stop ends it alone.
    download("bg-b.txt");
    EXPECT_EQ(names(), "a");
    // After refresh the detail label must name bg-b.txt.
    sheet->refresh();
    EXPECT_NE(sheet->detailLabel()->text().indexOf("bg-b.txt"), -1) << sheet->detailLabel()->text().toStdString();
    sheet->stopButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(names(), "a");

    download("bg-c.txt");
    sheet->backgroundButton()->click();
    ASSERT_EQ(names(), "ac");
    // The second line is bg-c.txt's, and its own stop button ends it alone.
    backgroundLines(window)[1].first->findChild<QPushButton*>("_backgroundStop")->click();
    EXPECT_EQ(names(), "a");

    // The first goes on to its end, untouched by both stops.
    ASSERT_TRUE(waitFor([&] { return names().empty(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(slurp(into / "bg-a.txt"), "bytes of bg-a.txt");
    // Neither stopped download leaves a file.
    EXPECT_FALSE(fs::exists(into / "bg-b.txt"));
    EXPECT_FALSE(fs::exists(into / "bg-c.txt"));
    EXPECT_EQ(alerts->alerts().size(), alertsBefore) << "a stop is no failure";
    EXPECT_FALSE(TransferStopFlag::isSet());
}

TEST_F(FileOps, TheSheetShowsTheFractionOfAllItsCommands)
{
    ProgressSheet* sheet = window->progressSheet();
    // A 300-byte command at half its progress and a 100-byte command with result 1 count as 150 +
    // 100 of 400 bytes, which is 0.625.
    auto half = std::make_shared<CloudServiceCommand>();
    half->totleFileSize = 300;
    half->progress = 0.5;
    auto done = std::make_shared<CloudServiceCommand>();
    done->totleFileSize = 100;
    done->commandRes = 1;
    sheet->reset();
    sheet->add(half);
    sheet->add(done);
    sheet->begin();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The bar stays at 0 until refresh and then reads 625, tenths of a percent, while the label
    // begins with 62.5%.
    EXPECT_EQ(sheet->bar()->value(), 0);
    sheet->refresh();
    EXPECT_EQ(sheet->bar()->value(), 625);
    EXPECT_EQ(sheet->label()->text().left(5).toStdString(), "62.5%");
    // The stop button must carry an accessible name.
    EXPECT_FALSE(sheet->stopButton()->accessibleName().isEmpty());
    sheet->end();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(FileOps, WebShareGateDefaultsLinkCopyMailAndClose)
{
    // The size gate: one byte over the limit in megabytes is refused.
    config().setWebPublishMaxFileSize(1);
    // 1048577 bytes is 1024 × 1024 + 1, one byte over a limit of 1 megabyte, and the alert names
    // the limit.
    put("/FOLDER", "big.bin", std::string(1048577, 'b'));
    refresh(0);
    choose(0, "big.bin", "doMenuWebShare");
    ASSERT_TRUE(waitFor([&] { return !alerts->alerts().empty(); }));
    EXPECT_NE(alerts->alerts().back().message.find("1"), std::string::npos);
    // The limit is raised again so readme.txt passes the gate.
    config().setWebPublishMaxFileSize(512);

    const size_t before = delegate->windowControllers().size();
    choose(0, "readme.txt", "doMenuWebShare");
    ASSERT_EQ(delegate->windowControllers().size(), before + 1);
    auto* dialog = qobject_cast<WebShareWindowController*>(delegate->windowControllers().back().data());
    ASSERT_NE(dialog, nullptr);
    // There are 90 period choices and 100 count choices, with the defaults below.
    EXPECT_EQ(dialog->period()->count(), 90);
    EXPECT_EQ(dialog->times()->count(), 100);
    EXPECT_EQ(dialog->period()->currentText().toStdString(), "2 日間");
    EXPECT_EQ(dialog->times()->currentText().toStdString(), "3 回");
    // periodNumber is the index plus one; 7 × 24 gives the 168 hours the time box shows once the
    // link is made.
    dialog->period()->setCurrentIndex(6);
    EXPECT_EQ(dialog->periodNumber(), 7);

    dialog->doMakeShareLink();
    // The result view appears only when the link has come back from the service.
    ASSERT_TRUE(waitFor([&] { return dialog->resultView()->isVisibleTo(dialog); }));
    EXPECT_EQ(dialog->publicTimeBox()->title().toStdString(), Localization::format("custom_weblink_time_hour", {"168"}));
    EXPECT_EQ(dialog->linkText().rfind("http", 0), 0u);
    EXPECT_NE(dialog->urlLink()->text().indexOf("href"), -1);
    EXPECT_FALSE(dialog->password()->text().isEmpty());

    dialog->doCopyURL();
    // The pasteboard holds the link message and the password message, with a blank line between
    // them.
    EXPECT_EQ(pasteboard->string(),
              Localization::format("custom_weblink_download_url_enabled_time",
                                   {dialog->linkText(), dialog->publicTimeBox()->title().toStdString(), dialog->publicTime()->text().toStdString()}) +
                  "\n\n" + Localization::format("custom_weblink_download_info_password", {dialog->password()->text().toStdString()}));
    workspace->opened.clear();
    // Mailing opens two addresses. The first is a mailto with a percent-encoded subject, and
    // neither may contain a raw space.
    dialog->doMail();
    ASSERT_EQ(workspace->opened.size(), 2u);
    EXPECT_EQ(workspace->opened[0].rfind("mailto:?Subject=", 0), 0u);
    EXPECT_NE(workspace->opened[0].find("%"), std::string::npos);
    EXPECT_EQ(workspace->opened[0].find(' '), std::string::npos);
    EXPECT_EQ(workspace->opened[1].find(' '), std::string::npos);

    questions->script(1);  // No keeps the window
    dialog->doClose();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(questions->questions().back(), Questions::closeWebLink());
    // Button 0 closes the dialog and removes its controller.
    questions->script(0);
    dialog->doClose();
    EXPECT_EQ(delegate->windowControllers().size(), before);
}

TEST(NetPrintPassword, FourDecimalDigitsExactly)
{
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {{"0000", true},  {"9999", true},  {"1234", true}, {"123", false},     {"12345", false},
                 {"12a4", false}, {"123 ", false}, {"", false},    {"１２３４", false}};
    // Only exactly four ASCII digits pass. Short, long, lettered, trailing-space, empty and
    // full-width input all fail.
    for (const auto& c : cases)
        EXPECT_EQ(NetPrintWindowController::checkPassword(QString::fromUtf8(c.text)), c.accepted) << c.text;
}

TEST(NetPrintInfoRecord, XmlFormAndArchiveKeysCarryEveryField)
{
    NetPrintInfo info;
    info.key = "k1";
    info.resultCode = "3";
    info.fileName = "報告.pdf";
    info.printID = "ABCD1234";
    info.thumbnail = "http://127.0.0.1/t.png";
    // The element is read back before xmlFreeNode releases it. An unset uploadDate reads as empty,
    // and the record is not registered.
    xmlNodePtr element = info.entity2XmlElement();
    EXPECT_STREQ(reinterpret_cast<const char*>(element->name), "FileInfo");
    NetPrintInfo read;
    read.xmlElement2Entity(element);
    xmlFreeNode(element);
    EXPECT_EQ(read.fileName, "報告.pdf");
    EXPECT_EQ(read.printID, "ABCD1234");
    EXPECT_EQ(read.uploadDate, "");
    EXPECT_FALSE(read.isRegistered());
    // The archive form keys each field, for example kKey and kThumbnailKey.
    const Dictionary coder = info.encodeWithCoder();
    EXPECT_EQ(coder.stringOr("kKey", ""), "k1");
    EXPECT_EQ(coder.stringOr("kThumbnailKey", ""), "http://127.0.0.1/t.png");
    NetPrintInfo unarchived;
    unarchived.initWithCoder(coder);
    EXPECT_EQ(unarchived.resultCode, "3");
}

TEST_F(FileOps, PrintDialogTermsBoxAndPasswordChecks)
{
    const size_t before = delegate->windowControllers().size();
    // setClicked takes the row, then the column; the dialog then opens as a new window controller.
    ops->setClicked(rowNamed(0, "readme.txt"), 0);
    ops->doMenuNetPrint();
    ASSERT_TRUE(waitFor([&] { return delegate->windowControllers().size() == before + 1; }));
    auto* dialog = qobject_cast<NetPrintWindowController*>(delegate->windowControllers().back().data());
    ASSERT_NE(dialog, nullptr);
    // Commit stays disabled until the terms box is checked, and the password field until
    // usePassword is.
    EXPECT_FALSE(dialog->commit()->isEnabled());
    EXPECT_FALSE(dialog->password()->isEnabled());
    dialog->agreeRule()->setChecked(true);
    EXPECT_TRUE(dialog->commit()->isEnabled());
    dialog->agreeRule()->setChecked(false);
    EXPECT_FALSE(dialog->commit()->isEnabled());
    dialog->usePassword()->setChecked(true);
    EXPECT_TRUE(dialog->password()->isEnabled());
    const size_t alertsBefore = alerts->alerts().size();
    // With usePassword checked, an empty password and then one with a letter are each refused with
    // their own alert.
    dialog->doCommit();
    ASSERT_TRUE(waitFor([&] { return alerts->alerts().size() == alertsBefore + 1; }));
    EXPECT_EQ(alerts->alerts().back().title, "message_please_set_password");
    dialog->password()->setText("12a4");
    dialog->doCommit();
    ASSERT_TRUE(waitFor([&] { return alerts->alerts().size() == alertsBefore + 2; }));
    EXPECT_EQ(alerts->alerts().back().title, "message_please_set_password_num");
    // Closing the dialog removes its controller.
    dialog->close();
    EXPECT_EQ(delegate->windowControllers().size(), before);
}

namespace {

// An opened copy whose save could not reach the server (a 500 each time):
// the failure alert is up and the edit exists only in the copy.
class UnsentEdits : public FileOps {
protected:
    void SetUp() override
    {
        FileOps::SetUp();
        // Retry pauses are scaled down to a thousandth so the 500 replies fail fast; TearDown puts
        // the unit back to 1.0.
        TransferRetry::setPauseUnit(0.001);
    }
    void TearDown() override
    {
        TransferRetry::setPauseUnit(1.0);
        FileOps::TearDown();
    }

    std::string leaveUnsentEdit(const std::string& name)
    {
        // Uploads, opens and edits a file while every PUT of it answers 500, then waits for the
        // failure alert. The rules are cleared afterwards so later sends succeed, and the opened
        // copy's path is returned.
        put("/FOLDER", name, "server version");
        refresh(0);
        const size_t opened = workspace->opened.size();
        choose(0, name, "doMenuOpen");
        EXPECT_TRUE(waitFor([&] { return workspace->opened.size() > opened; }));
        const std::string copy = workspace->opened.back();
        writeFaults("PUT /FILE/" + name + " status 500\n");
        const size_t alertsBefore = alerts->alerts().size();
        spit(copy, "my edit");
        EXPECT_TRUE(waitFor([&] { return alerts->alerts().size() > alertsBefore; }));
        writeFaults("");
        return copy;
    }

    static bool signedOut()
    {
        // Signed out means the login window is shown and the file window is no longer busy.
        return waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible() && !delegate->fileWindow()->isBusy(); });
    }

    static std::vector<std::string> keptFiles()
    {
        // Collects the contents of each report.txt under the temporary directory's kept_edits
        // folder. The error code ends the walk, so a folder that does not exist gives an empty
        // list.
        std::vector<std::string> found;
        const fs::path kept = fs::path(Path::temporaryDirectory()) / "kept_edits";
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(kept, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file() && it->path().filename() == "report.txt")
                found.push_back(slurp(it->path()));
        return found;
    }
};

}  // namespace

TEST_F(UnsentEdits, OpeningTheFileAgainSendsThemInsteadOfRemovingThem)
{
    const std::string copy = leaveUnsentEdit("reopen.txt");
    int uploaded = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver("NOTIFICATION_WATCH_FILE_UPLOADED", [&](const Notification&) { ++uploaded; });
    const size_t opened = workspace->opened.size();
    choose(0, "reopen.txt", "doMenuOpen");
    // Waits for both the new open and one upload. waitFor's result is not used, so the ASSERT
    // below checks the open.
    waitFor([&] { return workspace->opened.size() > opened && uploaded == 1; });
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_GT(workspace->opened.size(), opened);
    EXPECT_EQ(slurp(workspace->opened.back()), "my edit");
    EXPECT_EQ(serverBytes("/FILE/reopen.txt"), "my edit");
}

TEST_F(UnsentEdits, QuitAndSignOutAskFirstAndKeepWhatTheUserKeeps)
{
    // Escape cancels the quit: the window and the copy stay.
    std::string copy = leaveUnsentEdit("quit.txt");
    questions->script(3);
    delegate->terminate();
    ASSERT_EQ(questions->count(), 1u);
    const Question asked = questions->questions()[0];
    // The question has four buttons, with Send now as the default and Cancel at 3, and its message
    // names the file.
    ASSERT_EQ(asked.buttons.size(), 4u);
    EXPECT_EQ(asked.defaultButton, 0) << "Send now";
    EXPECT_EQ(asked.cancelButton, 3) << "Cancel";
    EXPECT_NE(asked.message.find("quit.txt"), std::string::npos) << asked.message;
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(slurp(copy), "my edit");

    // Discard: signed out, the copy gone, the server as it was.
    questions->script(2);
    window->doLogout();
    ASSERT_TRUE(signedOut());
    EXPECT_FALSE(fs::exists(copy));
    ASSERT_TRUE(signInAndWaitForFileWindow());
    EXPECT_EQ(serverBytes("/FILE/quit.txt"), "server version");

    // Send now: the edit reaches the server before the session ends.
    refresh(0);
    copy = leaveUnsentEdit("send.txt");
    questions->script(0);
    window->doLogout();
    ASSERT_TRUE(signedOut());
    EXPECT_FALSE(fs::exists(copy));
    ASSERT_TRUE(signInAndWaitForFileWindow());
    EXPECT_EQ(serverBytes("/FILE/send.txt"), "my edit");

    // Keep for later: kept in a folder of their own, offered after the next
    // sign-in, and sent with the version they were made on.
    refresh(0);
    copy = leaveUnsentEdit("report.txt");
    // Button 1 keeps the edit for later.
    questions->script(1);
    window->doLogout();
    ASSERT_TRUE(signedOut());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(keptFiles(), std::vector<std::string>{"my edit"});
    // At the next sign-in the kept edit is offered in one question. Button 0 sends it, the kept
    // folder empties and the server gets the edit.
    const size_t before = questions->count();
    questions->script(0);
    ASSERT_TRUE(signInAndWaitForFileWindow());
    ASSERT_TRUE(waitFor([&] { return keptFiles().empty(); }));
    ASSERT_EQ(questions->count(), before + 1);
    const Question offered = questions->questions().back();
    EXPECT_NE(offered.message.find("report.txt"), std::string::npos) << offered.message;
    EXPECT_EQ(offered.defaultButton, 0);
    EXPECT_EQ(offered.cancelButton, 1) << "Keep for later";
    EXPECT_EQ(serverBytes("/FILE/report.txt"), "my edit");
}

TEST_F(FileOps, UploadEntriesShowOnFoldersThatTakeDrops)
{
    struct Case {
        const char* what;
        int fileType;
        const char *uk, *fullPath;
        bool readOnly;
        bool shown;
    } cases[] = {
        {"a private folder", 1, "/FOLDER/Docs", "/Docs", false, true},
        {"My Folder itself", 1, "/FOLDER", "", false, true},
        {"a shared folder", 1, "/SHAREFOLDER/p/q", "/p/q", false, true},
        {"a file", 0, "/FILE/a.txt", "/a.txt", false, false},
        {"the shared root", 1, "/SHAREFOLDER", "", false, false},
        {"a read-only folder", 1, "/SHAREFOLDER/p/q", "/p/q", true, false},
        {"the backup folder", 1, "/FOLDER/BackupFolder", "/BackupFolder", false, false},
        {"favourites", 1, "/FOLDER/.Favorite.", "/.Favorite", false, false},
    };
    for (const auto& c : cases) {
        fileInformation entry;
        entry.setFileType(c.fileType);
        entry.setUk(c.uk);
        entry.setFullPath(c.fullPath);
        entry.setIsReadOnly(c.readOnly);
        // The upload entry depends on the folder only, so a row and the empty area must agree.
        for (bool rowClicked : {true, false})
            EXPECT_EQ(FileOperations::validateMenuItem(&entry, rowClicked, config(), false).upload, c.shown) << c.what;
    }
}

TEST_F(FileOps, UploadFilesAndAFolderFromTheMenuAndTheToolbarAsADropWould)
{
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::makeFolder(Path::urlPathFromPath("/FOLDER/up-menu"), done); }), 1);
    put("/FOLDER/up-menu", "taken.txt", "server copy");
    refresh(0);
    const fs::path outside = local->path() / "up-menu";
    spit(outside / "taken.txt", "local copy");
    spit(outside / "new.txt", "new bytes");
    spit(outside / "tree" / "deep" / "x.txt", "deep bytes");

    // Files into a folder row; the taken name is asked about as in a drop,
    // and Skip keeps the server's file.
    chooser->uploadFiles = {(outside / "taken.txt").string(), (outside / "new.txt").string()};
    // Button 1 skips the taken name, and new.txt goes up all the same.
    questions->script(1);
    choose(0, "up-menu", "doMenuUploadFiles");
    idle();
    ASSERT_EQ(questions->count(), 1u);
    EXPECT_EQ(questions->questions().back(), Questions::replaceUpload("taken.txt"));
    EXPECT_EQ(serverBytes("/FILE/up-menu/taken.txt"), "server copy");
    EXPECT_EQ(serverBytes("/FILE/up-menu/new.txt"), "new bytes");

    // A folder from the toolbar goes into the folder shown last.
    browser->view(0)->selectionModel()->select(browser->model(0)->index(rowNamed(0, "up-menu")), QItemSelectionModel::ClearAndSelect);
    idle();
    chooser->uploadFolder = (outside / "tree").string();
    QAction* toolbarItem = window->findChild<QAction*>("uploadFolder");
    ASSERT_NE(toolbarItem, nullptr);
    toolbarItem->trigger();
    idle();
    EXPECT_EQ(serverBytes("/FILE/up-menu/tree/deep/x.txt"), "deep bytes");
    EXPECT_GE(rowNamed(1, "tree"), 0) << "the column shows what went up";

    // A cancelled chooser sends nothing and asks nothing.
    chooser->uploadFiles.clear();
    // An empty file list stands for a cancelled chooser: no question is added and no alert is
    // raised.
    choose(1, "", "doMenuUploadFiles");
    idle();
    EXPECT_EQ(questions->count(), 1u);
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(FileOps, OpeningAFileNothingOpensOffersADownload)
{
    // With handles false the workspace opens nothing, so the window asks whether to download
    // instead.
    workspace->handles = false;
    const fs::path target = local->path() / "no-app" / "readme.txt";
    fs::create_directories(target.parent_path());
    chooser->file = target.string();
    // Button 1 declines; button 0 below downloads to the chooser's path.
    questions->script(1);
    choose(0, "readme.txt", "doMenuOpen");
    ASSERT_TRUE(waitFor([&] { return questions->count() == 1; }));
    EXPECT_EQ(questions->questions().back(), Questions::noApplication("readme.txt"));
    idle();
    EXPECT_FALSE(fs::exists(target)) << "Cancel downloads nothing";

    questions->script(0);
    choose(0, "readme.txt", "doMenuOpen");
    ASSERT_TRUE(waitFor([&] { return questions->count() == 2 && fs::exists(target); }));
    idle();
    // handles is set back before the last check; readme.txt holds "hello" in the test content.
    workspace->handles = true;
    EXPECT_EQ(slurp(target), "hello");
}

TEST_F(FileOps, EditPermissionTurnsOffAndBackOnAndThePaneFollows)
{
    // The file goes into the shared folder プロジェクト, whose row is then selected with perm.txt so the
    // preview pane shows it.
    put("/SHAREFOLDER/プロジェクト", "perm.txt", "perm");
    window->selectRootType(6);
    idle();
    browser->view(0)->selectionModel()->select(browser->model(0)->index(rowNamed(0, "プロジェクト")), QItemSelectionModel::ClearAndSelect);
    idle();
    browser->view(1)->selectionModel()->select(browser->model(1)->index(rowNamed(1, "perm.txt")), QItemSelectionModel::ClearAndSelect);
    idle();
    ASSERT_TRUE(browser->showsPreview());
    const std::string readWrite = uiText("word_read_write").toStdString(), readOnly = uiText("word_readonly").toStdString();
    // Turns the permission on, off and on again. After each turn the entry, the menu's opposite
    // entry and the preview's access line must agree.
    for (const bool othersMayEdit : {true, false, true}) {
        const std::string item = othersMayEdit ? "doMenuMakeEditpermissionOn" : "doMenuMakeEditpermissionOff";
        choose(1, "perm.txt", item);
        idle();
        EXPECT_EQ(entryNamed(1, "perm.txt")->editpermission(), othersMayEdit ? 1 : 0);
        const auto shown = menuFor(1, "perm.txt");
        EXPECT_EQ(std::count(shown.begin(), shown.end(), othersMayEdit ? "doMenuMakeEditpermissionOff" : "doMenuMakeEditpermissionOn"), 1) << item;
        ASSERT_TRUE(browser->showsPreview()) << item;
        // _accressView is the preview's access line; the others read as read-write when they may
        // edit and as read-only otherwise.
        EXPECT_EQ(browser->preview()->lineText("_accressView"),
                  uiFormat("custom_access_permission_owner", {readWrite, othersMayEdit ? readWrite : readOnly}))
            << item;
    }
}
