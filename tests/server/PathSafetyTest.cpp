/*
 * Checks that percent-escaped dot segments, escaped once or twice, in addresses and in the copy,
 * move and make-URL source headers, never take a user out of the share his path was checked
 * against, while names escaped twice for ordinary reasons still resolve. Before each test, the
 * fixture stores one file in Secret and one in Team through its own peer. The tests then act as
 * bob through peerFor, and use the fixture's peer to confirm what still sits in Secret.
 */
#include "ServiceFixture.h"

namespace tarnwick::test {
namespace {

// Adds "Secret", shared with alice alone, to the usual company.
class PathSafetyTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        // An ASSERT failing here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(service_->addShare("acme", "Secret", {"alice"}));
        ASSERT_EQ(peer().upload(storage(), "/SHAREFILE/Secret/plan.txt", kPlan).status, 200);
        ASSERT_EQ(peer().upload(storage(), "/SHAREFILE/Team/notes.txt", "team notes").status, 200);
    }
    // Serves both as the stored content and as the text each probe's reply body is searched for.
    static constexpr const char* kPlan = "the secret plan";
};

struct Probe {
    const char* method;
    const char* path;
    std::vector<std::string> headers;
};

// bob belongs to Team (read-only) and Open, never to Secret: however a path
// is escaped, nothing of Secret comes back to him.
TEST_F(PathSafetyTest, EscapedDotSegmentsNeverLeaveTheCheckedShare)
{
    CurlPeer bob = peerFor("bob", "hunter2");
    // Each %252E decodes once to %2E and twice to a dot, so %252E%252E becomes .. only on the
    // second decoding. The list covers both letter cases, slashes escaped into a segment, a query
    // string, a once-escaped .. and the plain Secret path as a baseline.
    const Probe probes[] = {
        {"GET", "/SHAREFILE/Team/%252E%252E/Secret/plan.txt", {}},
        {"GET", "/SHAREFILE/Team/%252e%252e/Secret/plan.txt", {}},
        {"GET", "/SHAREFOLDER/Team/%252e%252e/Secret", {}},
        {"GET", "/SHAREFOLDER/Team/%252E/%252E%252E/Secret", {}},
        {"GET", "/SHAREFILE/Team/%252E%252E%252FSecret%252Fplan.txt", {}},
        {"GET", "/SHAREFILE/Team%252F..%252FSecret/plan.txt", {}},
        {"GET", "/SHAREFILE/Team/%252E%252E/Secret/plan.txt?thumbnail=32x32", {}},
        {"GET", "/SHAREFILE/%2E%2E/Secret/plan.txt", {}},
        {"GET", "/SHAREFILE/Secret/plan.txt", {}},
        {"PUT", "/FOLDER/Memo", {"x-zks-copy-src: /SHAREFILE/Team/%2E%2E/Secret/plan.txt"}},
        {"PUT", "/FOLDER/Memo", {"x-zks-copy-src: /SHAREFILE/Team/%252E%252E/Secret/plan.txt"}},
        {"PUT", "/FILE/Memo/got.txt", {"x-zks-move-src: %2FSHAREFILE%2FTeam%2F%252E%252E%2FSecret%2Fplan%2Etxt", "x-zks-uptype: 1"}},
        {"POST", "/MAKEURL", {"x-zks-makeurl-file: %2FSHAREFILE%2FTeam%2F%252E%252E%2FSecret%2Fplan%2Etxt"}},
    };
    for (const Probe& p : probes) {
        CurlReply r = bob.send(p.method, storage() + p.path, "", p.headers);
        // Only the first header goes into the failure message, which is enough to tell the probes
        // apart.
        std::string what = std::string(p.method) + " " + p.path + (p.headers.empty() ? "" : " " + p.headers[0]);
        EXPECT_NE(r.status, 200) << what;
        EXPECT_EQ(r.body.find(kPlan), std::string::npos) << what;
        // The bare name is checked too, so a listing or error text that merely names the file also
        // fails.
        EXPECT_EQ(r.body.find("plan.txt"), std::string::npos) << what;
    }
    EXPECT_EQ(bob.get(storage() + "/SHARESEARCH/Team/%252E%252E/Secret?filename=plan").body.find("plan"), std::string::npos);
    // The copy probes targeted /FOLDER/Memo and the move probe /FILE/Memo/got.txt, so neither
    // target may now hold a file.
    EXPECT_EQ(bob.get(storage() + "/FILE/Memo/plan.txt").status, 404);
    EXPECT_EQ(bob.get(storage() + "/FILE/Memo/got.txt").status, 404);
    EXPECT_EQ(peer().download(storage(), "/SHAREFILE/Secret/plan.txt"), kPlan);
}

// What the client sends escaped twice keeps working: thumbnails of escaped
// names, and sources whose slashes were escaped along with the name.
TEST_F(PathSafetyTest, NamesEscapedTwiceStillReachTheirEntry)
{
    CurlPeer bob = peerFor("bob", "hunter2");
    ASSERT_EQ(peer().upload(storage(), "/SHAREFILE/Team/a%20b%25.txt", "spaced").status, 200);
    // Decoded once, a%2520b%2525.txt becomes a%20b%25.txt, and decoded twice it becomes a b%.txt.
    // Both requests must reach the same stored entry.
    EXPECT_EQ(bob.get(storage() + "/SHAREFILE/Team/a%2520b%2525.txt").body, "spaced");
    EXPECT_EQ(bob.get(storage() + "/SHAREFILE/Team/a%20b%25.txt").body, "spaced");
    EXPECT_EQ(bob.send("PUT", storage() + "/FOLDER/Memo", "", {"x-zks-copy-src: /SHAREFILE/Team/a%20b%25.txt", "x-zks-uptype: 1"}).status, 200);
    EXPECT_EQ(bob.get(storage() + "/FILE/Memo/a%20b%25.txt").body, "spaced");
    EXPECT_EQ(
        bob.send("PUT", storage() + "/FILE/Memo/moved.txt", "", {"x-zks-move-src: %2FFILE%2FMemo%2Fa%2520b%2525%2Etxt", "x-zks-uptype: 1"}).status,
        200);
    EXPECT_EQ(bob.get(storage() + "/FILE/Memo/moved.txt").body, "spaced");
    // A dot segment the first decoding makes is resolved before the check.
    EXPECT_EQ(peer().get(storage() + "/SHAREFILE/Team/%2E%2E/Secret/plan.txt").body, kPlan);
}

}  // namespace
}  // namespace tarnwick::test
