/*
 * Starts the reference service for each test and seeds it with one company, three users (one of
 * them flagged as a manager) and two shares. It then signs in the default peer. Also holds helpers
 * for sign-in, reading an XML field and making repeatable test data.
 */
#include "ServiceFixture.h"

namespace tarnwick::test {

void ServiceFixture::setUpService(ReferenceService::Options options)
{
    service_ = std::make_unique<ReferenceService>(std::move(options));
    ASSERT_TRUE(service_->running());
    ASSERT_TRUE(service_->addCompany("acme"));
    ASSERT_TRUE(service_->addUser("acme", "alice", "secret", "Alice Adams"));
    ASSERT_TRUE(service_->addUser("acme", "bob", "hunter2", "Bob Brown"));
    ASSERT_TRUE(service_->addUser("acme", "carol", "boss", "Carol Chief", true));
    // Shares name users, so the users must exist first.
    ASSERT_TRUE(service_->addShare("acme", "Team", {"alice"}, {"bob"}));
    ASSERT_TRUE(service_->addShare("acme", "Open", {"alice", "bob"}));
    // The default peer comes last because signing in needs its user and the service.
    alice_ = std::make_unique<CurlPeer>(peerFor("alice", "secret"));
}

std::string ServiceFixture::loginUrl(const std::string& user) const
{
    return service_->authURL() + "/Storage9/QelPrivateStorage/account/" + user;
}

std::string ServiceFixture::login(const std::string& user, const std::string& password, const std::string& device)
{
    // This peer has no account yet. It carries only the certificate file so it can reach an HTTPS
    // service.
    CurlPeer anonymous(work_.path().string(), service_->certFile());
    CurlReply r = anonymous.get(
        loginUrl(user), {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "KigyoCode: acme", "UserPassWord: " + password, "X-Device-Id: " + device});
    EXPECT_EQ(r.status, 200) << r.body;
    // The four reply fields are joined with ':'. A missing field leaves that part empty, while the
    // failed EXPECT above records the error.
    return element(r.body, "QelID") + ":" + element(r.body, "VarID") + ":" + element(r.body, "KigyoID") + ":" + element(r.body, "UserKey");
}

CurlPeer ServiceFixture::peerFor(const std::string& user, const std::string& password, const std::string& device)
{
    CurlPeer p(work_.path().string(), service_->certFile());
    p.setAccount(login(user, password, device), device);
    return p;
}

std::string ServiceFixture::element(const std::string& xml, const std::string& name)
{
    size_t open = xml.find("<" + name + ">");
    if (open == std::string::npos)
        return "";
    open += name.size() + 2;
    // For "<a>12</a>" with name "a", open moves from 0 to 3, the close tag is found at 5, and "12"
    // is returned. Only the first occurrence is read. Without a close tag, the count is so large
    // that the rest of the string is returned.
    return xml.substr(open, xml.find("</" + name + ">", open) - open);
}

std::string ServiceFixture::pattern(size_t size, unsigned seed)
{
    // The same size and seed always give the same bytes, so a test can rebuild the expected
    // content. Unsigned overflow wraps by definition, and each byte is taken from the upper bits
    // of the running state.
    std::string out(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

}  // namespace tarnwick::test
