// A request whose 2xx body is shown as it arrives while it is buffered as
// usual: the pieces shown are the body the reply reads as, or none at all.
#include "ASIHTTPRequestTestSupport.h"
#include "support/StubServer.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The bound is 65536 bytes, and the Whole case sends a body of exactly that length, so a reply at
// the bound must still be shown in full.
constexpr std::uint64_t limit = 64 * 1024;

StubServer::Reply reply(int status, std::string body, StubServer::Headers headers = {})
{
    StubServer::Reply made;
    made.status = status;
    made.reason = status == 200 ? "OK" : "Other";
    made.body = std::move(body);
    made.headers = std::move(headers);
    return made;
}

struct WatchCase {
    const char* name;
    StubServer::Reply reply;
    int code;
    // Whether the watcher's pieces must add up to the buffered body; when false, no piece may be
    // shown at all.
    bool shown;
};

class BodyWatcher : public ::testing::TestWithParam<WatchCase> {};

TEST_P(BodyWatcher, ShowsTheBodyAsItReadsOrNothing)
{
    const auto& c = GetParam();
    StubServer stub;
    stub.reply(c.reply);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/listing"));
    request->setMaximumResponseSize(limit);
    std::string shown;
    bool inOrder = true;
    request->setBodyWatcher([&](std::uint64_t offset, std::string_view bytes) {
        // Each piece must start where the earlier ones ended: after pieces of 4096 bytes in all,
        // the next offset must be 4096, or inOrder turns false for good.
        inOrder = inOrder && offset == shown.size();
        shown.append(bytes);
    });
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), c.code);
    EXPECT_TRUE(inOrder);
    if (c.shown)
        EXPECT_EQ(shown, request->takeResponseData());
    else
        EXPECT_EQ(shown, "");
}

// A 409 and a gzip-encoded 200 both finish with code 0 yet must show nothing, while a 206 counts
// as a body to show.
INSTANTIATE_TEST_SUITE_P(
    Replies, BodyWatcher,
    ::testing::Values(WatchCase{"Whole", reply(200, std::string(limit, 'b')), 0, true},
                      WatchCase{"PartialContent", reply(206, std::string(5000, 'p')), 0, true},
                      WatchCase{"Refusal", reply(409, "<Fault/>"), 0, false},
                      WatchCase{"Encoded", reply(200, *ASIHTTPRequest::compressData(std::string(1000, 'z')), {{"Content-Encoding", "gzip"}}), 0,
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
