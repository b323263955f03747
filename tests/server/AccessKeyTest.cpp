/*
 * Exercises the access keys that sign-in hands out: each sign-in gets its own key, a password
 * change ends the user's other keys but keeps the one that made the change, and a key left unused
 * past the idle time stops working. Each test signs in through the fixture, puts the authorization
 * string on a CurlPeer and probes the storage folder listing. Status codes and the Code element of
 * each reply show which keys still work.
 */
#include "ServiceFixture.h"

#include <chrono>
#include <thread>

namespace tarnwick::test {
namespace {

using AccessKeyTest = ServiceFixture;

// The authorization string has the form QelID:VarID:KigyoID:UserKey (built that way in
// AccountTest), so everything after the last colon is the key; "q:v:k:abc" gives "abc". With no
// colon, rfind gives npos, and npos + 1 wraps to 0, which returns the whole string.
std::string keyOf(const std::string& authorization)
{
    return authorization.substr(authorization.rfind(':') + 1);
}

// bob signs in on his desktop and on a laptop that is later lost; the
// desktop changes the password.
TEST_F(AccessKeyTest, PasswordChangeEndsEveryOtherKeyOfTheUser)
{
    // The two sign-ins use different device ids, and their authorization strings must differ for
    // the laptop key to be ended on its own.
    const std::string desktop = login("bob", "hunter2", "desk"), laptop = login("bob", "hunter2", "laptop");
    ASSERT_NE(desktop, laptop);
    CurlPeer onDesktop(work_.path().string()), onLaptop(work_.path().string());
    onDesktop.setAccount(desktop, "desk");
    onLaptop.setAccount(laptop, "laptop");
    // The laptop key is shown to work first, so the 401 below can only come from the password
    // change.
    ASSERT_EQ(onLaptop.get(storage() + "/FOLDER").status, 200);

    CurlPeer anonymous(work_.path().string());
    // The key that asks for the change sits in the path. The current and new passwords travel as
    // headers, so a peer with no account set is enough.
    CurlReply changed =
        anonymous.get(service_->authURL() + "/Storage9/QelPrivateStorage/changepassword/" + keyOf(desktop),
                      {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "x-wdn-newpassword: fresh-one", "x-wdn-password: hunter2", "X-Device-Id: desk"});
    ASSERT_EQ(changed.status, 200);
    EXPECT_TRUE(changed.body.empty());

    CurlReply lost = onLaptop.get(storage() + "/FOLDER");
    EXPECT_EQ(lost.status, 401);
    // PE003 marks an ended key, unlike PE005, which a sign-in with a wrong password gets.
    EXPECT_EQ(element(lost.body, "Code"), "PE003");
    // The key that made the change goes on, and other users are untouched.
    EXPECT_EQ(onDesktop.get(storage() + "/FOLDER").status, 200);
    EXPECT_EQ(peer().get(storage() + "/FOLDER").status, 200);
    // Nor can the lost key change the password back.
    EXPECT_EQ(
        anonymous
            .get(service_->authURL() + "/Storage9/QelPrivateStorage/changepassword/" + keyOf(laptop),
                 {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "x-wdn-newpassword: attacker", "x-wdn-password: fresh-one", "X-Device-Id: laptop"})
            .status,
        404);
    CurlReply old =
        anonymous.get(loginUrl("bob"), {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "KigyoCode: acme", "UserPassWord: hunter2", "X-Device-Id: desk"});
    EXPECT_EQ(old.status, 401);
    EXPECT_EQ(element(old.body, "Code"), "PE005");
    // Signing in again with the new password from the same device gives a fresh, working key.
    CurlPeer again = peerFor("bob", "fresh-one", "laptop");
    EXPECT_EQ(again.get(storage() + "/FOLDER").status, 200);
}

TEST_F(AccessKeyTest, EverySignInGetsItsOwnKey)
{
    const std::string first = login("alice", "secret"), second = login("alice", "secret");
    EXPECT_NE(keyOf(first), keyOf(second));
    CurlPeer a(work_.path().string()), b(work_.path().string());
    a.setAccount(first, "dev-1");
    b.setAccount(second, "dev-1");
    EXPECT_EQ(a.get(storage() + "/FOLDER").status, 200);
    EXPECT_EQ(b.get(storage() + "/FOLDER").status, 200);
}

class IdleKeyTest : public ServiceFixture {
protected:
    // The fixture's own SetUp is replaced so that the service starts with a one-second idle limit.
    void SetUp() override
    {
        ReferenceService::Options options;
        options.extraArgs = {"--key-idle", "1"};
        setUpService(options);
    }
};

TEST_F(IdleKeyTest, AKeyUnusedForLongerThanTheIdleTimeEnds)
{
    ASSERT_EQ(peer().get(storage() + "/FOLDER").status, 200);
    // Well past the one second the service was given.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    CurlReply expired = peer().get(storage() + "/FOLDER");
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(element(expired.body, "Code"), "PE003");
    // A fresh sign-in still works, so only the idle key ended, not the account.
    EXPECT_EQ(peerFor("alice", "secret").get(storage() + "/FOLDER").status, 200);
}

}  // namespace
}  // namespace tarnwick::test
