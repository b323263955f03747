#include "NotificationService.h"
#include "UiFixture.h"

#include "platform/Localization.h"
#include "storage/StorageServiceLogic.h"
#include "ui/desktop/DesktopNotifications.h"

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

}  // namespace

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
