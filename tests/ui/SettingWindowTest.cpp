/*
 * Exercises the settings window through the suite's shared application: which tabs it builds from
 * the device-registration and password-change values and the device-only mode, how the device-only
 * window is sized, the order of the password checks, the sign-out question in front of a network
 * commit, saving a device identifier, and the automatic-lock box. Most tests open the window
 * through the delegate, drive its fields and actions directly, and read results from the
 * configuration and from the recording alert, question and pasteboard objects the fixture
 * installs. The identifier tests sign out, so they end with configureService to restore the
 * identifier they changed.
 */
#include "UiFixture.h"

#include "app/Questions.h"
#include "ui/browser/FileWindowController.h"
#include "ui/dialogs/DeviceIDWindowController.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/NetworkFields.h"
#include "ui/dialogs/SettingWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QLineEdit>
#include <QTabWidget>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using SettingWindow = UiTest;

// Gives the object names of the pages in tab order, so a case can compare both which pages exist
// and their order in one check; an empty tab widget gives an empty vector.
std::vector<QString> tabNames(SettingWindowController* window)
{
    std::vector<QString> names;
    for (int i = 0; i < window->tabs()->count(); ++i)
        names.push_back(window->tabs()->widget(i)->objectName());
    return names;
}

}  // namespace

// Reaches the suite's application object, so it lives beside the tests.
static SettingWindowController* open(bool deviceOnly)
{
    // A class derived from UiTest may read its protected static delegate, which this free function
    // may not; qobject_cast gives null when the widget returned is not a SettingWindowController,
    // which each caller asserts against.
    struct Access : UiTest {
        static AppDelegate* app() { return delegate; }
    };
    return qobject_cast<SettingWindowController*>(Access::app()->showSettingWindow(deviceOnly));
}

TEST_F(SettingWindow, TabsFollowThePolicyAndTheDeviceOnlyMode)
{
    // Each case sets both values before opening the window. With autoDeviceRegist 1 the device
    // page goes, with enabledChangePassword 0 the password page goes, and device-only mode shows
    // the device page alone whatever the two values are.
    struct Case {
        int autoDeviceRegist;
        int enabledChangePassword;
        bool deviceOnly;
        std::vector<QString> tabs;
    } cases[] = {
        {0, 1, false, {"_network", "_deviceID", "_changePassword", "_other"}},
        {1, 1, false, {"_network", "_changePassword", "_other"}},
        {0, 0, false, {"_network", "_deviceID", "_other"}},
        {0, 1, true, {"_deviceID"}},
        // Refused though devices were said to register themselves: the one
        // tab that can mend it stays.
        {1, 1, true, {"_deviceID"}},
    };
    for (const auto& c : cases) {
        config().setAutoDeviceRegist(c.autoDeviceRegist);
        config().setEnabledChangePassword(c.enabledChangePassword);
        auto* window = open(c.deviceOnly);
        ASSERT_TRUE(window);
        // Streaming the three inputs names the failing case in the message.
        EXPECT_EQ(tabNames(window), c.tabs) << c.autoDeviceRegist << c.enabledChangePassword << c.deviceOnly;
        EXPECT_EQ(window->deviceIdField()->text().toStdString(), config().deviceID());
        window->close();
        // Closing is followed by a wait of up to two seconds until the delegate holds no window
        // controllers, so each case opens its window from none.
        waitFor([] { return delegate->windowControllers().empty(); }, 2);
        EXPECT_TRUE(delegate->windowControllers().empty());
    }
}

TEST_F(SettingWindow, TheDeviceOnlyWindowIsSizedToWhatItShows)
{
    config().setAutoDeviceRegist(0);
    config().setEnabledChangePassword(1);
    auto* window = open(true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    // One page and no tabs to choose between, without the room the other
    // pages would have taken.
    EXPECT_FALSE(window->tabs()->tabBar()->isVisible());
    EXPECT_TRUE(window->deviceReasonLabel()->isVisible());
    // sizeHint is what the shown content asks for; a window taller than that, or wider than the
    // larger of that width and its minimum width, still carries room for pages it does not show.
    const QSize content = window->sizeHint();
    EXPECT_LE(window->height(), content.height()) << window->height() << " for " << content.height();
    EXPECT_LE(window->width(), std::max(content.width(), window->minimumWidth())) << window->width() << " for " << content.width();
    // The whole frame, title bar included, must fit the screen's available area.
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()));
    window->close();
    waitFor([] { return delegate->windowControllers().empty(); }, 2);
}

