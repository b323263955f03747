#include "FileManagerService.h"
#include "NotificationService.h"
#include "UiFixture.h"

#include "model/Path.h"
#include "platform/Localization.h"
#include "storage/StorageServiceLogic.h"
#include "ui/app/DesktopNotifier.h"
#include "ui/toolkit/FileChooser.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/ProgressSheet.h"
#include "ui/desktop/DesktopNotifications.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

#include <filesystem>

namespace tarnwick::test {

namespace {

class DesktopNotification : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        delegate->startDesktopServices();
        copy_ = (local->path() / "notified" / "report.txt").string();
        std::filesystem::create_directories(local->path() / "notified");
        writeFile(copy_, "original");
        manager().setWatchedFileUploader([this](const std::string&, const std::string&, int, const std::string&, bool,
                                                const std::optional<std::string>&, const std::string&, const std::optional<std::string>&,
                                                AppDataManager::WatchedUploadEnd done) { done(answer_, std::nullopt); });
        // Outside the download cache, so only the test says when it changed.
        manager().addWatchFile("/FILE/notified/report.txt", "/notified/report.txt", copy_, "ts-1", "1");
    }

    void TearDown() override
    {
        manager().removeWatchFile("/FILE/notified/report.txt");
        StorageServiceLogic::installWatchedFileUploader();
        config().setIsAutoSignOut(0);
    }

    // The user saves the open copy and the upload ends with `answer`.
    void saveEdit(int answer)
    {
        answer_ = answer;
        writeFile(copy_, "edited " + std::to_string(++saves_));
        std::filesystem::last_write_time(copy_, std::filesystem::last_write_time(copy_) + std::chrono::seconds(saves_));
        manager().handleChangedPaths({copy_});
    }

    static QString text(const char* key) { return QString::fromStdString(Localization::text(key)); }

    std::string copy_;
    int answer_ = 1;
    int saves_ = 0;
};

// Saves every download where the test says.
class SaveChooser final : public FileChooser {
public:
    std::optional<std::string> chooseFolder(QWidget*) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(QWidget*, const std::string&) override { return file; }
    std::vector<std::string> chooseUploadFiles(QWidget*) override { return {}; }
    std::optional<std::string> chooseUploadFolder(QWidget*) override { return std::nullopt; }
    std::string file;
};

// Transfers of the file window while the user is in another window (here
// one of the test's own) or in the file window itself.
class TransferNotification : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        delegate->startDesktopServices();
        ASSERT_TRUE(signInAndWaitForFileWindow());
        makeContent();
        window = delegate->fileWindow();
        FileChooser::install(chooser);
        for (const char* name : {"notice.bin", "gone.bin"})
            put(name, std::string(20000, 'n'));
        window->refreshColumn(0);
        ASSERT_TRUE(waitFor([this] { return !window->isBusy() && rowNamed(0, "notice.bin") >= 0 && rowNamed(0, "gone.bin") >= 0; }));
        elsewhere.resize(200, 100);
        elsewhere.show();
    }

    void TearDown() override
    {
        FileChooser::install(nullptr);
        writeFile(home->path() / "faults", "");
        delegate->notifier()->setLongTransfer(DesktopNotifier::longTransfer);
        UiTest::TearDown();
    }

    static void put(const std::string& name, const std::string& bytes)
    {
        const auto path = local->path() / "notice-up" / name;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, bytes);
        // Refused where an earlier test left it: it is there either way.
        await([&](auto done) { StorageServiceLogic::uploadFileByFile(path.string(), "/FOLDER", done); });
    }

    // Downloads `name` of My Folder through the menu, `activeWindow` having
    // the keyboard while it runs, and waits for its end.
    void download(const std::string& name, QWidget* activeWindow, bool inBackground = false)
    {
        chooser->file = (local->path() / "notice-into" / name).string();
        std::filesystem::create_directories(local->path() / "notice-into");
        QMenu menu;
        window->operations()->prepareMenu(&menu, 0, rowNamed(0, name));
        window->operations()->action("doMenuDownload")->trigger();
        // Whatever the sheet's showing activates comes first.
        QCoreApplication::processEvents();
        if (inBackground) {
            window->progressSheet()->backgroundButton()->click();
            ASSERT_EQ(window->progressSheet()->backgroundTransfers().size(), 1u);
        }
        QApplication::setActiveWindow(activeWindow);
        ASSERT_EQ(QApplication::activeWindow(), activeWindow);
        ASSERT_TRUE(waitFor([this] { return !window->isBusy(); }));
    }

    static QString text(const char* key) { return QString::fromStdString(Localization::text(key)); }

    FileWindowController* window = nullptr;
    std::shared_ptr<SaveChooser> chooser = std::make_shared<SaveChooser>();
    QWidget elsewhere;
};

}  // namespace

