// Servers that redirect elsewhere, send too much, or drip their reply: the
// request keeps credentials, memory and time within bounds.
#include "ASIHTTPRequestTestSupport.h"
#include "support/NginxServer.h"
#include "support/StubServer.h"
#include "support/TestCertificate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Only the body is set; every other Reply field keeps its default.
StubServer::Reply okReply(std::string body)
{
    StubServer::Reply reply;
    reply.body = std::move(body);
    return reply;
}

// A 302 whose Location is the full URL given, so the target may be another path, port or host
// name.
StubServer::Reply redirectTo(const std::string& location)
{
    StubServer::Reply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headers = {{"Location", location}};
    return reply;
}

// What a sign-in and a storage request carry that proves who is asking.
const std::vector<std::pair<std::string, std::string>> credentialHeaders = {
    {"Authorization", "ZKS Q:V:K:U"},    {"UserPassWord", "se,cr\\et"}, {"KigyoCode", "acme"},
    {"X-Device-Id", "dc09DEVICE"},       {"x-wdn-password", "old-pw"},  {"x-wdn-newpassword", "new-pw"},
    {"x-zks-netprint-password", "1234"}, {"Cookie", "session=abc"},
};

// Adds every credential header, then x-locale, which proves nothing and is the control that must
// follow any redirect.
std::shared_ptr<ASIHTTPRequest> requestWithCredentials(const std::string& url)
{
    auto request = ASIHTTPRequest::requestWithURL(url);
    for (const auto& [name, value] : credentialHeaders)
        request->addRequestHeader(name, value);
    request->addRequestHeader("x-locale", "ja-JP");
    return request;
}

struct RedirectCase {
    const char* name;
    // Where the first server sends the request: "same" (another path on it),
    // "otherPort" (a second server on 127.0.0.1) or "otherHost" (the first
    // server under the name localhost).
    std::string target;
    // True only for the same case, where the landing stays on the first server under the same host
    // name.
    bool credentialsFollow;
};

class RedirectCredentials : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectCredentials, StayWithTheirOriginOnly)
{
    const auto& c = GetParam();
    // Starts from a cleared session so the Cookie check below depends on this case alone.
    ASIHTTPRequest::clearSession();
    StubServer first;
    StubServer second;
    std::string location;
    if (c.target == "same")
        location = first.url("/landing");
    else if (c.target == "otherPort")
        location = second.url("/landing");
    else
        location = "http://localhost:" + std::to_string(first.port()) + "/landing";
    // The first server answers the sign-in with the redirect; its second reply serves the landing
    // for the same and otherHost cases, the second server's reply for otherPort.
    first.reply(redirectTo(location));
    first.reply(okReply("landed"));
    second.reply(okReply("landed"));

    auto request = requestWithCredentials(first.url("/sign-in"));
    request->startSynchronous();

    ASSERT_EQ(errorCode(*request), 0);
    EXPECT_EQ(request->responseString(), "landed");
    // The landing request is looked for on whichever server the Location pointed at.
    const auto arrived = c.target == "otherPort" ? second.requests() : first.requests();
    ASSERT_FALSE(arrived.empty());
    const auto& landed = arrived.back();
    EXPECT_EQ(landed.target, "/landing");
    for (const auto& [name, value] : credentialHeaders) {
        if (name == "Cookie")
            continue;  // session cookies are chosen per address, not copied
        // Each credential must arrive with its exact value for the same origin and be absent
        // otherwise, including for otherHost, which reaches the same server socket under another
        // host name.
        EXPECT_EQ(landed.header(name), c.credentialsFollow ? std::optional<std::string>(value) : std::nullopt) << name;
    }
    EXPECT_EQ(landed.header("Cookie"), std::nullopt);
    // Headers that prove nothing follow the request everywhere.
    EXPECT_EQ(landed.header("x-locale"), "ja-JP");
}

