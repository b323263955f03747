#include "UiFixture.h"

#include "cli/CliRunner.h"

#include "local/ConfigInfo.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileWindowController.h"
#include "ui/desktop/SecretServiceKeyring.h"
#include "ui/dialogs/LoginWindowController.h"

#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QLineEdit>

namespace tarnwick::test {

namespace {

using Answer = PasswordKeyring::Answer;

// A keyring that keeps the user at its unlock prompt: a write waits until
// the file window shows My Folder listed (or gives up), as a person might
// leave the prompt open and look at the window first.
class PromptingKeyring : public PasswordKeyring {
public:
    explicit PromptingKeyring(std::function<bool()> waitForListed) : waitForListed_(std::move(waitForListed)) {}
    Answer read(const std::string&, std::string&) override { return Answer::notFound; }
    Answer write(const std::string&, const std::string&) override
    {
        listedAtPrompt = waitForListed_();
        return Answer::done;
    }
    Answer remove(const std::string&) override { return Answer::done; }

    bool listedAtPrompt = false;

private:
    std::function<bool()> waitForListed_;
};

// A keyring in memory that notes what it was asked, in order.
class RecordingKeyring : public PasswordKeyring {
public:
    Answer read(const std::string&, std::string&) override { return Answer::notFound; }
    Answer write(const std::string&, const std::string& password) override
    {
        asked += "write ";
        kept = password;
        return Answer::done;
    }
    Answer remove(const std::string&) override
    {
        asked += "remove ";
        kept.clear();
        return Answer::done;
    }

    std::string kept;
    std::string asked;
};

// Notes whether the widget it watches has been drawn.
class DrawnWatch : public QObject {
public:
    explicit DrawnWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool drawn = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            drawn = true;
        return false;
    }
};

class Keyring : public UiTest {
protected:
    static void SetUpTestSuite()
    {
        UiTest::SetUpTestSuite();
        service->addCompany("keeps");
        service->policy("keeps", "x-zks-use-save-password", "1");
        service->addUser("keeps", "kim", "pw-k", "Kim K");
        service->addCompany("forbids");
        service->policy("forbids", "x-zks-use-save-password", "0");
        service->addUser("forbids", "fay", "pw-f", "Fay F");
    }

    void TearDown() override
    {
        signOut();
        if (desktopBus->keyringStarted()) {
            SecretServiceKeyring().remove("kim@keeps");
            SecretServiceKeyring().remove("fay@forbids");
        }
        // Every other test runs as on a desktop without a keyring.
        delegate->startDesktopServices();
        config().setUserPass("");
        config().save();
    }

    static void signOut()
    {
        if (!delegate->fileWindow()->isVisible())
            return;
        delegate->fileWindow()->doLogout();
        waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible() && !delegate->fileWindow()->isBusy(); });
    }

    static bool signIn(const std::string& company, const std::string& user, const std::string& password)
    {
        signInByTyping(company, user, password);
        return waitFor(
            [] { return delegate->fileWindow()->isVisible() && !delegate->fileWindow()->isBusy() && !delegate->loginWindow()->isKeepingPassword(); });
    }

    // The password as another program of the user (tarnwick-cli) finds it.
    static std::pair<Answer, std::string> inKeyring(const std::string& account)
    {
        std::string password;
        const Answer answer = SecretServiceKeyring().read(account, password);
        return {answer, password};
    }

    // The password in the configuration file on disk.
    static std::string inFile()
    {
        ConfigInfo onDisk;
        onDisk.load();
        return onDisk.userPass();
    }

    // tarnwick-cli of the same user, on this desktop's session bus.
    static CliRunner commandLine() { return CliRunner(std::getenv("XDG_DATA_HOME")).onBus(desktopBus->address()); }

    static CliRun cliLogin(const std::string& company, const std::string& user, const std::string& password)
    {
        return commandLine().run({"login", company, user, "--password-stdin"}, password + "\n");
    }

    static bool keyringNoticeShown()
    {
        auto* window = delegate->showSettingWindow(false);
        auto* notice = window->findChild<QLabel*>("_keyringNotice");
        const bool shown = notice && !notice->isHidden();
        window->close();
        return shown;
    }
};

}  // namespace

