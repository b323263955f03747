// ASIHTTPRequest against real peers: nginx (plain and TLS) and tinyproxy.
#include "ASIHTTPRequestTestSupport.h"
#include "support/NginxServer.h"
#include "support/TestCertificate.h"
#include "support/TinyProxy.h"

#include "http/ASIHTTPRequest.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Appends numbered lines until the text is at least size bytes, then cuts it to exactly size. The
// repeated wording is what lets gzip shrink 100000 bytes to under a quarter in the gzip test.
std::string sampleText(std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "Line " + std::to_string(text.size()) + " of a listing that compresses well.\n";
    text.resize(size);
    return text;
}

// Builds location blocks for /r6 down to /r1. Each /rN answers 302 to /r(N-1), and /r1 answers to
// /final.txt, so fetching /rN takes exactly N hops: /r5 goes through /r4, /r3, /r2 and /r1, which
// is five redirects.
std::string redirectChain()
{
    std::string config;
    for (int i = 6; i >= 1; --i)
        config += "    location = /r" + std::to_string(i) + " { return 302 " + (i == 1 ? std::string("/final.txt") : "/r" + std::to_string(i - 1)) +
                  "; }\n";
    return config;
}

// Runs a request with default settings to completion on the calling thread and hands it back so
// status, headers and error can be checked.
std::shared_ptr<ASIHTTPRequest> fetch(const std::string& url)
{
    auto request = ASIHTTPRequest::requestWithURL(url);
    request->startSynchronous();
    return request;
}

}  // namespace

TEST(ASIHTTPRequestNginx, DecodesGzipRepliesItselfAndOnlyWhenItAskedForThem)
{
    // A minimum length of one byte makes even small text/plain replies come back compressed.
    NginxServer nginx(NginxServer::Options::withConfig("gzip on; gzip_min_length 1; gzip_types text/plain;"));
    const std::string text = sampleText(100000);
    writeFile(nginx.root() / "list.txt", text);

    auto zipped = fetch(nginx.url("/list.txt"));
    ASSERT_EQ(errorCode(*zipped), 0);
    EXPECT_EQ(zipped->responseHeader("content-encoding"), "gzip");
    // The raw bytes stay compressed, under 25000 for the 100000-byte text, while responseData and
    // responseString both give the decoded text.
    EXPECT_LT(zipped->rawResponseData().size(), text.size() / 4);
    EXPECT_EQ(zipped->responseData(), text);
    EXPECT_EQ(zipped->responseString(), text);

    // Turning off compressed responses must keep the server from encoding, so no Content-Encoding
    // comes back and the raw bytes are the file itself.
    auto plain = ASIHTTPRequest::requestWithURL(nginx.url("/list.txt"));
    plain->setAllowCompressedResponse(false);
    plain->startSynchronous();
    EXPECT_EQ(plain->responseHeader("Content-Encoding"), std::nullopt);
    EXPECT_EQ(plain->rawResponseData(), text);
    EXPECT_EQ(plain->contentLength(), text.size());
}

TEST(ASIHTTPRequestNginx, KeepsOneConnectionAcrossRequests)
{
    NginxServer nginx;
    writeFile(nginx.root() / "a.txt", "alpha");
    for (int i = 0; i < 4; ++i) {
        auto request = fetch(nginx.url("/a.txt"));
        ASSERT_EQ(request->responseString(), "alpha");
        // Each of the four replies must leave its connection reusable with the same 65-second
        // close delay, which is what lets the next request pick it up.
        EXPECT_TRUE(request->canUsePersistentConnection());
        EXPECT_DOUBLE_EQ(request->persistentConnectionTimeoutSeconds(), 65);
    }
    // All four requests reach the server, yet only one connection is used, so each later request
    // took over the one left by the request before.
    EXPECT_EQ(nginx.accessLog(4).size(), 4u);
    EXPECT_EQ(nginx.connectionsUsed(4), 1u);

    auto single = ASIHTTPRequest::requestWithURL(nginx.url("/a.txt"));
    // Opting out of persistence makes this fifth request open its own connection, so the count
    // over five requests becomes two.
    single->setShouldAttemptPersistentConnection(false);
    single->startSynchronous();
    EXPECT_EQ(nginx.connectionsUsed(5), 2u);
}

TEST(ASIHTTPRequestNginx, FollowsFiveRedirectsAndFailsOnTheSixth)
{
    NginxServer nginx(NginxServer::Options::withConfig(redirectChain()));
    writeFile(nginx.root() / "final.txt", "end of the chain");

    // Five hops are still followed. url() then reports the final address, while originalURL()
    // keeps the address the request was made with.
    auto five = fetch(nginx.url("/r5"));
    EXPECT_EQ(errorCode(*five), 0);
    EXPECT_EQ(five->redirectCount(), 5);
    EXPECT_EQ(five->responseString(), "end of the chain");
    EXPECT_EQ(five->url(), nginx.url("/final.txt"));
    EXPECT_EQ(five->originalURL(), nginx.url("/r5"));

    // /r6 needs a sixth hop, which ends the request with error code 9 and its fixed message, yet
    // the request still counts as finished.
    auto six = fetch(nginx.url("/r6"));
    EXPECT_EQ(errorCode(*six), 9);
    EXPECT_EQ(six->error()->description, "The request failed because it redirected too many times");
    EXPECT_TRUE(six->isFinished());

    auto notFollowed = ASIHTTPRequest::requestWithURL(nginx.url("/r1"));
    // With redirects off, the first 302 is the result itself: no error and status 302.
    notFollowed->setShouldRedirect(false);
    notFollowed->startSynchronous();
    EXPECT_EQ(errorCode(*notFollowed), 0);
    EXPECT_EQ(notFollowed->responseStatusCode(), 302);
}

