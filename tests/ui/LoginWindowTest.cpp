#include "UiFixture.h"

#include "local/ConfigInfo.h"
#include "local/LocalCache.h"
#include "model/Path.h"
#include "model/fileInformation.h"
#include "platform/LimitedQueue.h"
#include "platform/Localization.h"
#include "storage/StorageServiceLogic.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileWindowController.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/NetworkFields.h"
#include "ui/toolkit/UiText.h"
#include "ui/toolkit/WindowPlacement.h"
#include "ui/dialogs/SettingWindowController.h"

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using LoginWindow = UiTest;

SettingWindowController* openSettingWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* setting = qobject_cast<SettingWindowController*>(window); setting && setting->isVisible())
            return setting;
    return nullptr;
}

std::vector<QString> tabTitles(QTabWidget* tabs)
{
    std::vector<QString> titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.push_back(tabs->widget(i)->objectName());
    return titles;
}

}  // namespace

TEST_F(LoginWindow, SignInByReturnOpensTheFileWindowOnMyFolder)
{
    auto* login = delegate->loginWindow();
    ASSERT_TRUE(login->loginWindow()->isVisible());
    ASSERT_TRUE(signInAndWaitForFileWindow());
    EXPECT_FALSE(login->loginWindow()->isVisible());
    EXPECT_FALSE(login->loadingWindow()->isVisible());
    EXPECT_EQ(manager().rootNodeType(), 1);
    EXPECT_EQ(delegate->fileWindow()->windowTitle(), "Kim Lee - Tarnwick");
    EXPECT_EQ(delegate->fileWindow()->kigyoIDLabel()->text(), "Kim Lee");
    // What was typed is what the configuration keeps for the next time.
    EXPECT_EQ(config().companyCode(), "acme");
    EXPECT_EQ(config().userName(), "kim");
    EXPECT_TRUE(alerts->alerts().empty());
}

// A sign-in lists My Folder and then opens the file window. The window shows
// that listing as it opens, rather than emptying the column to list the
// folder again while the user waits.
TEST_F(LoginWindow, TheFileWindowShowsTheFolderTheSignInListed)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    makeContent();
    // The last session ended on the shared tree; the new one starts on My Folder.
    FileWindowController* window = delegate->fileWindow();
    window->selectRootType(6);
    ASSERT_TRUE(waitFor([window] { return !window->isBusy(); }));
    delegate->closeAllWindows();
    std::filesystem::remove(WindowPlacement::settingsPath().toStdString());
    manager().setRootNodeType(1);
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::getFolderInfo(manager().rootNode(), true, nullptr, done); }), 1);

    delegate->loginWindow()->moveToFileWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isBusy());
    EXPECT_NE(rowNamed(0, "readme.txt"), -1);
    waitFor([window] { return !window->isBusy(); });
}

