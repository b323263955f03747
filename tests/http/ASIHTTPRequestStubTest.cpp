// Wire behaviour of ASIHTTPRequest against a scripted peer: what goes out,
// how replies without a length, stalls, drops and keep-alive hints are read.
#include "ASIHTTPRequestTestSupport.h"
#include "support/StubServer.h"

#include "http/ASIHTTPRequest.h"
#include "platform/MainQueue.h"

#include "support/TempDir.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>
#include <gtest/gtest.h>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Builds a reply with the given body and headers and the remaining Reply fields at their defaults.
// The checks in this file treat those defaults as a 200 OK reply. Callers change status, stalls or
// contentLength on the result.
StubServer::Reply okReply(std::string body, StubServer::Headers headers = {})
{
    StubServer::Reply reply;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

}  // namespace

TEST(ASIHTTPRequestWire, SendsTheHeadersOfTheClientAndNoneOfLibcurlsOwn)
{
    StubServer stub;
    stub.reply(okReply("hi"));
    // The query and its percent-escape must reach the server byte for byte.
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/a/b?x=1&y=%20"));
    request->addRequestHeader("x-zks-app-type", "file");
    // Adding a header again under another letter case replaces it, so one header with the value
    // "folder" goes out.
    request->addRequestHeader("X-ZKS-APP-TYPE", "folder");
    request->startSynchronous();

    ASSERT_EQ(errorCode(*request), 0);
    const auto got = stub.requests().at(0);
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.target, "/a/b?x=1&y=%20");
    EXPECT_EQ(got.version, "HTTP/1.1");
    EXPECT_EQ(got.header("x-zks-app-type"), "folder");
    // Only the client's own headers appear: gzip as Accept-Encoding and its User-Agent. A
    // body-less GET carries no Content-Length, and no Accept, Expect or Cookie header is added.
    EXPECT_EQ(got.header("Accept-Encoding"), "gzip");
    EXPECT_EQ(got.header("User-Agent"), ASIHTTPRequest::defaultUserAgentString());
    EXPECT_EQ(got.header("Content-Length"), std::nullopt);
    EXPECT_EQ(got.header("Accept"), std::nullopt);
    EXPECT_EQ(got.header("Expect"), std::nullopt);
    EXPECT_EQ(got.header("Cookie"), std::nullopt);
    EXPECT_EQ(request->responseStatusCode(), 200);
    // responseStatusMessage holds the whole status line, not only the reason phrase.
    EXPECT_EQ(request->responseStatusMessage(), "HTTP/1.1 200 OK");
    EXPECT_EQ(request->responseString(), "hi");
}

TEST(ASIHTTPRequestWire, DefaultUserAgentNamesTheClientTheSystemAndTheLanguage)
{
    const std::string agent = ASIHTTPRequest::defaultUserAgentString();
    // rfind from position 0 tests for a prefix. The agent must start with the client name, carry
    // an X11 Linux platform part, and end in one of three accepted locale tags.
    EXPECT_EQ(agent.rfind("Tarnwick ", 0), 0u) << agent;
    EXPECT_NE(agent.find(" (X11; Linux "), std::string::npos) << agent;
    EXPECT_TRUE(agent.ends_with("; en-US)") || agent.ends_with("; ja-JP)") || agent.ends_with("; zh-CN)")) << agent;
}

// method is set on the request, body is appended as post data, and sentMethod is the method the
// server must see.
struct BodyCase {
    const char* method;
    std::string body;
    const char* sentMethod;
};

class ASIHTTPRequestBodyRules : public ::testing::TestWithParam<BodyCase> {};