INSTANTIATE_TEST_SUITE_P(Targets, RedirectCredentials,
                         ::testing::Values(RedirectCase{"SameOrigin", "same", true}, RedirectCase{"OtherPort", "otherPort", false},
                                           RedirectCase{"OtherHost", "otherHost", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The secure server redirects the sign-in to a plain-HTTP URL; the request must fail with its own
// error type and the plain server must see no request, so no credential header crosses in clear.
TEST(HostileServer, ARedirectFromHttpsToPlainHttpIsNotFollowed)
{
    StubServer plain;
    plain.setHandler([](const StubServer::Request&) { return okReply("caught"); });
    TestCertificate certificate;
    NginxServer::Options options = NginxServer::Options::withTls(certificate.certificate().string(), certificate.key().string());
    options.serverConfig = "location /sign-in { return 302 " + plain.url("/stolen") + "; }";
    NginxServer secure(options);

    auto request = requestWithCredentials(secure.url("/sign-in"));
    // Trusting the test certificate here leaves the redirect as the only reason to fail.
    request->setCACertificatePath(certificate.certificate().string());
    request->startSynchronous();

    EXPECT_EQ(errorCode(*request), ASIHTTPRequest::InsecureRedirectErrorType);
    EXPECT_TRUE(plain.requests().empty());
}

// Without setCACertificatePath the test certificate is refused, with an error type of its own and
// no response status recorded.
TEST(HostileServer, ARefusedCertificateIsItsOwnError)
{
    TestCertificate certificate;
    NginxServer secure(NginxServer::Options::withTls(certificate.certificate().string(), certificate.key().string()));
    auto request = ASIHTTPRequest::requestWithURL(secure.url("/"));
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), ASIHTTPRequest::SecureCertificateErrorType);
    EXPECT_EQ(request->responseStatusCode(), 0);
}

// ---- size bounds -------------------------------------------------------------

struct SizeCase {
    const char* name;
    StubServer::Reply reply;
    int code;
};

constexpr std::uint64_t smallLimit = 64 * 1024;

// announced sets reply.contentLength, so a body of the given size can be sent with or without an
// announced length; the bound must hold either way.
StubServer::Reply sized(std::size_t bytes, bool announced)
{
    StubServer::Reply reply = okReply(std::string(bytes, 'b'));
    reply.contentLength = announced;
    return reply;
}

// A 16 KiB body with the endless flag set; the Endless case expects it to end in ResponseTooLarge
// rather than a time-out.
StubServer::Reply endless()
{
    StubServer::Reply reply = okReply(std::string(16 * 1024, 'e'));
    reply.endless = true;
    return reply;
}

// The wire body is the compressed form of plainBytes 'z' bytes, far smaller than what decoding
// yields, so the bound is tested against the decoded size.
StubServer::Reply gzipped(std::size_t plainBytes)
{
    StubServer::Reply reply = okReply(*ASIHTTPRequest::compressData(std::string(plainBytes, 'z')));
    reply.headers = {{"Content-Encoding", "gzip"}};
    return reply;
}

class ResponseSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ResponseSize, StaysWithinTheRequestsBound)
{
    const auto& c = GetParam();
    StubServer stub;
    stub.reply(c.reply);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/listing"));
    request->setMaximumResponseSize(smallLimit);
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), c.code);
    // The raw bytes kept must stay within the bound even in the failing cases; decoded data is
    // compared only when the request succeeds.
    EXPECT_LE(request->rawResponseData().size(), smallLimit);
    if (c.code == 0) {
        EXPECT_LE(request->responseData().size(), smallLimit);
    }
}

