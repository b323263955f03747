// The stored password follows the company's policy: kept in the file only
// where clients may save it, otherwise known to the running process alone.
#include "local/ConfigInfo.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

// Points XDG_DATA_HOME at a fresh folder for each test, so every save lands at current() in an
// empty tree.
class PasswordPolicy : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
    fs::path current() const { return dir.path() / "tarnwick" / "tmp" / "do_not_delete_config" / "ConfigInfo.xml"; }

    test::TempDir dir;
};

}  // namespace

TEST_F(PasswordPolicy, TheFileKeepsThePasswordOnlyWhileThePolicyAllows)
{
    struct Case {
        // Passed to setSavePasswordServer: 1 lets the file keep the password, 0 does not.
        std::int8_t policy;
        const char* element;  // how the file holds the password
        const char* reloaded;
    } cases[] = {
        {1, "<userPass type=\"string\">XHSRFo0IhraVanFm4ILQaA__</userPass>", "secret"},
        {0, "<userPass type=\"string\"/>", ""},
    };
    for (const auto& c : cases) {
        ConfigInfo config;
        config.setSavePasswordServer(c.policy);
        config.setUserPass("secret");
        ASSERT_TRUE(config.save());
        const std::string bytes = test::readFile(current());
        EXPECT_NE(bytes.find(c.element), std::string::npos) << int(c.policy) << "\n" << bytes;
        EXPECT_EQ(config.userPass(), "secret") << "the running process still knows it";

        ConfigInfo loaded;
        loaded.load();
        // A fresh object loads only what the file holds, so the saving process's own copy plays no
        // part here.
        EXPECT_EQ(loaded.userPass(), c.reloaded) << int(c.policy);
    }
}

TEST_F(PasswordPolicy, APolicyThatTurnsOffScrubsThePasswordAtTheNextSave)
{
    ConfigInfo config;
    config.setSavePasswordServer(1);
    config.setUserPass("secret");
    ASSERT_TRUE(config.save());
    ASSERT_NE(test::readFile(current()).find("XHSRFo0IhraVanFm4ILQaA__"), std::string::npos);

    // The same object saves again with the policy off; the earlier cipher text must be gone from
    // the file, not merely left behind.
    config.setSavePasswordServer(0);
    ASSERT_TRUE(config.save());
    EXPECT_EQ(test::readFile(current()).find("XHSRFo0IhraVanFm4ILQaA__"), std::string::npos);
    EXPECT_EQ(config.userPass(), "secret");
}
