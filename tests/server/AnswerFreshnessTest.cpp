// The service keeps the answers of the questions every request asks; a
// change must show in the very next reply, whether the service made it or
// an admin command did from another process while it ran.
#include "ServiceFixture.h"

namespace tarnwick::test {
namespace {

class AnswerFreshnessTest : public ServiceFixture {
protected:
    CurlReply fetch() { return peer().get(storage() + "/FILE/a.txt"); }
};

TEST_F(AnswerFreshnessTest, AChangeShowsInTheNextReply)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/a.txt", "one").status, 200);
    // Asked twice, so the second answer may come from what was kept.
    ASSERT_EQ(fetch().body, "one");
    ASSERT_EQ(fetch().body, "one");

    // By the service itself: a new version.
    ASSERT_EQ(peer().upload(storage(), "/FILE/a.txt", "two!").status, 200);
    EXPECT_EQ(fetch().body, "two!");

    // By another process: a policy, a notice, then a suspension.
    ASSERT_TRUE(service_->policy("acme", "x-zks-web-share-size", "7"));
    EXPECT_EQ(fetch().header("x-zks-web-share-size"), "7");
    ASSERT_TRUE(service_->policy("acme", "x-zks-web-share-size", "8"));
    EXPECT_EQ(fetch().header("x-zks-web-share-size"), "8");
    ASSERT_TRUE(service_->suspend("acme", "alice"));
    EXPECT_EQ(fetch().status, 403);
}

}  // namespace
}  // namespace tarnwick::test
