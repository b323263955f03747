// What the shared state forgets when a session ends.
#include "app/AppDataManager.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

TEST(SignOut, KeysGoAndThePasswordStaysOnlyWhereItMayBeKept)
{
    struct Case {
        std::int8_t policy;
        const char* password;
    } cases[] = {
        {1, "secret"},
        {0, ""},
    };
    for (const auto& c : cases) {
        TempDir home;
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        {
            AppDataManager manager;
            auto& config = *manager.configDefine();
            config.setSavePasswordServer(c.policy);
            config.setUserPass("secret");
            config.setUserKey("0123456789abcdef");
            config.setAuthorization("Q1:V2:acme:0123456789abcdef");
            manager.forgetSignIn();
            EXPECT_EQ(config.authorization(), "");
            EXPECT_EQ(config.userKey(), "");
            EXPECT_EQ(config.userPass(), c.password) << int(c.policy);
        }
        // And so does the file.
        AppDataManager reread;
        EXPECT_EQ(reread.configDefine()->authorization(), "");
        EXPECT_EQ(reread.configDefine()->userKey(), "");
        EXPECT_EQ(reread.configDefine()->userPass(), c.password) << int(c.policy);
        unsetenv("XDG_DATA_HOME");
    }
}