TEST_P(ASIHTTPRequestBodyRules, MethodAndContentLengthFollowTheBody)
{
    const auto& c = GetParam();
    StubServer stub;
    // A handler answers every request alike, unlike the queue filled by reply().
    stub.setHandler([](const StubServer::Request&) { return okReply("done"); });
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/upload"));
    request->setRequestMethod(c.method);
    request->appendPostData(c.body);
    request->startSynchronous();

    ASSERT_EQ(errorCode(*request), 0);
    const auto got = stub.requests().at(0);
    EXPECT_EQ(got.method, c.sentMethod);
    EXPECT_EQ(request->requestMethod(), c.sentMethod);
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(request->postLength(), c.body.size());
    // With an empty body, the header may be absent or "0"; value_or("0") accepts both.
    if (c.body.empty()) {
        EXPECT_EQ(got.header("Content-Length").value_or("0"), "0");
    } else {
        EXPECT_EQ(got.header("Content-Length"), std::to_string(c.body.size()));
        // A raw body gets no Content-Type added.
        EXPECT_EQ(got.header("Content-Type"), std::nullopt);
        EXPECT_EQ(request->totalBytesSent(), c.body.size());
    }
}

// A non-empty body turns GET, DELETE and HEAD into POST, and requestMethod() reports the change.
// PUT keeps its method even with a 70000-byte body. An empty body leaves GET, DELETE and POST as
// set.
INSTANTIATE_TEST_SUITE_P(Methods, ASIHTTPRequestBodyRules,
                         ::testing::Values(BodyCase{"GET", "a=1", "POST"}, BodyCase{"DELETE", "x", "POST"}, BodyCase{"HEAD", "x", "POST"},
                                           BodyCase{"PUT", std::string(70000, 'p'), "PUT"}, BodyCase{"POST", "", "POST"}, BodyCase{"GET", "", "GET"},
                                           BodyCase{"DELETE", "", "DELETE"}));

TEST(ASIHTTPRequestWire, StreamsABodyFromAFileOnDisk)
{
    StubServer stub;
    stub.reply(okReply("ok"));
    // The process id in the name keeps concurrent runs from sharing one file.
    const std::string path = std::filesystem::temp_directory_path() / ("tarnwick-body-test-" + std::to_string(getpid()));
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/file"));
    request->setRequestMethod("PUT");
    // The in-memory prefix and the file go out in order as one body, so postLength is 300000 plus
    // the 5 bytes of "head:".
    request->appendPostData("head:");
    request->appendPostDataFromFile(path);
    request->startSynchronous();
    // The file is removed only after startSynchronous has returned.
    std::filesystem::remove(path);

    ASSERT_EQ(errorCode(*request), 0);
    EXPECT_EQ(stub.requests().at(0).method, "PUT");
    EXPECT_EQ(stub.requests().at(0).body, "head:" + content);
    EXPECT_EQ(request->postLength(), content.size() + 5);
}

TEST(ASIHTTPRequestWire, AMissingBodyFileFailsWithAFileError)
{
    // The body-file error, code 8, is what the request reports, not a connection failure to port
    // 9.
    auto request = ASIHTTPRequest::requestWithURL("http://127.0.0.1:9/never");
    request->setPostBodyFilePath("/nonexistent/tarnwick/body");
    request->startSynchronous();
    EXPECT_TRUE(request->isFinished());
    EXPECT_EQ(errorCode(*request), 8);
    EXPECT_EQ(request->error()->description, "Failed to get attributes for file at path '/nonexistent/tarnwick/body'");
}

// headers are sent with the reply, contentLength says whether the stub announces the body length,
// and expectedLength and accurate are what the request must conclude.
struct LengthCase {
    const char* name;
    StubServer::Headers headers;
    bool contentLength;
    std::uint64_t expectedLength;
    bool accurate;
};

class ASIHTTPRequestAnnouncedLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ASIHTTPRequestAnnouncedLength, DecidesLengthAndProgressAndReadsTheWholeBody)
{
    const auto& c = GetParam();
    StubServer stub;
    auto reply = okReply(std::string(5120, 'z'), c.headers);
    reply.contentLength = c.contentLength;
    stub.reply(reply);
    auto progress = std::make_shared<RecordingProgress>();
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/thumb"));
    request->setDownloadProgressDelegate(progress);
    request->startSynchronous();