TEST_F(LoginWindow, EachRefusalCodeEndsWhereTheTableSays)
{
    struct Case {
        const char* company;
        const char* password;
        int serverPort;          // 0: the service's
        const char* alertTitle;  // "" for none
        bool deviceSettings;
    } cases[] = {
        // A company code the service does not know: named, and typed again.
        {"nobody", "secret", 0, "title_login_failed", false},
        {"acme", "secret", 1, "title_server_address_setting_error", false},
        {"acme", "wrong", 0, "title_login_failed", false},
        // The password is right, but the company admits registered devices only.
        {"locked", "secret", 0, "", true},
    };
    service->addCompany("locked", "registered");
    service->addUser("locked", "kim", "secret", "Kim Lee");
    auto* login = delegate->loginWindow();
    for (const auto& c : cases) {
        SetUp();
        if (c.serverPort) {
            config().setServerPort(c.serverPort);
            manager().initCloudService();
        }
        signInByTyping(c.company, "kim", c.password);
        ASSERT_TRUE(waitFor([&] { return login->loginWindow()->isVisible() || openSettingWindow(); })) << c.company;
        waitFor([] { return alerts->count() > 0; }, 0.5);
        if (c.deviceSettings) {
            auto* setting = openSettingWindow();
            ASSERT_TRUE(setting);
            EXPECT_TRUE(setting->deviceOnly());
            EXPECT_EQ(tabTitles(setting->tabs()), std::vector<QString>{"_deviceID"});
            // It says why it is there.
            EXPECT_TRUE(setting->deviceReasonLabel()->isVisible());
            EXPECT_EQ(setting->deviceReasonLabel()->text(), uiText("message_device_not_authorized"));
            EXPECT_TRUE(login->loadingWindow()->isVisible());
            EXPECT_FALSE(login->loginWindow()->isVisible());
            // Leaving the device settings without saving returns to the login window.
            setting->close();
            EXPECT_TRUE(waitFor([&] { return login->loginWindow()->isVisible(); }));
            EXPECT_FALSE(login->loadingWindow()->isVisible());
            continue;
        }
        EXPECT_FALSE(login->loadingWindow()->isVisible());
        ASSERT_EQ(alerts->count(), 1u) << c.company;
        EXPECT_EQ(alerts->alerts()[0].title, c.alertTitle);
        if (std::string(c.company) == "nobody") {
            EXPECT_EQ(alerts->alerts()[0].message, Localization::format("custom_unknown_company", {"nobody"}));
            EXPECT_TRUE(waitFor([&] { return login->companyCodeField()->hasFocus(); }, 2));
            EXPECT_EQ(login->companyCodeField()->selectedText(), "nobody");
        }
    }

    // Codes the service does not give on demand go through the same table.
    struct Direct {
        int code;
        const char* title;
        const char* message;
    } direct[] = {
        {3, "Network Error", "Can't connect to network."}, {4, nullptr, nullptr}, {27, "message_network_error_ex_css", ""}, {99, nullptr, nullptr}};
    for (const auto& d : direct) {
        SetUp();
        login->doLoading();
        login->loginFinished(d.code);
        waitFor([] { return false; }, 0.1);
        EXPECT_TRUE(login->loginWindow()->isVisible()) << d.code;
        EXPECT_FALSE(login->loadingWindow()->isVisible()) << d.code;
        if (!d.title) {
            EXPECT_EQ(alerts->count(), 0u) << d.code;
            continue;
        }
        ASSERT_EQ(alerts->count(), 1u) << d.code;
        EXPECT_EQ(alerts->alerts()[0].title, d.title);
        EXPECT_EQ(alerts->alerts()[0].message, d.message);
    }
}

TEST_F(LoginWindow, AFailedSignInKeepsWhatWasTypedAndSaysWhy)
{
    struct Case {
        const char* name;
        const char* password;
        bool storageUnreachable;
        bool signInUnreachable;
        bool noAddresses;  // a first start: nothing configured
        const char* title;
        const char* message;  // the alert's message holds it
        const char* passwordAfter;
    } cases[] = {
        {"wrong password", "wrong", false, false, false, "title_login_failed", "message_wrong_user_or_password", ""},
        {"sign-in server unreachable", "secret", false, true, false, "title_authserver_address_setting_error", "127.0.0.1:1", "secret"},
        {"storage server unreachable", "secret", true, false, false, "title_server_address_setting_error", "127.0.0.1:1", "secret"},
        {"no server address", "secret", false, false, true, "title_server_address_setting_error", "message_server_address_setting_error", "secret"},
    };
    auto* login = delegate->loginWindow();
    for (const auto& c : cases) {
        SetUp();
        config().setSaveLoginInfo(0);
        if (c.storageUnreachable)
            config().setServerPort(1);
        if (c.signInUnreachable)
            config().setLoginServerPort(1);
        if (c.noAddresses) {
            config().setServerIP("");
            config().setLoginServerIP("");
            config().setServerPort(0);
            config().setLoginServerPort(0);
        }
        manager().initCloudService();
        signInByTyping("acme", "kim", c.password);
        ASSERT_TRUE(waitFor([] { return alerts->count() > 0; })) << c.name;
        ASSERT_TRUE(waitFor([&] { return login->loginWindow()->isVisible(); })) << c.name;
        EXPECT_FALSE(login->loadingWindow()->isVisible()) << c.name;
        EXPECT_FALSE(openSettingWindow()) << c.name;
        ASSERT_EQ(alerts->count(), 1u) << c.name;
        EXPECT_EQ(alerts->alerts()[0].title, c.title) << c.name;
        EXPECT_NE(alerts->alerts()[0].message.find(c.message), std::string::npos) << c.name << ": " << alerts->alerts()[0].message;
        EXPECT_EQ(login->companyCodeField()->text(), "acme") << c.name;
        EXPECT_EQ(login->userNameField()->text(), "kim") << c.name;
        EXPECT_EQ(login->passwordField()->text().toStdString(), c.passwordAfter) << c.name;
        if (!*c.passwordAfter) {
            EXPECT_TRUE(waitFor([&] { return login->passwordField()->hasFocus(); }, 2)) << c.name;
        }
    }
}

