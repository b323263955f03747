// The shared sign-in and sign-out under the company's password policy.
#include "app/AppDataManager.h"
#include "platform/MainQueue.h"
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

// Suite-wide state shared by every case: a temporary data folder and one reference service holding
// two companies, "keeps" and "forbids", each with a single user, which differ only in the value
// "1" or "0" of the x-zks-use-save-password policy.
class SessionPolicy : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home = new TempDir;
        // Points XDG_DATA_HOME at the temporary folder, overwriting any value already set, so that
        // data placed under the XDG base-directory convention lands there and not in the real
        // home.
        setenv("XDG_DATA_HOME", home->path().c_str(), 1);
        service = new ReferenceService;
        service->addCompany("keeps");
        service->policy("keeps", "x-zks-use-save-password", "1");
        service->addUser("keeps", "kim", "pw-k", "Kim K");
        service->addCompany("forbids");
        service->policy("forbids", "x-zks-use-save-password", "0");
        service->addUser("forbids", "fay", "pw-f", "Fay F");
    }

    static void TearDownTestSuite()
    {
        // The service is deleted before the folder it was started alongside, the reverse of the
        // order SetUpTestSuite made them in.
        delete service;
        service = nullptr;
        delete home;
        home = nullptr;
    }

    // Repoints the single shared configuration at the reference service on loopback over plain
    // HTTP with the given account, then calls initCloudService so that the cloud service is built
    // from these settings.
    static void configure(const std::string& company, const std::string& user, const std::string& password)
    {
        auto& manager = AppDataManager::shardAppDataManager();
        auto& config = *manager.configDefine();
        config.setServerIP("127.0.0.1");
        config.setServerPort(service->storagePort());
        config.setLoginServerIP("127.0.0.1");
        config.setLoginServerPort(service->authPort());
        config.setUseHttps(0);
        config.setCompanyCode(company);
        config.setUserName(user);
        config.setUserPass(password);
        // The device identifier is "dc09" followed by 32 'D' characters, 36 in all.
        config.setDeviceID("dc09" + std::string(32, 'D'));
        manager.initCloudService();
    }

    // Starts an operation with a completion that records its int result, then turns the main queue
    // until that result arrives or 60 seconds pass; -1 when none came. The completion captures
    // `result` by reference, so it is only valid while this call is still turning the queue.
    static int await(const std::function<void(StorageServiceLogic::Completion)>& start)
    {
        std::optional<int> result;
        start([&](int r) { result = r; });
        MainQueue::shared().runUntil([&] { return result.has_value(); }, 60s);
        return result.value_or(-1);
    }

    static inline TempDir* home = nullptr;
    static inline ReferenceService* service = nullptr;
};

}  // namespace

TEST_F(SessionPolicy, ThePasswordIsSavedAsThePolicySaysAndSignOutDropsTheKeys)
{
    // One row per company: `kept` says whether that company's policy lets the password be written
    // to the configuration file.
    struct Case {
        const char* company;
        const char* user;
        const char* password;
        bool kept;
    } cases[] = {
        {"keeps", "kim", "pw-k", true},
        {"forbids", "fay", "pw-f", false},
    };
    auto& config = *AppDataManager::shardAppDataManager().configDefine();
    for (const auto& c : cases) {
        configure(c.company, c.user, c.password);
        // The manual sign-in (false for the automatic flag) must succeed with 1 before the saved
        // state is checked; the company goes into the failure message.
        ASSERT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), 1) << c.company;
        // savePasswordServer reports the policy as received from the server: 1 under "keeps" and 0
        // under "forbids".
        EXPECT_EQ(config.savePasswordServer(), c.kept ? 1 : 0);
        const std::string saved = config.xmlData();
        // The serialized configuration holds an empty userPass element exactly when the policy
        // forbids saving, so the search fails (npos) only in the "keeps" case.
        EXPECT_EQ(saved.find("<userPass type=\"string\"/>") == std::string::npos, c.kept) << c.company << "\n" << saved;
        EXPECT_EQ(config.userPass(), c.password) << "the session still knows it";
        ASSERT_FALSE(config.authorization().empty());

        // Sign-out must also complete with 1. Afterwards the authorization and user key are empty
        // in memory, the password is kept only when the policy allowed saving it, and the file
        // shows an empty authorization element.
        EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogoutWithComple(done); }), 1);
        EXPECT_EQ(config.authorization(), "") << c.company;
        EXPECT_EQ(config.userKey(), "") << c.company;
        EXPECT_EQ(config.userPass(), c.kept ? c.password : "") << c.company;
        EXPECT_NE(config.xmlData().find("<authorization type=\"string\"/>"), std::string::npos);
    }
}
