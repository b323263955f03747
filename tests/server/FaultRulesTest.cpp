#include "ServiceFixture.h"

#include <string>
#include <vector>

namespace tarnwick::test {
namespace {

class FaultRulesTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        faults_ = (work_.path() / "faults").string();
        writeFile(faults_, "");
        ReferenceService::Options options;
        options.faultsFile = faults_;
        setUpService(options);
    }

    // The statuses of `count` requests for /Version under the rule.
    std::string statuses(int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += peer().get(storage() + "/Version").status == 503 ? 'x' : '.';
        return out;
    }

    std::string faults_;
};

// A dropped reply is one the client cannot take for whole: cut inside its
// body, or before its head when it has no body (an upload chunk's answer).
TEST_F(FaultRulesTest, ADroppedReplyIsADroppedConnectionWhateverItsBody)
{
    std::string content = pattern(300'000, 4);
    ASSERT_EQ(peer().upload(storage(), "/FILE/d.bin", content).status, 200);
    std::string up(1000, 'u');
    std::string upUrl = storage() + "/FILE/u.bin?md5=" + CurlPeer::md5(up) + "&size=1000";
    struct Case {
        const char* name;
        const char* rule;
        std::vector<std::string> args;
        size_t bodyAtMost;
        size_t bodyAtLeast = 0;
    } cases[] = {
        {"range cut in its body", "GET ^/FILE/d\\.bin drop-reply 100", {"-H", "range: bytes=0-99999", storage() + "/FILE/d.bin"}, 100},
        {"listing shorter than the cut", "GET ^/FOLDER drop-reply 10000000", {storage() + "/FOLDER"}, 10'000'000},
        {"listing cut in its body", "GET ^/FOLDER drop-reply 100", {storage() + "/FOLDER"}, 100, 100},
        {"chunk answer without a body",
         "POST ^/FILE/u\\.bin drop-reply 100",
         {"-X", "POST", "--data-binary", up, "-H", "x-zks-file-write-range: 0-999", upUrl},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(faults_, std::string(c.rule) + "\n");
        std::vector<std::string> args = {"--max-time", "20"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CurlReply r = peer().run(args);
        // 18: body shorter than announced; 52: nothing came back; 56: reset.
        EXPECT_TRUE(r.exitCode == 18 || r.exitCode == 52 || r.exitCode == 56) << "curl exit " << r.exitCode;
        EXPECT_LE(r.body.size(), c.bodyAtMost);
        EXPECT_GE(r.body.size(), c.bodyAtLeast);
    }
    writeFile(faults_, "");
    EXPECT_EQ(peer().get(storage() + "/FILE/d.bin").body, content);
}

TEST_F(FaultRulesTest, EveryAndChancePickTheSameRequestsEachRun)
{
    struct Case {
        const char* rule;
        const char* expected;  // empty: compare two runs only
    } cases[] = {
        {"GET ^/Version status 503 every=3", "..x..x..x."},
        {"GET ^/Version status 503 every=2 times=2", ".x.x......"},
        {"GET ^/Version status 503 chance=0.5 seed=7", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        writeFile(faults_, std::string(c.rule) + "\n");
        std::string first = statuses(10);
        if (*c.expected) {
            EXPECT_EQ(first, c.expected);
        }
        // A restart starts the rule's count and generator afresh.
        ASSERT_TRUE(service_->restart());
        EXPECT_EQ(statuses(10), first);
        if (!*c.expected) {
            EXPECT_NE(first.find('x'), std::string::npos);
            EXPECT_NE(first.find('.'), std::string::npos);
        }
    }
}

// from=N holds back one part of a download in ranges and nothing else.
TEST_F(FaultRulesTest, FromTakesOnlyRangesStartingThere)
{
    writeFile(faults_, "GET ^/Version status 503 from=5\n");
    std::string out;
    for (const char* range : {"", "bytes=0-9", "bytes=4-9", "bytes=5-9", "bytes=10-19"}) {
        const std::vector<std::string> headers = *range ? std::vector<std::string>{std::string("x-rng: ") + range} : std::vector<std::string>{};
        out += peer().get(storage() + "/Version", headers).status == 503 ? 'x' : '.';
    }
    EXPECT_EQ(out, "...xx");
}

}  // namespace
}  // namespace tarnwick::test
