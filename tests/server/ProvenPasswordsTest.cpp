// Repeated sign-ins are spared the key derivation, but only for the very
// password proven against the very stored hash.
#include "ServiceFixture.h"

#include "server/PasswordHash.h"
#include "server/ProvenPasswords.h"

namespace tarnwick::test {
namespace {

TEST(ProvenPasswords, HoldsOnlyTheProvenPairForTheStoredHash)
{
    ProvenPasswords proven;
    const std::string stored = PasswordHash::make("right");
    const std::string later = PasswordHash::make("right");
    EXPECT_FALSE(proven.contains(stored, "right"));
    proven.remember(stored, "right");
    EXPECT_TRUE(proven.contains(stored, "right"));
    EXPECT_FALSE(proven.contains(stored, "wrong"));
    EXPECT_FALSE(proven.contains(stored, "right "));
    EXPECT_FALSE(proven.contains(stored, ""));
    // The same password stored anew (a reset) has another salt: proven again.
    EXPECT_FALSE(proven.contains(later, "right"));
}

using ProvenPasswordsService = ServiceFixture;

// A password proven at a sign-in stops working the moment it is changed,
// and a wrong one never starts working because a right one came before.
TEST_F(ProvenPasswordsService, AChangedPasswordIsNotTakenFromMemory)
{
    CurlPeer anonymous(work_.path().string());
    auto signIn = [&](const std::string& password) {
        return anonymous.get(loginUrl("bob"),
                             {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "KigyoCode: acme", "UserPassWord: " + password, "X-Device-Id: d1"});
    };
    CurlReply first = signIn("hunter2");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(signIn("hunter2").status, 200);
    EXPECT_EQ(signIn("hunter3").status, 401);
    std::string url = service_->authURL() + "/Storage9/QelPrivateStorage/changepassword/" + element(first.body, "UserKey");
    ASSERT_EQ(
        anonymous
            .get(url, {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "x-wdn-newpassword: correct horse", "x-wdn-password: hunter2", "X-Device-Id: d1"})
            .status,
        200);
    EXPECT_EQ(signIn("hunter2").status, 401);
    EXPECT_EQ(signIn("correct horse").status, 200);
    EXPECT_EQ(signIn("correct horse").status, 200);
}

}  // namespace
}  // namespace tarnwick::test
