/*
 * Signs in to and out of a reference service of the suite's own and checks what the shared
 * configuration holds afterwards, which codes refused sign-ins give, how a missing device
 * identifier is made, and what a password change reports. SetUpTestSuite starts the service with
 * an open company "acme" and a "locked" one, both with the same user, and installs a recording
 * alert presenter. SetUp rewrites the single shared configuration for "acme" before each test and
 * clears the recorded alerts. Tests also call SetUp themselves between cases so that each case
 * starts from these settings. await turns the main queue until an operation's completion arrives.
 */
#include "app/AppDataManager.h"
#include "platform/MainQueue.h"
#include "platform/RecordingAlertPresenter.h"
#include "storage/StorageServiceLogic.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// The shared state signs in to a reference service of its own.
class Session : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home = new TempDir;
        setenv("XDG_DATA_HOME", home->path().c_str(), 1);
        service = new ReferenceService;
        service->addCompany("acme");
        // The password holds a comma and a backslash, so sign-in is exercised with characters that
        // have to survive being joined into the credential string.
        service->addUser("acme", "kim", "pa,ss\\word", "Kim Lee");
        // The second argument makes "locked" admit registered devices only; the same user and
        // password are added so that only the company's rule differs.
        service->addCompany("locked", "registered");
        service->addUser("locked", "kim", "pa,ss\\word", "Kim Lee");
        alerts = std::make_shared<RecordingAlertPresenter>();
        // Every alert raised by the code under test goes to this recorder, which the tests read
        // and clear.
        AlertPresenter::install(alerts);
    }

    static void TearDownTestSuite()
    {
        // The presenter is uninstalled before the service goes, so that nothing shown after the
        // suite reaches the recorder.
        AlertPresenter::install(nullptr);
        delete service;
        service = nullptr;
        delete home;
        home = nullptr;
    }

    // Restores the default account and server settings and rebuilds the cloud service. This
    // matters because earlier cases changed the company, password or port on the same shared
    // configuration.
    void SetUp() override
    {
        auto& manager = AppDataManager::shardAppDataManager();
        auto& config = *manager.configDefine();
        config.setServerIP("127.0.0.1");
        config.setServerPort(service->storagePort());
        config.setLoginServerIP("127.0.0.1");
        config.setLoginServerPort(service->authPort());
        config.setUseHttps(0);
        config.setCompanyCode("acme");
        config.setUserName("kim");
        config.setUserPass("pa,ss\\word");
        // A device identifier of "dc09" and 32 'C' characters, 36 in all, so that sign-ins here
        // present a ready-made one.
        config.setDeviceID("dc09" + std::string(32, 'C'));
        manager.initCloudService();
        alerts->clear();
    }

    // As in the policy suite: the result, or -1 if nothing arrives within 60 seconds.
    static int await(const std::function<void(StorageServiceLogic::Completion)>& start)
    {
        std::optional<int> result;
        start([&](int r) { result = r; });
        MainQueue::shared().runUntil([&] { return result.has_value(); }, 60s);
        return result.value_or(-1);
    }

    static inline TempDir* home = nullptr;
    static inline ReferenceService* service = nullptr;
    static inline std::shared_ptr<RecordingAlertPresenter> alerts;
};

}  // namespace

TEST_F(Session, SignInStoresTheAccountAndSignOutReturnsToTheStart)
{
    auto& manager = AppDataManager::shardAppDataManager();
    // A manual sign-in with the SetUp account has to succeed before any of the account fields are
    // read.
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), 1);
    auto& config = *manager.configDefine();
    EXPECT_EQ(config.fullName(), "Kim Lee");
    EXPECT_FALSE(config.userKey().empty());
    EXPECT_FALSE(config.authorization().empty());
    // The last sign-in time is stored as text that ends in " GMT".
    EXPECT_TRUE(config.lastLoginTime().ends_with(" GMT"));
    // The cloud service status reads 3 after sign-in and 1 after sign-out, and no logout timer is
    // left running.
    EXPECT_EQ(manager.cloudSrv()->status(), 3);

    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogoutWithComple(done); }), 1);
    EXPECT_EQ(manager.cloudSrv()->status(), 1);
    EXPECT_FALSE(manager.isRunLogoutTime());
}

TEST_F(Session, RefusedSignInsReportTheirCodes)
{
    auto& config = *AppDataManager::shardAppDataManager().configDefine();
    // Each row gives the company, the password, the automatic flag and the expected code. A wrong
    // password gives 16 for a manual sign-in but 27 for an automatic one; an unknown company gives
    // 26; the device refused by "locked" gives 30.
    struct Case {
        const char* company;
        const char* password;
        bool automatic;
        int expected;
    } cases[] = {
        {"acme", "wrong", false, 16},
        {"acme", "wrong", true, 27},
        {"nobody", "pa,ss\\word", false, 26},
        // The password is right, but the company admits registered devices only.
        {"locked", "pa,ss\\word", false, 30},
    };
    for (const auto& c : cases) {
        // Each case first restores the defaults, then overrides only the company and the password.
        SetUp();
        config.setCompanyCode(c.company);
        config.setUserPass(c.password);
        EXPECT_EQ(await([&](auto done) { StorageServiceLogic::commonLogin(c.automatic, done); }), c.expected) << c.company << " " << c.password;
    }
    // A server that cannot be reached is a server-address problem: 13.
    SetUp();
    // Nothing listens on port 1 of the loopback address. initCloudService has to run again so that
    // the changed port is used.
    config.setServerPort(1);
    AppDataManager::shardAppDataManager().initCloudService();
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), 13);
}

TEST_F(Session, AFirstSignInWithoutADeviceIdentifierMakesOneAndKeepsIt)
{
    auto& config = *AppDataManager::shardAppDataManager().configDefine();
    // An empty identifier makes the sign-in create one.
    config.setDeviceID("");
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), 1);
    const std::string made = config.deviceID();
    // The identifier that was made has 36 characters: the "dc09" prefix, then 32 uppercase
    // hexadecimal digits, checked from index 4 on.
    EXPECT_EQ(made.size(), 36u);
    EXPECT_TRUE(made.starts_with("dc09")) << made;
    EXPECT_EQ(made.find_first_not_of("0123456789ABCDEF", 4), std::string::npos) << made;
    EXPECT_NE(config.xmlData().find(made), std::string::npos) << "kept in the configuration file";
}

TEST_F(Session, PasswordChangeShowsItsOutcome)
{
    auto& manager = AppDataManager::shardAppDataManager();
    auto& config = *manager.configDefine();
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), 1);
    // A new password of "x" is refused with 15. The drain delivers the failure alert that was
    // queued on the main queue.
    config.setOldPass("pa,ss\\word");
    config.setTheNewPass("x");
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonChangePassword(done); }), 15);
    MainQueue::shared().drain();
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].title, "word_password_change_failed");

    // A refused change leaves the executor refusing until the next sign-in.
    alerts->clear();
    // SetUp restores the original password, and signing in again makes the executor accept the
    // change that follows.
    SetUp();
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), 1);
    config.setOldPass("pa,ss\\word");
    config.setTheNewPass("new,secret");
    // The accepted change completes with 1 and queues a single alert with the title and message
    // keys below.
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonChangePassword(done); }), 1);
    MainQueue::shared().drain();
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].title, "message_password_change");
    EXPECT_EQ(alerts->alerts()[0].message, "message_password_changed");

    // The service now holds "new,secret", so signing in with it shows that the change really took
    // effect on the server.
    SetUp();
    config.setUserPass("new,secret");
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), 1);
}