TEST(ASIHTTPRequestNginx, RangedGetsReturnTheirSlices)
{
    NginxServer nginx;
    std::string data(1 << 20, '\0');
    // Each byte is derived from its index, so slices taken at different offsets differ and a wrong
    // offset would fail the comparison.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131) >> 3);
    writeFile(nginx.root() / "blob.bin", data);

    // The three ranges are the first ten bytes, 64 KiB from offset 1000, and the last seven bytes.
    // The end in the header is inclusive: {1000, 65536} is sent as bytes=1000-66535.
    for (auto [start, length] : {std::pair<std::size_t, std::size_t>{0, 10}, {1000, 65536}, {data.size() - 7, 7}}) {
        auto request = ASIHTTPRequest::requestWithURL(nginx.url("/blob.bin"));
        request->addRequestHeader("range", "bytes=" + std::to_string(start) + "-" + std::to_string(start + length - 1));
        request->startSynchronous();
        ASSERT_EQ(errorCode(*request), 0);
        EXPECT_EQ(request->responseStatusCode(), 206);
        EXPECT_EQ(request->contentLength(), length);
        EXPECT_EQ(request->rawResponseData(), data.substr(start, length));
    }
    // All three ranged requests share one connection.
    EXPECT_EQ(nginx.connectionsUsed(3), 1u);
}

// name becomes the test-name suffix, validate is handed to setValidatesSecureCertificate,
// trustTestAuthority adds the test certificate as the CA file, and code is the expected error
// code.
struct TlsCase {
    const char* name;
    bool validate;
    bool trustTestAuthority;
    int code;
};

class ASIHTTPRequestTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(ASIHTTPRequestTls, ValidatesTheCertificateAsConfigured)
{
    const auto& c = GetParam();
    TestCertificate certificate;
    // The same certificate file serves as the server's certificate and, when trusted, as the CA
    // file, so the certificate vouches for itself.
    NginxServer nginx(NginxServer::Options::withTls(certificate.certificate().string(), certificate.key().string()));
    writeFile(nginx.root() / "secret.txt", "over tls");

    auto request = ASIHTTPRequest::requestWithURL(nginx.url("/secret.txt"));
    request->setValidatesSecureCertificate(c.validate);
    if (c.trustTestAuthority)
        request->setCACertificatePath(certificate.certificate().string());
    request->startSynchronous();

    EXPECT_EQ(errorCode(*request), c.code);
    // A failed handshake gives no HTTP reply, so the status stays 0.
    if (c.code != 0) {
        EXPECT_EQ(request->error()->description, "A connection failure occurred: SSL problem (possibily a bad/expired/self-signed certificate)");
        EXPECT_EQ(request->responseStatusCode(), 0);
    } else {
        EXPECT_EQ(request->responseString(), "over tls");
    }
}

// Validating without trusting the certificate fails with SecureCertificateErrorType. Turning
// validation off, or trusting the certificate, both succeed.
INSTANTIATE_TEST_SUITE_P(Certificates, ASIHTTPRequestTls,
                         ::testing::Values(TlsCase{"ValidatedSelfSigned", true, false, ASIHTTPRequest::SecureCertificateErrorType},
                                           TlsCase{"NotValidated", false, false, 0}, TlsCase{"TrustedAuthority", true, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// user and password go to the proxy settings, code is the expected error code, and status is the
// expected HTTP status.
struct ProxyCase {
    const char* name;
    const char* user;
    const char* password;
    int code;
    int status;
};

class ASIHTTPRequestProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ASIHTTPRequestProxy, AuthenticatesWithTheProxyCredentials)
{
    const auto& c = GetParam();
    NginxServer nginx;
    writeFile(nginx.root() / "via.txt", "through the proxy");
    // The proxy is started with the one user and password it accepts.
    TinyProxy proxy("tarnwick", "s3cret");

    auto request = ASIHTTPRequest::requestWithURL(nginx.url("/via.txt"));
    request->setProxyHost("127.0.0.1");
    request->setProxyPort(proxy.port());
    request->setProxyUsername(c.user);
    request->setProxyPassword(c.password);
    request->startSynchronous();

    EXPECT_EQ(errorCode(*request), c.code);
    EXPECT_EQ(request->responseStatusCode(), c.status);
    // Only an accepted request reaches the origin server. Every refusal must leave its access log
    // empty.
    if (c.status == 200) {
        EXPECT_EQ(request->responseString(), "through the proxy");
        EXPECT_EQ(nginx.accessLog(1).size(), 1u);
        return;
    }
    EXPECT_TRUE(nginx.accessLog().empty());
    // Of the three cases, only the one without credentials expects code 3, where the 407 becomes
    // an "Authentication needed" error.
    if (c.code == 3) {
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->description, "Authentication needed");
    }
}

// tinyproxy answers a wrong password with 401 rather than 407; the request
// passes that status on like any other refusal.
INSTANTIATE_TEST_SUITE_P(Credentials, ASIHTTPRequestProxy,
                         ::testing::Values(ProxyCase{"Right", "tarnwick", "s3cret", 0, 200}, ProxyCase{"None", "", "", 3, 407},
                                           ProxyCase{"Wrong", "tarnwick", "guess", 0, 401}),
                         [](const auto& info) { return std::string(info.param.name); });
