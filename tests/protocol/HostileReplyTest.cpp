// Replies that do not fit what was asked for, and servers whose certificate
// is not trusted: the adaptor refuses them instead of passing them on.
#include "AdaptorFixture.h"

#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class HostileReply : public AdaptorFixture {};

using Reply = StubServer::Reply;

// A reply with an optional Content-Range header. Without one, the piece can be judged only by its
// status and length.
Reply piece(int status, std::string body, std::optional<std::string> contentRange = std::nullopt)
{
    Reply r;
    r.status = status;
    r.reason = "Status";
    r.body = std::move(body);
    if (contentRange)
        r.headers = {{"Content-Range", *contentRange}};
    return r;
}

Reply unannounced(Reply r)
{
    // Turns off the stub's contentLength flag, as used in the "body shorter than its range" case,
    // where a five-byte body claims bytes 10-19.
    r.contentLength = false;
    return r;
}

// Used for the "endless" case, which must be refused.
Reply endlessPiece()
{
    Reply r = piece(206, std::string(4096, 'e'));
    r.endless = true;
    return r;
}

}  // namespace

// The table fixes the rule for a file piece of 10 bytes at start. A piece is accepted when its
// Content-Range, if present, names bytes from start to at most start+9 and the body fills it, or
// when a 200 reply at start 0 is no longer than asked. It is refused when the body is longer than
// asked or a 200 arrives at a non-zero start. It is also refused when the range starts elsewhere,
// reaches past start+9, cannot be read, or is longer than its body.
TEST_F(HostileReply, AFilePieceMustBeTheRangeAskedFor)
{
    // Every case asks for 10 bytes at `start`.
    struct Case {
        const char* name;
        std::int64_t start;
        Reply answer;
        int expected;
    } cases[] = {
        {"exact", 10, piece(206, "0123456789", "bytes 10-19/100"), 1},
        {"last piece shorter", 90, piece(206, "0123", "bytes 90-93/94"), 1},
        {"without Content-Range", 10, piece(206, "0123456789"), 1},
        {"whole small file as 200", 0, piece(200, "tiny"), 1},
        {"longer than asked", 10, piece(206, std::string(20, 'x'), "bytes 10-29/100"), 2},
        {"longer without Content-Range", 10, piece(206, std::string(11, 'x')), 2},
        {"range ignored, whole file", 0, piece(200, std::string(2 * 10 + 5, 'x')), 2},
        {"range ignored past the start", 10, piece(200, "0123456789"), 2},
        {"other piece", 10, piece(206, "0123456789", "bytes 0-9/100"), 2},
        {"range beyond what was asked", 10, piece(206, "0123456789", "bytes 10-29/100"), 2},
        {"body shorter than its range", 10, unannounced(piece(206, "01234", "bytes 10-19/100")), 2},
        {"unreadable Content-Range", 10, piece(206, "0123456789", "bytes ten-19/100"), 2},
        {"endless", 0, endlessPiece(), 2},
    };
    for (const auto& c : cases) {
        stub.reply(c.answer);
        std::string buffer = "kept:";
        // 1 means accepted and 2 refused. For the piece at 10, "bytes 10-29/100" claims 20 bytes
        // where only 10 were asked.
        EXPECT_EQ(adaptor->get("/FILE/a.bin", buffer, "file", c.start, 10, nullptr, 0, 0, nullptr, std::nullopt), c.expected) << c.name;
        // The body is appended after what the buffer already held, and a refused reply leaves the
        // buffer exactly as it was.
        EXPECT_EQ(buffer, c.expected == 1 ? "kept:" + c.answer.body : "kept:") << c.name;
    }
}

TEST_F(HostileReply, AListingIsNotHeldToTheRangeButToTheCeiling)
{
    // Listings are answered whole; a big folder's listing is longer than
    // the range the request names.
    stub.reply(piece(200, std::string(40, 'l')));
    std::string buffer;
    // A 40-byte folder listing is accepted even though the request named only 10 bytes.
    EXPECT_EQ(adaptor->get("/FOLDER/big", buffer, "folder", 0, 10, nullptr, 0, 0, nullptr, std::nullopt), 1);
    EXPECT_EQ(buffer.size(), 40u);

    Reply flood = piece(200, std::string(64 * 1024, 'l'));
    flood.endless = true;
    stub.reply(flood);
    FileList entries;
    // An endless listing is refused rather than parsed, and no entries come back.
    EXPECT_EQ(adaptor->ls("/FOLDER/flood", entries, nullptr), 2);
    EXPECT_TRUE(entries.empty());
}

TEST_F(HostileReply, ARefusedCertificateIsNamedNotTakenForAnUnreachableServer)
{
    TestCertificate certificate;
    NginxServer::Options options = NginxServer::Options::withTls(certificate.certificate().string(), certificate.key().string());
    // The server answers /Version, so a connect that gets past TLS can succeed.
    options.serverConfig = "location = /Version { default_type text/xml; return 200 '<version>1</version>'; }";
    NginxServer secure(options);
    config->connectUrl = secure.url("");
    config->loginPort = secure.port();
    config->useHttps = true;

    struct Case {
        const char* name;
        std::string authority;
        int connect;
    } cases[] = {
        {"untrusted", "", 28},
        {"trusted", certificate.certificate().string(), 1},
    };
    // With no CA path the test certificate is not trusted. Naming it as the authority lets connect
    // succeed with 1.
    for (const auto& c : cases) {
        config->caCertificatePath = c.authority;
        EXPECT_EQ(adaptor->connect(), c.connect) << c.name;
    }

    config->caCertificatePath.clear();
    // Sign-in and file download report the same code as connect when the certificate is refused.
    EXPECT_EQ(adaptor->login("acme,alice,pw,dc09DEVICE", nullptr, nullptr), 28);
    std::string buffer;
    EXPECT_EQ(adaptor->get("/FILE/a.bin", buffer, "file", 0, 10, nullptr, 0, 0, nullptr, std::nullopt), 28);

    // Nothing listens here: that stays a server that cannot be reached.
    config->connectUrl = "https://127.0.0.1:" + std::to_string(freePort());
    // A port with no listener gives a different code from the refused certificate, so the two
    // failures stay distinct.
    EXPECT_EQ(adaptor->connect(), 13);
}

TEST_F(HostileReply, ASignInSentElsewhereLeavesItsCredentialsBehind)
{
    StubServer elsewhere;
    elsewhere.reply(reply(200, "<A><QelID>q</QelID><VarID>v</VarID><KigyoID>k</KigyoID><UserKey>u</UserKey></A>"));
    // The stub redirects the sign-in to a second server.
    stub.reply(reply(302, "", {{"Location", elsewhere.url("/Storage9/QelPrivateStorage/account/alice")}}));
    adaptor->login("acme,alice,se\\,cret,dc09DEVICE", nullptr, nullptr);

    ASSERT_EQ(elsewhere.requests().size(), 1u);
    const auto arrived = elsewhere.requests().front();
    // The password, company code, authorization and device headers must all be dropped when the
    // redirect leads to another server.
    for (const char* name : {"UserPassWord", "KigyoCode", "Authorization", "X-Device-Id"})
        EXPECT_EQ(arrived.header(name), std::nullopt) << name;
}
