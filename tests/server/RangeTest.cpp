#include "ServiceFixture.h"

namespace tarnwick::test {
namespace {

using RangeTest = ServiceFixture;

struct OddRange {
    const char* header;
    int status;
    std::string body;   // expected body (206/200)
    const char* range;  // expected Content-Range, "" for none
};

// Every reply must be whole and honest: its Content-Length is the body that
// came, so curl finishes without a transfer error.
TEST_F(RangeTest, ReversedEmptyAndMalformedRangesGetAnHonestReply)
{
    const std::string small = "Tarnwick range me!";  // 18 bytes
    const std::string large = pattern(3000, 5);
    ASSERT_EQ(peer().upload(storage(), "/FILE/small.txt", small).status, 200);
    ASSERT_EQ(peer().upload(storage(), "/FILE/large.bin", large).status, 200);
    // Twenty nines exceed any 64-bit integer. As a start the value must not wrap to a small
    // offset, and as an end it is clipped to byte 17.
    const OddRange smallCases[] = {
        {"range: bytes=5-3", 416, "", "bytes */18"},
        {"range: 5-3", 416, "", "bytes */18"},
        {"range: bytes=17-16", 416, "", "bytes */18"},
        {"range: bytes=-0", 416, "", "bytes */18"},
        {"range: bytes=18-", 416, "", "bytes */18"},
        {"range: bytes=99999999999999999999-", 416, "", "bytes */18"},
        {"range: bytes=0-99999999999999999999", 206, small, "bytes 0-17/18"},
        {"range: bytes=3-5,1-2", 206, small.substr(3, 3), "bytes 3-5/18"},
        {"range: bytes=17-17", 206, "!", "bytes 17-17/18"},
        {"range: bytes=-99", 206, small, "bytes 0-17/18"},
        {"range: bytes=abc", 200, small, ""},
        {"range: bytes=5-x", 200, small, ""},
        {"range: bytes=", 200, small, ""},
        {"range: bytes=-", 200, small, ""},
        {"range: bytes=1-2-3", 200, small, ""},
    };
    auto check = [&](const std::string& path, const OddRange& c) {
        // The time limit makes a reply whose Content-Length promises more than it sends fail
        // instead of hanging, and the exit code then shows the failure.
        CurlReply r = peer().run({"--max-time", "30", "-H", c.header, storage() + path});
        EXPECT_EQ(r.exitCode, 0) << path << " " << c.header;
        EXPECT_EQ(r.status, c.status) << path << " " << c.header;
        EXPECT_EQ(r.body, c.body) << path << " " << c.header;
        EXPECT_EQ(r.header("Content-Range"), c.range) << path << " " << c.header;
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size())) << path << " " << c.header;
    };
    for (const auto& c : smallCases)
        check("/FILE/small.txt", c);
    // A reversed range whose start has more digits than its end.
    check("/FILE/large.bin", {"range: bytes=2000-100", 416, "", "bytes */3000"});
    check("/FILE/large.bin", {"range: 2000-100", 416, "", "bytes */3000"});
    check("/FILE/large.bin", {"range: bytes=2000-2999", 206, large.substr(2000), "bytes 2000-2999/3000"});
}

}  // namespace
}  // namespace tarnwick::test