    ASSERT_EQ(errorCode(*request), 0);
    EXPECT_EQ(request->contentLength(), c.expectedLength);
    EXPECT_EQ(request->showAccurateProgress(), c.accurate);
    EXPECT_EQ(request->rawResponseData(), std::string(5120, 'z'));
    EXPECT_EQ(request->totalBytesRead(), 5120u);
    ASSERT_FALSE(progress->values.empty());
    EXPECT_DOUBLE_EQ(progress->values.back(), 1.0);
}

// Without Content-Length, an X-Zks-Thumbnail-Length header is taken as the announced length. With
// neither, the length is 0 and progress is not accurate, yet the whole body is still read and
// progress still ends at 1.0.
INSTANTIATE_TEST_SUITE_P(Replies, ASIHTTPRequestAnnouncedLength,
                         ::testing::Values(LengthCase{"ContentLength", {}, true, 5120, true},
                                           LengthCase{"ThumbnailLength", {{"X-Zks-Thumbnail-Length", "5120"}}, false, 5120, true},
                                           LengthCase{"NoLength", {}, false, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ASIHTTPRequestWire, ALengthOfTwentyIsNotTakenAsAnnounced)
{
    StubServer stub;
    // A 20-byte reply must leave contentLength at 0 and progress inaccurate, though all 20 bytes
    // arrive.
    stub.reply(okReply(std::string(20, 'a')));
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/twenty"));
    request->startSynchronous();
    EXPECT_EQ(request->contentLength(), 0u);
    EXPECT_FALSE(request->showAccurateProgress());
    EXPECT_EQ(request->rawResponseData().size(), 20u);
}

// body, when not empty, is sent as post data; timeOut is the idle limit.
struct StallCase {
    const char* name;
    std::string body;
    double timeOut;
    double earliest;  // in multiples of the time-out
};

class ASIHTTPRequestTimeOut : public ::testing::TestWithParam<StallCase> {};

TEST_P(ASIHTTPRequestTimeOut, FailsWithCodeTwoAfterTheIdleTime)
{
    const auto& c = GetParam();
    StubServer stub;
    auto reply = okReply("late");
    // A 10-second stall before the headers is far past any time-out here, so only the time-out can
    // end the request.
    reply.stallBeforeHeaders = 10;
    stub.reply(reply);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/slow"));
    request->setTimeOutSeconds(c.timeOut);
    if (!c.body.empty())
        request->appendPostData(c.body);
    const auto start = std::chrono::steady_clock::now();
    request->startSynchronous();
    const double elapsed = secondsSince(start);

    EXPECT_TRUE(request->isFinished());
    EXPECT_EQ(errorCode(*request), 2);
    EXPECT_EQ(request->error()->description, "The request timed out");
    EXPECT_EQ(request->error()->domain, "ASIHTTPRequestErrorDomain");
    EXPECT_EQ(request->error()->userInfo.string("NSLocalizedDescription"), "The request timed out");
    // No retries were configured, so a single attempt is made.
    EXPECT_EQ(request->retryCount(), 0);
    // The download case must last at least 0.6 s. The upload case must last at least 1.5 × 0.6 =
    // 0.9 s.
    EXPECT_GE(elapsed, c.timeOut * c.earliest);
    // One timer period past the limit, plus room for a loaded machine.
    EXPECT_LE(elapsed, c.timeOut * c.earliest + 0.25 + 1.0);
    stub.stop();
}

INSTANTIATE_TEST_SUITE_P(Stalls, ASIHTTPRequestTimeOut,
                         ::testing::Values(StallCase{"Download", "", 0.6, 1.0}, StallCase{"Upload", "payload", 0.6, 1.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ASIHTTPRequestWire, RetriesATimeOutOnlyWhenAskedTo)
{
    StubServer stub;
    auto slow = okReply("late");
    // The first reply stalls 5 s against a 0.3 s time-out. The one retry allowed takes the next
    // queued reply, so the request ends without error on "second try".
    slow.stallBeforeHeaders = 5;
    stub.reply(slow);
    stub.reply(okReply("second try"));
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/retry"));
    request->setTimeOutSeconds(0.3);
    request->setNumberOfTimesToRetryOnTimeout(1);
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), 0);
    EXPECT_EQ(request->retryCount(), 1);
    EXPECT_EQ(request->responseString(), "second try");
    stub.stop();
}

// keepAlive is the Keep-Alive header value, or empty for none. connections is the number of
// connections expected over three requests. reusable and closeDelay are what the last request must
// report.
struct KeepAliveCase {
    const char* name;
    const char* keepAlive;
    int connections;
    bool reusable;
    double closeDelay;
};

class ASIHTTPRequestKeepAlive : public ::testing::TestWithParam<KeepAliveCase> {};

TEST_P(ASIHTTPRequestKeepAlive, ReusesTheConnectionOnlyWhenTheServerAllowsSixOrMore)
{
    const auto& c = GetParam();
    StubServer stub;
    stub.setHandler([&](const StubServer::Request&) {
        StubServer::Headers headers{{"Connection", "Keep-Alive"}};
        // Connection: Keep-Alive goes out every time; the Keep-Alive hint only when the case has
        // one.
        if (*c.keepAlive)
            headers.emplace_back("Keep-Alive", c.keepAlive);
        return okReply("x", headers);
    });
    std::shared_ptr<ASIHTTPRequest> last;
    for (int i = 0; i < 3; ++i) {
        last = ASIHTTPRequest::requestWithURL(stub.url("/k" + std::to_string(i)));
        last->startSynchronous();
        ASSERT_EQ(errorCode(*last), 0);
    }
    EXPECT_EQ(stub.connectionsAccepted(), c.connections);
    EXPECT_EQ(last->canUsePersistentConnection(), c.reusable);
    if (c.reusable) {
        EXPECT_DOUBLE_EQ(last->persistentConnectionTimeoutSeconds(), c.closeDelay);
    }
}

// A max of 5 keeps every request on a new connection. A max of 6 lets all three share one, with
// the 15-second close delay taken from timeout=15. No hint also gives three connections.
INSTANTIATE_TEST_SUITE_P(Hints, ASIHTTPRequestKeepAlive,
                         ::testing::Values(KeepAliveCase{"MaxFive", "timeout=15, max=5", 3, false, 0},
                                           KeepAliveCase{"MaxSix", "timeout=15, max=6", 1, true, 15}, KeepAliveCase{"NoHeader", "", 3, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ASIHTTPRequestWire, APooledConnectionIsDroppedAfterItsCloseDelay)
{
    StubServer stub;
    // timeout=1 gives a one-second close delay, so after the 1.2 s sleep the pooled connection is
    // gone and the third request opens a second one.
    stub.setHandler([](const StubServer::Request&) { return okReply("x", {{"Connection", "Keep-Alive"}, {"Keep-Alive", "timeout=1, max=100"}}); });
    ASIHTTPRequest::requestWithURL(stub.url("/1"))->startSynchronous();
    ASIHTTPRequest::requestWithURL(stub.url("/2"))->startSynchronous();
    EXPECT_EQ(stub.connectionsAccepted(), 1);
    std::this_thread::sleep_for(1200ms);
    ASIHTTPRequest::requestWithURL(stub.url("/3"))->startSynchronous();
    EXPECT_EQ(stub.connectionsAccepted(), 2);
}

TEST(ASIHTTPRequestWire, SessionCookiesAreReplayedAndReplaced)
{
    // The session is cleared before and after, so cookies neither come in from other tests nor go
    // out to them.
    ASIHTTPRequest::clearSession();
    StubServer stub;
    stub.reply(okReply("1", {{"Set-Cookie", "session=abc; Path=/"}, {"Set-Cookie", "lang=ja; Path=/app"}}));
    stub.reply(okReply("2", {{"Set-Cookie", "session=xyz; Path=/"}}));
    stub.reply(okReply("3"));
    stub.reply(okReply("4"));
    for (const char* path : {"/login", "/app/list", "/app/list", "/other"})
        ASIHTTPRequest::requestWithURL(stub.url(path))->startSynchronous();

    const auto got = stub.requests();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].header("Cookie"), std::nullopt);
    // lang=ja carries Path=/app, so it is sent only under /app. The second reply replaces the
    // session value, and the replaced cookie then comes after lang=ja; /other gets the session
    // cookie alone.
    EXPECT_EQ(got[1].header("Cookie"), "session=abc; lang=ja");
    EXPECT_EQ(got[2].header("Cookie"), "lang=ja; session=xyz");
    EXPECT_EQ(got[3].header("Cookie"), "session=xyz");
    ASIHTTPRequest::clearSession();
}

TEST(ASIHTTPRequestWire, ACookieForAnotherDomainIsRefused)
{
    ASIHTTPRequest::clearSession();
    StubServer stub;
    // A cookie for another domain is refused and Max-Age=0 expires at once, so the next request
    // sends no Cookie header.
    stub.reply(okReply("1", {{"Set-Cookie", "evil=1; Domain=example.com"}, {"Set-Cookie", "gone=1; Max-Age=0"}}));
    stub.reply(okReply("2"));
    ASIHTTPRequest::requestWithURL(stub.url("/a"))->startSynchronous();
    ASIHTTPRequest::requestWithURL(stub.url("/b"))->startSynchronous();
    EXPECT_EQ(stub.requests().at(1).header("Cookie"), std::nullopt);
}

TEST(ASIHTTPRequestWire, CancelFromAnotherThreadEndsTheRequestAtOnce)
{
    StubServer stub;
    auto reply = okReply(std::string(200000, 'c'));
    // The stub sends 1000 body bytes and then stalls for 10 s, so the cancel lands mid-body.
    reply.stallAfterBodyBytes = 1000;
    reply.stallInBody = 10;
    stub.reply(reply);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/big"));
    std::atomic<bool> failed = false;
    request->setDidFail([&](const auto&) { failed = true; });
    std::thread worker([&] { request->startAsynchronous(); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits up to 10 s for the first 1000 bytes before cancelling.
    while (request->totalBytesRead() < 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(request->totalBytesRead(), 1000u);

    // cancel() must mark the request finished and not executing with code 4 before the worker is
    // joined.
    request->cancel();
    EXPECT_TRUE(request->isFinished());
    EXPECT_FALSE(request->isExecuting());
    EXPECT_EQ(errorCode(*request), 4);
    EXPECT_EQ(request->error()->description, "The request was cancelled");
    worker.join();
    // By the time the worker has ended, didFail has run and the code is still 4.
    EXPECT_TRUE(failed);
    EXPECT_EQ(errorCode(*request), 4);
    stub.stop();
}

TEST(ASIHTTPRequestWire, CancelBeforeStartKeepsTheRequestFromRunning)
{
    StubServer stub;
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/never"));
    // A request cancelled first does nothing on start: it is finished with code 4 and the stub
    // sees no request.
    request->cancel();
    request->startSynchronous();
    EXPECT_TRUE(request->isFinished());
    EXPECT_EQ(errorCode(*request), 4);
    EXPECT_EQ(stub.requests().size(), 0u);
}

TEST(ASIHTTPRequestWire, ProgressReachesTheMainQueueWithOffsetAndTotalSize)
{
    StubServer stub;
    stub.setHandler([](const StubServer::Request&) { return okReply(std::string(1000, 'd')); });
    auto download = std::make_shared<RecordingProgress>();
    auto upload = std::make_shared<RecordingProgress>();
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/chunk"));
    // Download progress counts the offset against the total size: (1000 + 1000) / 4000 = 0.5 after
    // the 1000-byte body. Upload progress reaches 1.0 for the 3000-byte body.
    request->setOffset(1000);
    request->setTotalSize(4000);
    request->setDownloadProgressDelegate(download);
    request->appendPostData(std::string(3000, 'u'));
    request->setUploadProgressDelegate(upload);
    std::thread worker([&] { request->startAsynchronous(); });
    worker.join();
    EXPECT_TRUE(request->isFinished());
    // Progress updates are delivered through the main queue, so it is drained on this thread
    // before the values are read; each recorded value must have come on the main thread.
    MainQueue::shared().drain();

    ASSERT_FALSE(download->values.empty());
    EXPECT_DOUBLE_EQ(download->values.back(), 0.5);
    ASSERT_FALSE(upload->values.empty());
    EXPECT_DOUBLE_EQ(upload->values.back(), 1.0);
    for (bool main : download->onMainThread)
        EXPECT_TRUE(main);
    for (bool main : upload->onMainThread)
        EXPECT_TRUE(main);
}

TEST(ASIHTTPRequestWire, AsynchronousStartOnTheMainThreadReturnsAndReportsOnTheMainQueue)
{
    StubServer stub;
    auto reply = okReply("later");
    reply.stallBeforeHeaders = 0.3;
    stub.reply(reply);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/async"));
    bool finishedOnMain = false;
    request->setDidFinish([&](const auto&) { finishedOnMain = MainQueue::shared().isMainThread(); });
    // Called on the main thread, startAsynchronous returns before the 0.3 s stall ends, so the
    // request is not yet finished.
    request->startAsynchronous();
    EXPECT_FALSE(request->isFinished());
    // runUntil keeps the main queue running until the request finishes. The second wait lets the
    // didFinish callback run if it comes after isFinished turns true.
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return request->isFinished(); }, 10s));
    MainQueue::shared().runUntil([&] { return finishedOnMain; }, 5s);
    EXPECT_TRUE(finishedOnMain);
    EXPECT_EQ(request->responseString(), "later");
}

struct RedirectCase {
    int status;
    const char* sentMethod;
    bool keepsBody;
};

class ASIHTTPRequestRedirectMethod : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(ASIHTTPRequestRedirectMethod, ChangesMethodAndBodyAsTheStatusSays)
{
    const auto& c = GetParam();
    StubServer stub;
    StubServer::Reply moved;
    moved.status = c.status;
    moved.reason = "Moved";
    moved.headers = {{"Location", "/next?to=1"}};
    stub.reply(moved);
    stub.reply(okReply("arrived"));
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/first"));
    // The body turns the request into a POST before the redirect.
    request->appendPostData("body=1");
    request->startSynchronous();

    ASSERT_EQ(errorCode(*request), 0);
    const auto got = stub.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].target, "/next?to=1");
    EXPECT_EQ(got[1].method, c.sentMethod);
    EXPECT_EQ(got[1].body, c.keepsBody ? "body=1" : "");
    EXPECT_EQ(request->redirectCount(), 1);
    EXPECT_EQ(request->url(), stub.url("/next?to=1"));
    EXPECT_EQ(request->originalURL(), stub.url("/first"));
    EXPECT_EQ(request->responseString(), "arrived");
}