// First of the suite: no keyring daemon has run in this program yet.
TEST_F(Keyring, WithoutAKeyringTheFileKeepsThePasswordAndTheSettingsWindowSaysSo)
{
    ASSERT_FALSE(desktopBus->keyringStarted()) << "runs before any test starts the keyring daemon";
    EXPECT_EQ(inKeyring("kim@keeps").first, Answer::unavailable);
    delegate->startDesktopServices();
    ASSERT_TRUE(signIn("keeps", "kim", "pw-k"));
    EXPECT_EQ(inFile(), "pw-k");
    EXPECT_TRUE(keyringNoticeShown());
}

// Also before the keyring daemon runs: a session bus without one.
TEST_F(Keyring, WithoutAKeyringTheCommandLineKeepsThePasswordInTheFile)
{
    ASSERT_FALSE(desktopBus->keyringStarted()) << "runs before any test starts the keyring daemon";
    const CliRun login = cliLogin("keeps", "kim", "pw-k");
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_EQ(inFile(), "pw-k");
    const CliRun whoami = commandLine().run({"whoami"});
    EXPECT_EQ(whoami.status, 0) << whoami.err;
    EXPECT_EQ(commandLine().run({"logout"}).status, 0);
    EXPECT_EQ(inFile(), "");
    config().load();
}

TEST_F(Keyring, ThePasswordLivesInTheKeyringWhereThePolicyLetsClientsKeepIt)
{
    ASSERT_TRUE(desktopBus->startKeyring());
    delegate->startDesktopServices();
    ASSERT_TRUE(signIn("keeps", "kim", "pw-k"));
    EXPECT_EQ(inKeyring("kim@keeps"), std::pair(Answer::done, std::string("pw-k")));
    EXPECT_EQ(inFile(), "") << "the file keeps no copy";
    EXPECT_FALSE(keyringNoticeShown());

    // The next start fills the field from the keyring without asking.
    config().setSaveLoginInfo(1);
    config().setUserPass("");
    delegate->loginWindow()->passwordField()->clear();
    delegate->startDesktopServices();
    EXPECT_EQ(delegate->loginWindow()->passwordField()->text().toStdString(), "pw-k");

    signOut();
    EXPECT_EQ(inKeyring("kim@keeps").first, Answer::notFound) << "signing out removes it";
    EXPECT_EQ(inFile(), "");
}

TEST_F(Keyring, APolicyThatForbidsKeepingThePasswordRemovesItFromTheKeyring)
{
    ASSERT_TRUE(desktopBus->startKeyring());
    ASSERT_EQ(SecretServiceKeyring().write("fay@forbids", "kept-before"), Answer::done);
    delegate->startDesktopServices();
    ASSERT_TRUE(signIn("forbids", "fay", "pw-f"));
    EXPECT_EQ(inKeyring("fay@forbids").first, Answer::notFound);
    EXPECT_EQ(inFile(), "");
}

// A password an earlier version kept in the file moves into the keyring at
// the next start, and the file's copy goes.
TEST_F(Keyring, APasswordInTheFileMovesIntoTheKeyring)
{
    ASSERT_TRUE(desktopBus->startKeyring());
    config().setCompanyCode("keeps");
    config().setUserName("kim");
    config().setSavePasswordServer(1);
    config().setPasswordInKeyring(0);
    config().setUserPass("pw-k");
    config().save();
    ASSERT_EQ(inFile(), "pw-k");
    delegate->startDesktopServices();
    EXPECT_EQ(inKeyring("kim@keeps"), std::pair(Answer::done, std::string("pw-k")));
    EXPECT_EQ(inFile(), "");
    EXPECT_EQ(config().userPass(), "pw-k");
}

TEST_F(Keyring, TheCommandLineSignsInWithThePasswordTheWindowKeptInTheKeyring)
{
    ASSERT_TRUE(desktopBus->startKeyring());
    delegate->startDesktopServices();
    ASSERT_TRUE(signIn("keeps", "kim", "pw-k"));
    ASSERT_EQ(inFile(), "");
    const CliRun whoami = commandLine().run({"whoami"});
    EXPECT_EQ(whoami.status, 0) << whoami.err;
    EXPECT_NE(whoami.out.find("kim"), std::string::npos) << whoami.out;
}

