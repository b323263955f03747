// A request whose body goes to a receiver as it arrives: only 2xx bodies go
// there, within the request's bound, never encoded, and a receiver that
// refuses ends the exchange.
#include "ASIHTTPRequestTestSupport.h"
#include "support/StubServer.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The response bound given to every request through setMaximumResponseSize.
constexpr std::uint64_t limit = 64 * 1024;

// announced decides whether the stub sends the body length, letting the bound be hit with or
// without one.
StubServer::Reply reply(int status, std::string body, bool announced = true)
{
    StubServer::Reply made;
    made.status = status;
    made.reason = status == 200 ? "OK" : "Other";
    made.body = std::move(body);
    made.contentLength = announced;
    return made;
}

StubServer::Reply gzipped()
{
    // The gzip-encoded reply the receiver must not be handed.
    StubServer::Reply made = reply(200, *ASIHTTPRequest::compressData(std::string(1000, 'z')));
    made.headers = {{"Content-Encoding", "gzip"}};
    return made;
}

struct SinkCase {
    const char* name;
    StubServer::Reply reply;
    bool refuse;
    int code;
    // What the receiver got, and what stayed in the request.
    std::size_t sunk;
    std::size_t buffered;
};

class BodySink : public ::testing::TestWithParam<SinkCase> {};

TEST_P(BodySink, TakesOnlyWhatItMay)
{
    const auto& c = GetParam();
    StubServer stub;
    stub.reply(c.reply);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/piece"));
    request->setMaximumResponseSize(limit);
    std::string sunk;
    bool inOrder = true;
    // Every chunk must start where the bytes taken so far end. Returning false refuses the chunk.
    request->setBodySink([&](std::uint64_t offset, const char* data, std::size_t size) {
        inOrder = inOrder && offset == sunk.size();
        if (c.refuse)
            return false;
        sunk.append(data, size);
        return true;
    });
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), c.code);
    EXPECT_TRUE(inOrder);
    // A reply past the bound may have handed on part of itself, but never more than the limit.
    if (c.code == ASIHTTPRequest::ResponseTooLargeErrorType) {
        EXPECT_LE(sunk.size(), limit);
    } else {
        EXPECT_EQ(sunk.size(), c.sunk);
    }
    EXPECT_EQ(request->rawResponseData().size(), c.buffered);
    if (c.code == 0 && c.sunk > 0) {
        EXPECT_EQ(sunk, c.reply.body);
    }
}

// A body at exactly the bound and a 206 reply go wholly to the receiver. One byte past the bound
// fails whether announced or not. A 409 body stays in the request, 8 bytes. An encoded reply, or a
// refusal by the receiver, fails with UnhandledExceptionError.
INSTANTIATE_TEST_SUITE_P(
    Replies, BodySink,
    ::testing::Values(SinkCase{"WholeBodyAtTheBound", reply(200, std::string(limit, 'b')), false, 0, limit, 0},
                      SinkCase{"PartialContent", reply(206, std::string(5000, 'p')), false, 0, 5000, 0},
                      SinkCase{"AnnouncedBeyond", reply(200, std::string(limit + 1, 'b')), false, ASIHTTPRequest::ResponseTooLargeErrorType, 0, 0},
                      SinkCase{"UnannouncedBeyond", reply(200, std::string(limit + 1, 'b'), false), false, ASIHTTPRequest::ResponseTooLargeErrorType,
                               0, 0},
                      SinkCase{"RefusalStaysInTheRequest", reply(409, "<Fault/>"), false, 0, 0, 8},
                      SinkCase{"EncodedIsNotHandedOn", gzipped(), false, ASIHTTPRequest::UnhandledExceptionError, 0, 0},
                      SinkCase{"RefusedByTheReceiver", reply(200, std::string(5000, 'r')), true, ASIHTTPRequest::UnhandledExceptionError, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