// 301, 302 and 303 send the next request as GET without the body, while 307 keeps POST and its
// body. The relative Location with its query resolves against the stub's address.
INSTANTIATE_TEST_SUITE_P(Statuses, ASIHTTPRequestRedirectMethod,
                         ::testing::Values(RedirectCase{301, "GET", false}, RedirectCase{302, "GET", false}, RedirectCase{303, "GET", false},
                                           RedirectCase{307, "POST", true}));

TEST(ASIHTTPRequestWire, ARedirectOutOfHTTPIsRefused)
{
    StubServer stub;
    StubServer::Reply moved;
    moved.status = 302;
    moved.reason = "Found";
    // A Location leaving http(s) is refused with code 1, and no body is kept.
    moved.headers = {{"Location", "ftp://127.0.0.1:" + std::to_string(stub.port()) + "/x"}};
    stub.reply(moved);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/escape"));
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), 1);
    EXPECT_TRUE(request->rawResponseData().empty());
}

TEST(ASIHTTPRequestWire, AnErrorStatusIsNoErrorOfTheRequest)
{
    StubServer stub;
    // Each pass queues one reply and uses it. 4xx and 5xx statuses are no request error, and their
    // body is kept for reading.
    for (int status : {401, 404, 500}) {
        StubServer::Reply reply = okReply("<Error><Code>PE005</Code></Error>");
        reply.status = status;
        reply.reason = "Refused";
        stub.reply(reply);
        auto request = ASIHTTPRequest::requestWithURL(stub.url("/status"));
        request->startSynchronous();
        EXPECT_EQ(errorCode(*request), 0) << status;
        EXPECT_EQ(request->responseStatusCode(), status);
        EXPECT_EQ(request->responseString(), "<Error><Code>PE005</Code></Error>");
    }
}