// A long download that ends while the user works elsewhere is told, and
// the notification's button asks the file manager to show the file. This
// one was let go on in the status bar.
TEST_F(TransferNotification, ALongDownloadEndingElsewhereOffersToShowTheFile)
{
    NotificationService desktop(desktopBus->address());
    FileManagerService files(desktopBus->address());
    writeFile(home->path() / "faults", "GET /FILE/notice\\.bin delay 600\n");
    delegate->notifier()->setLongTransfer(std::chrono::milliseconds(200));

    download("notice.bin", &elsewhere, true);
    ASSERT_TRUE(window->progressSheet()->backgroundTransfers().empty());
    ASSERT_TRUE(waitFor([&] { return desktop.calls.size() == 1; }));
    EXPECT_EQ(desktop.calls[0].summary, text("notify_download_finished"));
    EXPECT_EQ(desktop.calls[0].body, "notice.bin");
    EXPECT_EQ(desktop.calls[0].actions, (QStringList{"show-in-folder", text("word_show_in_folder")}));

    desktop.invokeAction(1, "show-in-folder");
    ASSERT_TRUE(waitFor([&] { return files.shown.size() == 1; }));
    EXPECT_EQ(files.shown[0], QStringList{QUrl::fromLocalFile(QString::fromStdString(chooser->file)).toString()});

    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR"))
        writeFile(std::filesystem::path(folder) / "transfer-notification.txt", desktop.printed());
}

// Only what the user may have missed is told: not a transfer watched in the
// file window, not a short one, but a failure, with its reason, even short.
TEST_F(TransferNotification, AWatchedOrShortTransferIsNotToldAFailureIs)
{
    NotificationService desktop(desktopBus->address());
    writeFile(home->path() / "faults", "GET /FILE/notice\\.bin delay 600\n");
    delegate->notifier()->setLongTransfer(std::chrono::milliseconds(200));
    download("notice.bin", window);

    writeFile(home->path() / "faults", "");
    delegate->notifier()->setLongTransfer(DesktopNotifier::longTransfer);
    download("notice.bin", &elsewhere);

    ASSERT_EQ(await([](auto done) { StorageServiceLogic::deleteFile("/FILE/gone.bin", done); }), 1);
    download("gone.bin", &elsewhere);

    // An upload refused by the service, as given to the running client.
    writeFile(home->path() / "faults", "* refused\\.txt status 400\n");
    const auto refused = local->path() / "notice-up" / "refused.txt";
    writeFile(refused, "refused");
    window->uploadIntoShownFolder({refused.string()});
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(waitFor([this] { return !window->isBusy(); }));

    ASSERT_TRUE(waitFor([&] { return desktop.calls.size() == 2; })) << desktop.printed();
    EXPECT_EQ(desktop.calls[0].summary, text("notify_download_failed"));
    EXPECT_EQ(desktop.calls[0].body.toStdString(),
              Localization::format("custom_notify_failed_because", {"gone.bin", Localization::text("file_not_exist")}));
    EXPECT_EQ(desktop.calls[0].urgency, 2);
    EXPECT_TRUE(desktop.calls[0].actions.isEmpty());
    EXPECT_EQ(desktop.calls[1].summary, text("notify_upload_failed"));
    EXPECT_TRUE(desktop.calls[1].body.startsWith("refused.txt")) << desktop.printed();
}

TEST_F(DesktopNotification, AFailedEditUploadIsAlwaysToldAndSoIsItsLaterSuccess)
{
    NotificationService desktop(desktopBus->address());
    saveEdit(2);
    ASSERT_TRUE(waitFor([&] { return desktop.calls.size() == 1; }));
    EXPECT_EQ(desktop.calls[0].appName, "Tarnwick");
    EXPECT_EQ(desktop.calls[0].summary, text("notify_edit_not_saved"));
    EXPECT_TRUE(desktop.calls[0].body.contains("report.txt")) << desktop.printed();
    EXPECT_EQ(desktop.calls[0].urgency, 2) << "the one message a user must not miss";

    saveEdit(1);
    ASSERT_TRUE(waitFor([&] { return desktop.calls.size() == 2; }));
    EXPECT_EQ(desktop.calls[1].summary, text("notify_edit_saved"));
    EXPECT_TRUE(desktop.calls[1].body.contains("report.txt"));

    // An ordinary save after that is not worth a notification: the next
    // one the desktop gets is the automatic sign-out.
    saveEdit(1);
    config().setIsAutoSignOut(1);
    manager().doLogout();
    ASSERT_TRUE(waitFor([&] { return desktop.calls.size() == 3; }));
    EXPECT_EQ(desktop.calls[2].summary, text("notify_signed_out"));
    EXPECT_EQ(desktop.calls[2].body, text("message_signed_out_automatically"));

    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR"))
        writeFile(std::filesystem::path(folder) / "notifications.txt", desktop.printed());
}

TEST_F(DesktopNotification, WithoutANotificationServiceTheWindowStillTellsIt)
{
    saveEdit(2);
    ASSERT_TRUE(waitFor([] { return !alerts->alerts().empty(); }));
    EXPECT_NE(alerts->alerts()[0].message.find("report.txt"), std::string::npos);
}

// Where no file manager answers on the bus, "Show in folder" opens the
// file's folder through the desktop's handler for folders.
TEST_F(DesktopNotification, ShowInFolderOpensTheFilesFolder)
{
    NotificationService desktop(desktopBus->address());
    DesktopNotifications notifications;
    std::vector<QString> opened;
    notifications.setFolderOpener([&](const QString& folder) { opened.push_back(folder); });
    notifications.notify("Downloaded", "report.txt", DesktopNotifications::Urgency::normal, "/home/kim/Downloads/report.txt", "Show in folder");
    ASSERT_TRUE(waitFor([&] { return desktop.calls.size() == 1; }));
    EXPECT_EQ(desktop.calls[0].actions, (QStringList{"show-in-folder", "Show in folder"}));
    desktop.invokeAction(1, "show-in-folder");
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<QString>{"/home/kim/Downloads"});
}

}  // namespace tarnwick::test