TEST_F(LoginWindow, AFirstSignInWithoutADeviceIdentifierMakesOneAndKeepsIt)
{
    config().setDeviceID("");
    ASSERT_TRUE(signInAndWaitForFileWindow());
    EXPECT_TRUE(alerts->alerts().empty());
    const std::string made = config().deviceID();
    EXPECT_EQ(made.size(), 36u);
    EXPECT_TRUE(made.starts_with("dc09")) << made;
}

// Sign In at a first start writes the device identifier it is about to send
// with what was typed, in the one write made while the sign-in is on the
// network, so the sign-in does not wait for a second write of its own. The
// connection check is held so the file is read before the sign-in goes on.
TEST_F(LoginWindow, AFirstSignInWritesItsDeviceIdentifierWithWhatWasTyped)
{
    config().setCompanyCode("before");
    config().setDeviceID("");
    ASSERT_TRUE(config().save());
    std::ofstream(home->path() / "faults") << "GET ^/Version delay 500\n";
    signInByTyping("acme", "kim", "secret");
    ConfigInfo onDisk;
    EXPECT_TRUE(waitFor([&] {
        onDisk.load();
        return onDisk.companyCode() == "acme";
    }));
    std::ofstream(home->path() / "faults") << "";
    EXPECT_TRUE(onDisk.deviceID().starts_with("dc09")) << onDisk.deviceID();
    ASSERT_TRUE(waitForFileWindow());
    EXPECT_TRUE(alerts->alerts().empty());
    // The sign-in sent and kept the identifier written at Sign In.
    EXPECT_EQ(config().deviceID(), onDisk.deviceID());
}

// Sign In leaves the write of what was typed to a worker, and the window
// goes on to the loading window without waiting for the disk: with every
// worker busy the file still holds the last sign-in's company; once they
// are free it holds what was typed.
TEST_F(LoginWindow, SignInWritesWhatWasTypedWithoutHoldingTheWindow)
{
    config().setCompanyCode("before");
    ASSERT_TRUE(config().save());
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    auto& pool = LimitedQueue::global();
    for (unsigned i = 0; i < pool.maxConcurrent(); ++i)
        pool.async([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return free; });
        });
    signInByTyping("acme", "kim", "secret");
    EXPECT_TRUE(delegate->loginWindow()->loadingWindow()->isVisible());
    ConfigInfo onDisk;
    onDisk.load();
    EXPECT_EQ(onDisk.companyCode(), "before");
    {
        std::lock_guard lock(mutex);
        free = true;
    }
    released.notify_all();
    ASSERT_TRUE(waitForFileWindow());
    onDisk.load();
    EXPECT_EQ(onDisk.companyCode(), "acme");
}