TEST(ASIHTTPRequestWire, ADroppedConnectionFailsWithCodeOneAndKeepsTheHeaders)
{
    StubServer stub;
    auto reply = okReply(std::string(10000, 'b'), {{"X-Zks-Offset-In-Database", "7"}});
    // The stub drops the connection after 300 bytes, long before the 10000-byte body is done.
    reply.dropAfterBytes = 300;
    stub.reply(reply);
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/drop"));
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), 1);
    EXPECT_EQ(request->error()->description, "A connection failure occurred");
    // Code 1 carries the underlying error, and the status and headers already read stay available;
    // the header is found under its lower-case name.
    ASSERT_TRUE(request->error()->underlying);
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_EQ(request->responseHeader("x-zks-offset-in-database"), "7");
}

TEST(ASIHTTPRequestWire, ARefusedConnectionFailsWithCodeOne)
{
    // No listener is expected on the port from freePort, so the connection is refused.
    auto request = ASIHTTPRequest::requestWithURL("http://127.0.0.1:" + std::to_string(freePort()) + "/");
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), 1);
}

TEST(ASIHTTPRequestWire, ABadAddressFailsWithCodeFive)
{
    auto request = ASIHTTPRequest::requestWithURL("not a url");
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), 5);
    EXPECT_EQ(request->error()->description, "Unable to create request (bad url?)");
}