TEST_F(Keyring, TheCommandLineLoginKeepsThePasswordInTheKeyringForTheWindowAndLogoutRemovesIt)
{
    ASSERT_TRUE(desktopBus->startKeyring());
    const CliRun login = cliLogin("keeps", "kim", "pw-k");
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_EQ(inKeyring("kim@keeps"), std::pair(Answer::done, std::string("pw-k")));
    EXPECT_EQ(inFile(), "") << "the file keeps no copy";

    // The window started after it fills the field from the keyring.
    config().load();
    config().setSaveLoginInfo(1);
    delegate->loginWindow()->passwordField()->clear();
    delegate->startDesktopServices();
    EXPECT_EQ(delegate->loginWindow()->passwordField()->text().toStdString(), "pw-k");

    const CliRun logout = commandLine().run({"logout"});
    EXPECT_EQ(logout.status, 0) << logout.err;
    EXPECT_EQ(inKeyring("kim@keeps").first, Answer::notFound);
    EXPECT_EQ(inFile(), "");
    config().load();
}

TEST_F(Keyring, TheCommandLineLoginUnderAForbiddingPolicyRemovesThePasswordFromTheKeyring)
{
    ASSERT_TRUE(desktopBus->startKeyring());
    ASSERT_EQ(SecretServiceKeyring().write("fay@forbids", "kept-before"), Answer::done);
    const CliRun login = cliLogin("forbids", "fay", "pw-f");
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_EQ(inKeyring("fay@forbids").first, Answer::notFound);
    EXPECT_EQ(inFile(), "");
    config().load();
}

// The keyring's unlock prompt does not hold up the file window: My Folder is
// listed and shown while the prompt still waits for the user.
TEST_F(Keyring, AnUnlockPromptLeftOpenDoesNotHoldUpTheFileWindow)
{
    auto keyring = std::make_shared<PromptingKeyring>(
        [] { return waitFor([] { return delegate->fileWindow()->isVisible() && !delegate->fileWindow()->isBusy(); }, 10); });
    AppDataManager::shardAppDataManager().setPasswordKeyring(keyring);
    ASSERT_TRUE(signIn("keeps", "kim", "pw-k"));
    EXPECT_TRUE(keyring->listedAtPrompt);
    EXPECT_TRUE(delegate->fileWindow()->isVisible());
}

// The keyring's first answer can take long (its library loaded, its service
// looked for on the bus, an unlock prompt): it is asked only once the file
// window has drawn My Folder.
TEST_F(Keyring, ThePasswordGoesToTheKeyringOnceMyFolderIsDrawn)
{
    const DrawnWatch column(delegate->fileWindow()->browser()->view(0)->viewport());
    auto keyring = std::make_shared<PromptingKeyring>([&] { return column.drawn; });
    AppDataManager::shardAppDataManager().setPasswordKeyring(keyring);
    ASSERT_TRUE(signIn("keeps", "kim", "pw-k"));
    EXPECT_TRUE(keyring->listedAtPrompt);
}

// Nor is it asked in the same turn of the event loop that drew My Folder:
// the loop hands the drawn window on (to the screen, to whoever waits for
// it) first.
TEST_F(Keyring, ThePasswordGoesToTheKeyringAfterTheLoopHasHandedOnTheDrawnWindow)
{
    const DrawnWatch column(delegate->fileWindow()->browser()->view(0)->viewport());
    bool seenDrawn = false;
    auto keyring = std::make_shared<PromptingKeyring>([&] { return seenDrawn; });
    AppDataManager::shardAppDataManager().setPasswordKeyring(keyring);
    signInByTyping("keeps", "kim", "pw-k");
    ASSERT_TRUE(waitFor([&] {
        seenDrawn = seenDrawn || column.drawn;
        return delegate->fileWindow()->isVisible() && !delegate->fileWindow()->isBusy() && !delegate->loginWindow()->isKeepingPassword();
    }));
    EXPECT_TRUE(keyring->listedAtPrompt);
    EXPECT_EQ(inFile(), "");
}

// A sign-out as soon as My Folder shows, before the keyring was asked,
// leaves no password in the keyring behind it.
TEST_F(Keyring, ASignOutRightAfterMyFolderShowsLeavesNoPasswordInTheKeyring)
{
    auto keyring = std::make_shared<RecordingKeyring>();
    AppDataManager::shardAppDataManager().setPasswordKeyring(keyring);
    const DrawnWatch column(delegate->fileWindow()->browser()->view(0)->viewport());
    signInByTyping("keeps", "kim", "pw-k");
    ASSERT_TRUE(waitFor([&] { return column.drawn; }));
    delegate->fileWindow()->doLogout();
    ASSERT_TRUE(waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible() && !delegate->fileWindow()->isBusy(); }));
    waitFor([] { return !delegate->loginWindow()->isKeepingPassword(); });
    EXPECT_EQ(keyring->kept, "") << keyring->asked;
}

}  // namespace tarnwick::test
