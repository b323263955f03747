#include "ServiceFixture.h"

#include "server/LinkGuard.h"

namespace tarnwick::test {
namespace {

using WebLinkGuessTest = ServiceFixture;

// Guessing stops the guesser's address, even when it then tries the right
// password, while the recipient on another address still downloads.
TEST_F(WebLinkGuessTest, RepeatedWrongPasswordsShutOutTheGuessingAddressOnly)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/guarded.txt", "guarded bytes").status, 200);
    CurlReply made = peer().send(
        "POST", storage() + "/MAKEURL", "",
        {"x-zks-makeurl-valid-day: 3", "x-zks-makeurl-download-limit: 5", "x-zks-makeurl-needpass: 1", "x-zks-makeurl-file: /FILE/guarded.txt"});
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string link = service_->authURL() + element(made.body, "download-key");
    const std::string password = element(made.body, "download-password");
    ASSERT_EQ(password.size(), 8u);

    CurlPeer guesser(work_.path().string());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(guesser.get(link + "?password=guess" + std::to_string(i)).status, 403) << i;
    CurlReply shut = guesser.get(link + "?password=" + password);
    EXPECT_EQ(shut.status, 429);
    EXPECT_NE(shut.body.find("Too many wrong passwords"), std::string::npos) << shut.body;
    EXPECT_GT(std::atoi(shut.header("Retry-After").c_str()), 0);
    EXPECT_EQ(guesser.get(link, {"X-Link-Password: " + password}).status, 429);

    // The loopback network holds every 127.x address; the recipient comes
    // from another one.
    CurlPeer recipient(work_.path().string());
    CurlReply got = recipient.run({"--interface", "127.0.0.2", link + "?password=" + password});
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "guarded bytes");
}

// Guessing from many addresses, a few guesses each, is still counted
// against the link: once the link has had its share of wrong passwords, its
// passwords are not checked for a while, from any address. (The recipient
// is shut out too; that is the price of stopping the guess.)
TEST_F(WebLinkGuessTest, GuessesFromManyAddressesLockTheLinkForEveryone)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/many.txt", "many bytes").status, 200);
    auto publish = [&] {
        CurlReply made = peer().send(
            "POST", storage() + "/MAKEURL", "",
            {"x-zks-makeurl-valid-day: 3", "x-zks-makeurl-download-limit: 5", "x-zks-makeurl-needpass: 1", "x-zks-makeurl-file: /FILE/many.txt"});
        EXPECT_EQ(made.status, 200) << made.body;
        return std::make_pair(service_->authURL() + element(made.body, "download-key"), element(made.body, "download-password"));
    };
    const auto [link, password] = publish();
    const auto [otherLink, otherPassword] = publish();
    CurlPeer browser(work_.path().string());
    auto from = [&](int address, const std::string& url) { return browser.run({"--interface", "127.0.0." + std::to_string(address), url}); };
    // Four guesses from each address, none of which is shut out on its own.
    for (int i = 0; i < LinkGuard::kMaxLinkFailures; ++i)
        EXPECT_EQ(from(10 + i / 4, link + "?password=guess" + std::to_string(i)).status, 403) << i;
    CurlReply locked = from(20, link + "?password=" + password);
    EXPECT_EQ(locked.status, 429);
    EXPECT_GT(std::atoi(locked.header("Retry-After").c_str()), 0);
    EXPECT_EQ(from(21, link + "?password=guess").status, 429);
    // Another link of the same file is not affected.
    EXPECT_EQ(from(20, otherLink + "?password=" + otherPassword).body, "many bytes");
}

// A typo or two and then the right password is no guessing.
TEST_F(WebLinkGuessTest, AFewWrongPasswordsThenTheRightOneDownload)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/typo.txt", "typo bytes").status, 200);
    CurlReply made = peer().send(
        "POST", storage() + "/MAKEURL", "",
        {"x-zks-makeurl-valid-day: 3", "x-zks-makeurl-download-limit: 5", "x-zks-makeurl-needpass: 1", "x-zks-makeurl-file: /FILE/typo.txt"});
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string link = service_->authURL() + element(made.body, "download-key");
    const std::string password = element(made.body, "download-password");
    CurlPeer browser(work_.path().string());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(browser.get(link + "?password=typo" + std::to_string(i)).status, 403);
    EXPECT_EQ(browser.get(link + "?password=" + password).body, "typo bytes");
    // A success starts the count again.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(browser.get(link + "?password=again" + std::to_string(i)).status, 403);
    EXPECT_EQ(browser.get(link + "?password=" + password).status, 200);
}

}  // namespace
}  // namespace tarnwick::test