// An empty contentType means no Content-Type header, requestDefault is set on the request when
// present, and text is what responseString must return, with nullopt meaning no string.
struct EncodingCase {
    const char* contentType;
    std::string body;
    std::optional<Encoding> requestDefault;
    std::optional<std::string> text;
};

class ASIHTTPRequestEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(ASIHTTPRequestEncoding, ResponseStringDecodesByCharsetOrTheDefault)
{
    const auto& c = GetParam();
    StubServer stub;
    StubServer::Headers headers;
    if (*c.contentType)
        headers.emplace_back("Content-Type", c.contentType);
    stub.reply(okReply(c.body, headers));
    auto request = ASIHTTPRequest::requestWithURL(stub.url("/text"));
    if (c.requestDefault)
        request->setDefaultResponseEncoding(*c.requestDefault);
    request->startSynchronous();
    EXPECT_EQ(request->responseString(), c.text);
}

// A charset in the header wins over the request's default, which applies only when there is none.
// A body the named charset cannot decode, or an empty body, gives no string at all.
INSTANTIATE_TEST_SUITE_P(Charsets, ASIHTTPRequestEncoding,
                         ::testing::Values(EncodingCase{"text/plain; charset=UTF-8", "\xe6\x97\xa5", std::nullopt, "\xe6\x97\xa5"},
                                           EncodingCase{"text/plain", "caf\xe9", std::nullopt, "caf\xc3\xa9"},
                                           EncodingCase{"text/xml; charset=\"iso-8859-1\"", "\xe9", Encoding::UTF8, "\xc3\xa9"},
                                           EncodingCase{"", "\xe6\x97\xa5", Encoding::UTF8, "\xe6\x97\xa5"},
                                           EncodingCase{"text/plain; charset=utf-8", "\xff\xfe", std::nullopt, std::nullopt},
                                           EncodingCase{"text/plain", "", std::nullopt, std::nullopt}));