// 65536 bytes pass and 65537 fail whether or not the length is announced; the gzip cases pass at
// 65536 decoded bytes and fail at 65537, though their compressed bytes are far fewer.
INSTANTIATE_TEST_SUITE_P(Replies, ResponseSize,
                         ::testing::Values(SizeCase{"AtTheBound", sized(smallLimit, true), 0},
                                           SizeCase{"AnnouncedBeyond", sized(smallLimit + 1, true), ASIHTTPRequest::ResponseTooLargeErrorType},
                                           SizeCase{"UnannouncedBeyond", sized(smallLimit + 1, false), ASIHTTPRequest::ResponseTooLargeErrorType},
                                           SizeCase{"Endless", endless(), ASIHTTPRequest::ResponseTooLargeErrorType},
                                           SizeCase{"GzipWithin", gzipped(smallLimit), 0},
                                           SizeCase{"GzipExpandingBeyond", gzipped(smallLimit + 1), ASIHTTPRequest::ResponseTooLargeErrorType}),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither request sets a limit; the default of 64 MiB, 67108864 bytes, must stop both the endless
// stream and a gzip body that decodes to one byte more.
TEST(HostileServer, EveryReplyHasACeilingByDefault)
{
    StubServer stub;
    stub.reply(endless());
    // A small body that would expand to far more than the ceiling.
    stub.reply(gzipped(ASIHTTPRequest::defaultMaximumResponseSize + 1));

    auto flood = ASIHTTPRequest::requestWithURL(stub.url("/flood"));
    EXPECT_EQ(flood->maximumResponseSize(), 64ull * 1024 * 1024);
    flood->startSynchronous();
    EXPECT_EQ(errorCode(*flood), ASIHTTPRequest::ResponseTooLargeErrorType);

    auto bomb = ASIHTTPRequest::requestWithURL(stub.url("/bomb"));
    bomb->startSynchronous();
    EXPECT_EQ(errorCode(*bomb), ASIHTTPRequest::ResponseTooLargeErrorType);
}

TEST(HostileServer, DecodingStopsAtTheBound)
{
    // 100000 bytes decode with a limit of exactly 100000 but not with 99999, so the bound is
    // inclusive and an over-long result gives nullopt rather than a cut string.
    const auto packed = ASIHTTPRequest::compressData(std::string(100000, 'z'));
    ASSERT_TRUE(packed);
    EXPECT_EQ(ASIHTTPRequest::uncompressZippedData(*packed, 99999), std::nullopt);
    EXPECT_EQ(ASIHTTPRequest::uncompressZippedData(*packed, 100000), std::string(100000, 'z'));
}

// ---- trickles ----------------------------------------------------------------

TEST(HostileServer, ATrickleTimesOutLikeSilence)
{
    StubServer stub;
    StubServer::Reply drip = okReply(std::string(200, 'd'));
    drip.tricklePause = 0.05;  // 10 s for the whole body
    stub.reply(drip);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/drip"));
    // Each byte comes 0.05 s after the last, well inside the 0.5 s time-out, yet the request must
    // still time out before all 200 bytes are read.
    request->setTimeOutSeconds(0.5);
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), ASIHTTPRequest::RequestTimedOutErrorType);
    EXPECT_LT(request->totalBytesRead(), 200u);
}

TEST(HostileServer, HeadersDrippedLineByLineTimeOut)
{
    StubServer stub;
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int line = 0; line < 80; ++line)
        head += "A: b\r\n";
    StubServer::Reply drip;
    drip.raw = head + "Content-Length: 0\r\n\r\n";
    // A line every 0.12 s, each well within the time-out; 10 s in all.
    drip.tricklePause = 0.02;
    stub.reply(drip);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/drip"));
    request->setTimeOutSeconds(0.5);
    request->startSynchronous();
    // The request must give up on the head although no single pause comes near the 0.5 s time-out.
    EXPECT_EQ(errorCode(*request), ASIHTTPRequest::RequestTimedOutErrorType);
}

TEST(HostileServer, ASlowButProgressingReplyIsNotCutShort)
{
    StubServer stub;
    StubServer::Reply slow = okReply(std::string(8 * 1024, 's'));
    // Two stalls of 0.3 s, after the headers and after 2048 body bytes, each and together under
    // the 1.0 s time-out, so all 8192 bytes must arrive without error.
    slow.stallAfterHeaders = 0.3;
    slow.stallAfterBodyBytes = 2048;
    slow.stallInBody = 0.3;
    stub.reply(slow);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/slow"));
    request->setTimeOutSeconds(1.0);
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), 0);
    EXPECT_EQ(request->rawResponseData().size(), 8u * 1024);
}

}  // namespace