// My Folder is asked for as soon as the service accepts the sign-in, not
// once the window's thread is free of what it was doing meanwhile (building
// the file window): with that thread held, the folder is listed all the
// same, and the file window opens on it once the thread is free.
TEST_F(LoginWindow, TheFirstListingDoesNotWaitForTheWindowsThread)
{
    manager().setRootNodeType(1);
    signInByTyping("acme", "kim", "secret");
    auto listed = [] {
        auto root = manager().rootNode();
        std::lock_guard lock(root->monitor());
        return !root->childrens().empty();
    };
    // Held: no event of this thread is handled while it waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!listed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(listed());
    ASSERT_TRUE(waitForFileWindow());
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(LoginWindow, FieldsAreFilledByKeepLoginAndThePasswordPolicy)
{
    struct Case {
        int keep;
        int savePassword;
        const char* company;
        const char* user;
        const char* password;
    } cases[] = {
        {0, 1, "", "", ""},
        {1, 0, "acme", "kim", ""},
        {1, 1, "acme", "kim", "secret"},
    };
    auto* login = delegate->loginWindow();
    for (const auto& c : cases) {
        login->loginWindow()->hide();
        config().setCompanyCode("acme");
        config().setUserName("kim");
        config().setUserPass("secret");
        config().setSaveLoginInfo(c.keep);
        config().setSavePasswordServer(c.savePassword);
        login->showLoginWindow();
        EXPECT_EQ(login->companyCodeField()->text().toStdString(), c.company) << c.keep << c.savePassword;
        EXPECT_EQ(login->userNameField()->text().toStdString(), c.user);
        EXPECT_EQ(login->passwordField()->text().toStdString(), c.password);
        EXPECT_EQ(login->keepLoginBox()->isChecked(), c.keep == 1);
        // Typing starts in the first empty field.
        QLineEdit* first = !*c.company ? login->companyCodeField() : !*c.password ? login->passwordField() : nullptr;
        if (first) {
            // The window's focus, which it gives to that field as it becomes active.
            EXPECT_EQ(login->loginWindow()->focusWidget(), first) << c.keep << c.savePassword;
        }
    }
    // The box stores its state at once.
    login->keepLoginBox()->click();
    EXPECT_EQ(config().saveLoginInfo(), 0);
}

TEST_F(LoginWindow, ProxyRowsStoreWhatTheyStandFor)
{
    auto* login = delegate->loginWindow();
    config().setUseProxy(1);
    config().setProxyIP("old.example");
    config().setProxyPort(8000);
    config().setProxyUser("olduser");
    config().setProxyPass("oldpass");
    struct Case {
        int row;
        const char* environment;  // http_proxy
        const char* host;
        long long port;
        const char* user;
        int useProxy;
    } cases[] = {
        {1, nullptr, "typed.example", 8080, "me", 1},
        // The system has an HTTP proxy only: its host and port are taken.
        {2, "http://sys.example:3128", "sys.example", 3128, "me", 1},
        {0, nullptr, "", 0, "", 0},
    };
    for (const auto& c : cases) {
        if (c.environment)
            setenv("http_proxy", c.environment, 1);
        login->doSetting();
        ASSERT_TRUE(login->netSettingWindow()->isVisible());
        auto* fields = login->networkFields();
        fields->useProxy()->setCurrentIndex(c.row);
        emit fields->useProxy()->activated(c.row);
        if (c.row == 1) {
            EXPECT_TRUE(fields->proxyServerAddress()->isEnabled());
            fields->proxyServerAddress()->setText("typed.example");
            fields->proxyServerPort()->setText("8080");
            fields->proxyUserName()->setText("me");
        } else {
            EXPECT_FALSE(fields->proxyServerAddress()->isEnabled());
        }
        // Return in the proxy port field commits the network settings; the
        // field is disabled for the other rows, which commit by the button.
        if (c.row == 1)
            QTest::keyClick(fields->proxyServerPort(), Qt::Key_Return);
        else
            QTest::keyClick(fields->serverAddress(), Qt::Key_Return);
        unsetenv("http_proxy");
        EXPECT_FALSE(login->netSettingWindow()->isVisible());
        EXPECT_TRUE(login->loginWindow()->isVisible());
        EXPECT_EQ(config().proxyIP(), c.host) << c.row;
        EXPECT_EQ(config().proxyPort(), c.port) << c.row;
        EXPECT_EQ(config().proxyUser(), c.user) << c.row;
        EXPECT_EQ(config().useProxy(), c.useProxy) << c.row;
    }
}

TEST_F(LoginWindow, TypedFieldsSurviveAVisitToTheNetworkSettings)
{
    auto* login = delegate->loginWindow();
    config().setSaveLoginInfo(0);
    login->companyCodeField()->setText("typed company");
    login->passwordField()->setText("typed password");
    login->doSetting();
    EXPECT_FALSE(login->loginWindow()->isVisible());
    login->netSettingCancel();
    EXPECT_TRUE(login->loginWindow()->isVisible());
    EXPECT_EQ(login->companyCodeField()->text(), "typed company");
    EXPECT_EQ(login->passwordField()->text(), "typed password");
}

TEST_F(LoginWindow, TheWayBackFromTheNetworkSettingsLeavesTheCursorWhereTypingGoes)
{
    // The settings are reached by a button that takes the focus; back in the
    // login window, Return must sign in and typing must land in a field.
    auto* login = delegate->loginWindow();
    auto* settingButton = login->loginWindow()->findChild<QPushButton*>("_setting");
    ASSERT_NE(settingButton, nullptr);
    const struct {
        const char* user;
        const char* way;
        QLineEdit* (LoginWindowController::*expected)() const;
    } cases[] = {
        {"", "cancel", &LoginWindowController::userNameField},
        {"", "ok", &LoginWindowController::userNameField},
        {"", "close", &LoginWindowController::userNameField},
        {"alice", "cancel", &LoginWindowController::passwordField},
    };
    for (const auto& c : cases) {
        login->companyCodeField()->setText("acme");
        login->userNameField()->setText(c.user);
        login->passwordField()->setText("pw");
        settingButton->setFocus();
        login->doSetting();
        if (std::string(c.way) == "ok")
            login->netSettingCommit();
        else if (std::string(c.way) == "cancel")
            login->netSettingCancel();
        else
            login->netSettingWindow()->close();
        ASSERT_TRUE(login->loginWindow()->isVisible());
        QLineEdit* field = (login->*c.expected)();
        EXPECT_TRUE(waitFor([&] { return login->loginWindow()->focusWidget() == field; }, 2)) << c.user << " " << c.way;
    }
}

TEST_F(LoginWindow, ServerBoxesFollowTheServerAddressOption)
{
    for (const char* option : {"0", "1"}) {
        setenv("TARNWICK_SERVER_ADDRESS_OPTION", option, 1);
        NetworkFields fields;
        unsetenv("TARNWICK_SERVER_ADDRESS_OPTION");
        EXPECT_EQ(fields.serverSetting()->isHidden(), std::string(option) == "0");
        EXPECT_EQ(fields.loginServerSetting()->isHidden(), std::string(option) == "0");
    }
}

TEST_F(LoginWindow, PasswordResetOpensThePageOrSaysTheAddressIsMissing)
{
    auto* login = delegate->loginWindow();
    login->clickButtonPasswordReset();
    ASSERT_EQ(workspace->opened.size(), 1u);
    // On the scheme the client speaks to the service, which serves the page.
    EXPECT_EQ(workspace->opened[0], "http://127.0.0.1:" + std::to_string(service->authPort()) + "/password_reset.php");
    config().setLoginServerIP("");
    login->clickButtonPasswordReset();
    waitFor([] { return alerts->count() > 0; }, 2);
    ASSERT_EQ(alerts->count(), 1u);
    EXPECT_EQ(alerts->alerts()[0].title, "title_authserver_address_setting_error");
}

TEST_F(LoginWindow, LogoutReturnsToTheLoginWindowWithTheTemporaryAreaCleared)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    const auto leftover = std::filesystem::path(Path::temporaryDirectory()) / "scratch" / "left.txt";
    std::filesystem::create_directories(leftover.parent_path());
    std::ofstream(leftover) << "x";
    ASSERT_TRUE(std::filesystem::exists(leftover));
    delegate->fileWindow()->doLogout();
    ASSERT_TRUE(waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible(); }));
    EXPECT_FALSE(delegate->fileWindow()->isVisible());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(manager().cloudSrv()->status(), 1);
    EXPECT_TRUE(manager().rootNode()->childrensSnapshot().empty());
    EXPECT_FALSE(manager().isRunLogoutTime());
}

// The network settings window costs the start time of every launch yet is
// seldom opened: it exists only once asked for, and then works as before.
TEST_F(LoginWindow, NetworkSettingsWindowIsBuiltOnlyWhenOpened)
{
    auto settingsWindows = [] {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            count += window->objectName() == "NetSettingWindow";
        return count;
    };
    const int before = settingsWindows();
    {
        LoginWindowController login(*delegate);
        login.showLoginWindow();
        EXPECT_EQ(settingsWindows(), before);
        login.doSetting();
        EXPECT_EQ(settingsWindows(), before + 1);
        EXPECT_TRUE(login.netSettingWindow()->isVisible());
        EXPECT_FALSE(login.loginWindow()->isVisible());
        login.netSettingCancel();
        EXPECT_TRUE(login.loginWindow()->isVisible());
    }
    EXPECT_EQ(settingsWindows(), before);
}
