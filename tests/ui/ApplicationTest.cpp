#include "UiFixture.h"

#include "model/Path.h"
#include "ui/toolkit/BuildSettings.h"
#include "ui/browser/FileWindowController.h"
#include "ui/dialogs/LoginWindowController.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>
#include <fstream>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using Application = UiTest;

}  // namespace

TEST_F(Application, MenuTitlesCarryTheDisplayNameAndShowTheHelpItem)
{
    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu("Tarnwick");
    QAction* quit = menu->addAction("Quit Tarnwick");
    QMenu* help = window.menuBar()->addMenu("Help");
    QAction* page = help->addAction("Tarnwick Help");
    page->setProperty("tag", 10001);
    page->setVisible(false);
    QApplication::setApplicationDisplayName("Acme Files");
    AppDelegate::adjustMenuTitles(&window);
    QApplication::setApplicationDisplayName("Tarnwick");
    EXPECT_EQ(menu->title(), "Acme Files");
    EXPECT_EQ(quit->text(), "Quit Acme Files");
    EXPECT_EQ(page->text(), "Acme Files Help");
    EXPECT_TRUE(page->isVisible());
}

TEST_F(Application, HelpReopenAndExit)
{
    setenv("TARNWICK_HELP_URL", "https://help.example/tarnwick", 1);
    delegate->showHelp();
    unsetenv("TARNWICK_HELP_URL");
    EXPECT_EQ(workspace->opened, std::vector<std::string>{"https://help.example/tarnwick"});
    // A page named by its path is the one the sign-in server serves, on the client's scheme.
    workspace->opened.clear();
    setenv("TARNWICK_HELP_URL", "/help/", 1);
    delegate->showHelp();
    unsetenv("TARNWICK_HELP_URL");
    EXPECT_EQ(workspace->opened, std::vector<std::string>{"http://127.0.0.1:" + std::to_string(service->authPort()) + "/help/"});

    // Reopen with windows on screen changes nothing; with none it brings the file window.
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(true));
    EXPECT_FALSE(delegate->fileWindow()->isVisible());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(delegate->fileWindow()->isVisible());

    const auto leftover = std::filesystem::path(Path::temporaryDirectory()) / "scratch" / "exit.txt";
    std::filesystem::create_directories(leftover.parent_path());
    std::ofstream(leftover) << "x";
    delegate->applicationWillTerminate();
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

// A launch waits for the login window only: the file window, seldom needed
// before the sign-in, is made once one begins, and the sign-in opens it.
TEST_F(Application, TheLoginWindowComesUpBeforeTheFileWindowIsMade)
{
    EXPECT_TRUE(loginShownAtStart);
    EXPECT_EQ(fileWindowsAtStart, 0);
    ASSERT_TRUE(signInAndWaitForFileWindow());
    EXPECT_EQ(fileWindowCount(), 1);
    EXPECT_EQ(manager().rootNodeType(), 1);
}

// Nor does it wait for the print list and the device window, which most
// sessions never open: each is made the first time it is asked for.
TEST_F(Application, ThePrintListAndTheDeviceWindowAreMadeWhenFirstAskedFor)
{
    for (const char* unopened : {"tarnwick::NetPrintListWindowController", "tarnwick::DeviceIDWindowController"})
        EXPECT_FALSE(windowClassesAtStart.contains(unopened)) << unopened;
    ASSERT_NE(delegate->deviceWindow(), nullptr);
    ASSERT_NE(delegate->printWindow(), nullptr);
    EXPECT_EQ(delegate->deviceWindow(), delegate->deviceWindow());
    EXPECT_EQ(delegate->printWindow(), delegate->printWindow());
}

TEST_F(Application, BuildSettingsComeFromTheEnvironmentAtRunTime)
{
    struct Case {
        const char* name;
        const char* value;
        std::function<std::string()> read;
    } cases[] = {
        {"TARNWICK_SERVER_ADDRESS_OPTION", "0", BuildSettings::serverAddressOption},
        {"TARNWICK_NETWORK_PRINT", "1", BuildSettings::networkPrintOption},
        {"TARNWICK_LINK_BASE", "https://links.example", BuildSettings::linkBaseAddress},
        {"TARNWICK_HELP_URL", "https://help.example", BuildSettings::helpAddress},
    };
    for (const auto& c : cases) {
        setenv(c.name, c.value, 1);
        EXPECT_EQ(c.read(), c.value) << c.name;
        unsetenv(c.name);
    }
    // The print item of the toolbar exists only with network printing on.
    for (const char* option : {"0", "1"}) {
        setenv("TARNWICK_NETWORK_PRINT", option, 1);
        FileWindowController window(*delegate);
        unsetenv("TARNWICK_NETWORK_PRINT");
        EXPECT_EQ(window.netprintItem() != nullptr, std::string(option) == "1");
    }
}

TEST_F(Application, AutomaticLogoutRunsOnTheWindowLoop)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    config().setIsAutoSignOut(1);
    config().setExpireTime(1);
    manager().startAutoLogoutTime();
    ASSERT_TRUE(manager().isRunLogoutTime());
    EXPECT_TRUE(waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible(); }, 20));
    EXPECT_FALSE(delegate->fileWindow()->isVisible());
    EXPECT_FALSE(manager().isRunLogoutTime());
    config().setIsAutoSignOut(0);
}