TEST_F(SettingWindow, PasswordChecksRunInOrderBeforeAnyRequest)
{
    config().setUserPass("secret");
    // The cases follow the order of the checks: each one fills just enough to pass the earlier
    // checks and fail the next. For example "secret", "new", "other" passes the three presence
    // checks and the current-password check, and stops at the mismatch. A blank at the start or
    // end is refused.
    struct Case {
        const char* current;
        const char* fresh;
        const char* confirmation;
        const char* message;
    } cases[] = {
        {"", "", "", "message_please_input_current_password"},       {"secret", "", "", "message_please_input_new_password"},
        {"secret", "new", "", "message_please_input_new_password2"}, {"wrong", "new", "other", "message_wrong_current_password"},
        {"secret", "new", "other", "message_wrong_new_password"},    {"secret", " new", " new", "message_password_space_have"},
        {"secret", "new ", "new ", "message_password_space_have"},
    };
    auto* window = open(false);
    for (const auto& c : cases) {
        alerts->clear();
        window->oldPasswordField()->setText(c.current);
        window->newPasswordField()->setText(c.fresh);
        window->newConfPasswordField()->setText(c.confirmation);
        window->changePassword();
        // Exactly one alert per case shows that the window reports only the first check that
        // fails.
        waitFor([] { return alerts->count() > 0; }, 2);
        ASSERT_EQ(alerts->count(), 1u) << c.message;
        EXPECT_EQ(alerts->alerts()[0].title, "message_password_change");
        EXPECT_EQ(alerts->alerts()[0].message, c.message);
    }
    // A blank inside is accepted and the change goes to the service.
    ASSERT_TRUE(signInAndWaitForFileWindow());
    window = open(false);
    alerts->clear();
    window->oldPasswordField()->setText("secret");
    window->newPasswordField()->setText("new secret");
    window->newConfPasswordField()->setText("new secret");
    window->changePassword();
    ASSERT_TRUE(waitFor([] { return alerts->count() > 0; }));
    EXPECT_EQ(alerts->alerts()[0].message, "message_password_changed");
    // The alert is shown from the worker; the window takes the new password
    // once the completion reaches the main thread.
    waitFor([] { return config().userPass() == "new secret"; });
    EXPECT_EQ(config().userPass(), "new secret");
    // A change that succeeds empties the current-password field.
    EXPECT_TRUE(window->oldPasswordField()->text().isEmpty());
    // Back to the old password for the other tests.
    window->oldPasswordField()->setText("new secret");
    window->newPasswordField()->setText("secret");
    window->newConfPasswordField()->setText("secret");
    window->changePassword();
    ASSERT_TRUE(waitFor([] { return config().userPass() == "secret"; }));
    window->close();
}

TEST_F(SettingWindow, NetworkCommitWaitsForTheSignOutQuestion)
{
    config().setUseProxy(1);
    config().setProxyIP("proxy.example");
    auto* window = open(false);
    window->networkFields()->changeProxySetting(0);
    // The recording presenter answers the next question with button index 1; the configuration
    // still holding the old host shows nothing is written before the answer.
    questions->script(1);  // Cancel
    window->netSettingCommit();
    EXPECT_EQ(config().proxyIP(), "proxy.example");
    ASSERT_EQ(questions->count(), 1u);
    EXPECT_EQ(questions->questions()[0], Questions::signOutForSettings());

    // Answering 0 commits and signs out: the proxy is turned off, its host is emptied, its port is
    // zero, and the login window returns.
    questions->script(0);  // Sign out
    window->netSettingCommit();
    EXPECT_EQ(config().useProxy(), 0);
    EXPECT_EQ(config().proxyIP(), "");
    EXPECT_EQ(config().proxyPort(), 0);
    EXPECT_TRUE(waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible(); }));
}

TEST_F(SettingWindow, SavingAnIdentifierCopiesItAndSignsOut)
{
    struct Case {
        bool deviceOnly;
        const char* button;
    } cases[] = {{false, "word_sign_out"}, {true, "alert_ok"}};
    for (const auto& c : cases) {
        // Called by hand so the second case also starts signed out, with fresh recorders and the
        // service configuration, after the first case signed out.
        SetUp();
        auto* window = open(c.deviceOnly);
        window->createDeviceID();
        const std::string made = window->deviceIdField()->text().toStdString();
        // A generated identifier is 36 characters beginning "dc09".
        EXPECT_EQ(made.size(), 36u);
        EXPECT_EQ(made.substr(0, 4), "dc09");
        // What gets saved and copied is the field's text, not the value that was generated.
        window->deviceIdField()->setText("typed by hand");
        questions->script(0);
        window->doSave();
        EXPECT_EQ(config().deviceID(), "typed by hand");
        EXPECT_EQ(pasteboard->string(), "typed by hand");
        ASSERT_GE(questions->count(), 1u);
        EXPECT_EQ(questions->questions().back(), Questions::deviceIdentifierCopied(c.deviceOnly));
        // The full window offers the one sign-out button, the device-only window one OK button.
        EXPECT_EQ(questions->questions().back().buttons, std::vector<std::string>{c.button});
        EXPECT_TRUE(waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible(); }));
    }
    configureService();
}

TEST_F(SettingWindow, AutomaticLockIsStoredAtOnce)
{
    auto* window = open(false);
    config().setAutoFileLockOn(0);
    // Each click is written to the configuration at once, with no save step; with the lock off the
    // automatic-logout box is disabled.
    window->autoLockBox()->click();
    EXPECT_EQ(config().autoFileLockOn(), 1);
    window->autoLockBox()->click();
    EXPECT_EQ(config().autoFileLockOn(), 0);
    EXPECT_FALSE(window->autoLogoutBox()->isEnabled());
    window->close();
}

TEST_F(SettingWindow, DeviceIdentifierWindowSavesAndSignsOut)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    auto* window = delegate->deviceWindow();
    // The file window's action fills the device window's field with the stored identifier; a new
    // one differs from it, and saving stores it, copies it, asks once, signs out and hides the
    // window.
    delegate->fileWindow()->doMakeDeviceId();
    EXPECT_EQ(window->deviceIdField()->text().toStdString(), config().deviceID());
    window->createDeviceID();
    const std::string made = window->deviceIdField()->text().toStdString();
    EXPECT_NE(made, config().deviceID());
    questions->script(0);
    window->doSave();
    EXPECT_EQ(config().deviceID(), made);
    EXPECT_EQ(pasteboard->string(), made);
    ASSERT_EQ(questions->count(), 1u);
    EXPECT_EQ(questions->questions()[0], Questions::deviceIdentifierCopied(false));
    EXPECT_TRUE(waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible(); }));
    EXPECT_FALSE(window->isVisible());
    configureService();
}
