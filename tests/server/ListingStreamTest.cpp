// A folder's listing goes out while it is written, so a client can read the
// first entries while the service still writes the last; a listing the
// service cannot finish must never reach the client looking whole.
#include "ServiceFixture.h"

#include "server/AccountStore.h"
#include "server/Database.h"
#include "server/EntryStore.h"
#include "server/StorageServer.h"

#include <string>
#include <vector>

namespace tarnwick::test {
namespace {

// Counts non-overlapping matches, each search resuming after the previous one: "aaaa" holds "aa"
// twice.
size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class ListingStreamTest : public ServiceFixture {};

TEST_F(ListingStreamTest, AListingArrivesWholeChunkedToHttp11AndSizedToHttp10)
{
    // The %26%3C in the names puts '&' and '<' into them, so the listing must XML-escape them
    // (checked as e&amp;&lt;119). The inner folder leaves exactly one entry not empty.
    ASSERT_EQ(peer().send("POST", storage() + "/FOLDER/big", "", {"x-zks-app-type: folder"}).status, 200);
    const int count = 120;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(peer().send("POST", storage() + "/FOLDER/big/e%26%3C" + std::to_string(i), "", {"x-zks-app-type: folder"}).status, 200);
    ASSERT_EQ(peer().send("POST", storage() + "/FOLDER/big/e%26%3C7/inner", "", {"x-zks-app-type: folder"}).status, 200);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool chunked;
    } cases[] = {
        {"HTTP/1.1", {}, true},
        {"HTTP/1.0", {"--http1.0"}, false},
    };
    // The two bodies are compared in size at the end, so the chunked framing must not change what
    // the client receives.
    std::string bodies[2];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(storage() + "/FOLDER/big");
        CurlReply r = peer().run(args);
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.status, 200);
        // HTTP/1.1 gets chunked transfer and no Content-Length. HTTP/1.0 has no chunking, so it
        // gets a Content-Length instead.
        EXPECT_EQ(r.header("transfer-encoding") == "chunked", c.chunked);
        EXPECT_EQ(r.header("content-length").empty(), c.chunked);
        // The headers a client reads come before the body, rows or not.
        EXPECT_EQ(r.header("x-zks-storage"), "0/10737418240");
        EXPECT_EQ(r.header("content-type"), "application/xml; charset=utf-8");
        EXPECT_EQ(countOf(r.body, "<Contents>"), static_cast<size_t>(count));
        EXPECT_EQ(countOf(r.body, "<isEmpty>false</isEmpty>"), 1u);
        EXPECT_NE(r.body.find("<Name>e&amp;&lt;119</Name>"), std::string::npos);
        // The closing tags end the body only when the listing was written to its end.
        EXPECT_TRUE(r.body.ends_with("</Contents></ListBucketResult>"));
        bodies[i] = r.body;
    }
    EXPECT_EQ(bodies[0].size(), bodies[1].size());
}

// The service's own store, as the service process holds it, for what no
// request can bring about: its database failing while a listing goes out.
class ListingStoreTest : public ::testing::Test {
protected:
    // A fresh database in a temp dir, with alice signed in, so listingRequest can carry a real
    // session's Authorization header.
    void SetUp() override
    {
        ASSERT_TRUE(db_.open((dir_.path() / "tarnwick.db").string(), nullptr));
        std::string error;
        ASSERT_TRUE(accounts_.addCompany("acme", "any", &error)) << error;
        ASSERT_TRUE(accounts_.addUser("acme", "alice", "secret", "Alice", false, 0, &error)) << error;
        auto alice = accounts_.user("acme", "alice");
        ASSERT_TRUE(alice);
        auto signedIn = accounts_.startSession(*alice);
        ASSERT_TRUE(signedIn);
        user_ = *signedIn;
    }

    httplib::Request listingRequest(const std::string& path) const
    {
        httplib::Request req;
        req.method = "GET";
        req.path = path;
        req.target = path;
        req.version = "HTTP/1.1";
        req.headers.emplace("Authorization", user_.authorization());
        req.headers.emplace("X-Device-Id", "dev-1");
        return req;
    }

    TempDir dir_;
    Database db_;
    // Both stores are built from db_, so they must stay declared after it for db_ to be
    // constructed first.
    AccountStore accounts_{db_};
    EntryStore entries_{db_, dir_.path().string()};
    User user_;
};

TEST_F(ListingStoreTest, ADatabaseFailingMidListingCutsTheReplyShortOfItsEnd)
{
    ChangeInfo info;
    info.owner = "alice";
    ASSERT_TRUE(entries_.makeFolder(user_.privateTree(), "/big", info));
    // 400 entries, so the listing cannot all go out in the first call of the content provider, as
    // the counts checked after that call require.
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(entries_.makeFolder(user_.privateTree(), "/big/entry-" + std::to_string(1000 + i), info));
    StorageServer server(db_, accounts_, entries_, dir_.path().string());
    httplib::Response res;
    // Reports success without reading anything, since a GET sends no body.
    BodyReader none = [](const std::function<bool(const char*, size_t)>&) { return true; };
    server.handle(listingRequest("/FOLDER/big"), res, none);
    ASSERT_EQ(res.status, 200);
    ASSERT_TRUE(res.content_provider_) << "the listing was written whole before its first byte went out";

    std::string sent;
    bool ended = false;
    httplib::DataSink sink;
    sink.write = [&](const char* data, size_t length) {
        sent.append(data, length);
        return true;
    };
    sink.done = [&] { ended = true; };
    sink.is_writable = [] { return true; };
    // The first call, at offset 0, must send some entries but neither all of them nor the end, and
    // must not call done.
    ASSERT_TRUE(res.content_provider_(0, 0, sink));
    ASSERT_FALSE(ended);
    ASSERT_GT(countOf(sent, "<Contents>"), 0u);
    ASSERT_LT(countOf(sent, "<Contents>"), 400u);

    // Dropping the table makes the provider's remaining reads fail.
    ASSERT_TRUE(db_.exec("DROP TABLE entries"));
    bool going = true;
    // Each call starts at the bytes sent so far. The cap of 1000 keeps a provider that never stops
    // from hanging the test.
    for (int calls = 0; going && !ended && calls < 1000; ++calls)
        going = res.content_provider_(sent.size(), 0, sink);
    // The provider must give up by returning false, without calling done or writing the closing
    // tag, so nothing marks the cut listing as finished.
    EXPECT_FALSE(going);
    EXPECT_FALSE(ended);
    EXPECT_EQ(sent.find("</ListBucketResult>"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::test
