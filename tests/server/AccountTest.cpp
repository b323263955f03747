/*
 * Tests the account service end to end over HTTP: refusal codes at sign-in, the fields and headers
 * of the account reply, company device policies, admin commands that refuse duplicates, storage
 * requests without a valid account or device, password changes, notices, and the localized help
 * pages. Each test prepares state through service_ helpers and admin commands, which report
 * success as a bool. It then sends requests with a CurlPeer and checks the status, headers and the
 * elements that element pulls from the reply body.
 */
#include "ServiceFixture.h"

namespace tarnwick::test {
namespace {

using AccountTest = ServiceFixture;

// One sign-in attempt. name labels failures, and an empty company or device is still sent, as a
// header with an empty value. code is compared with the Code element, which is empty for the
// successful rows.
struct LoginCase {
    const char* name;
    const char* company;
    const char* user;
    const char* password;
    const char* device;
    int status;
    const char* code;
};

TEST_F(AccountTest, LoginRefusalsCarryTheirFaultCodes)
{
    // The user is suspended right after creation, so the 403 row meets a user whose password is
    // correct.
    ASSERT_TRUE(service_->addUser("acme", "dora", "pw11"));
    ASSERT_TRUE(service_->suspend("acme", "dora"));
    // Passwords with percent signs show that the password header is compared as typed: "50%41off"
    // signs in, while "50Aoff" is a different password and gets PE005.
    ASSERT_TRUE(service_->addUser("acme", "pat", "50%41off"));
    ASSERT_TRUE(service_->addUser("acme", "max", "%%2541%"));
    const LoginCase cases[] = {
        {"good", "acme", "alice", "secret", "d1", 200, ""},
        {"password as typed, percent and all", "acme", "pat", "50%41off", "d1", 200, ""},
        {"escaped password is another password", "acme", "pat", "50Aoff", "d1", 401, "PE005"},
        {"percent signs side by side and at the end", "acme", "max", "%%2541%", "d1", 200, ""},
        {"no company", "", "alice", "secret", "d1", 400, "PE001"},
        {"unknown company", "nope", "alice", "secret", "d1", 400, "PE001"},
        {"wrong password", "acme", "alice", "wrong", "d1", 401, "PE005"},
        {"unknown user", "acme", "zed", "secret", "d1", 401, "PE005"},
        {"suspended", "acme", "dora", "pw11", "d1", 403, "PE006"},
        {"no device", "acme", "alice", "secret", "", 401, "Device not authorized"},
    };
    CurlPeer anonymous(work_.path().string());
    for (const auto& c : cases) {
        // Every row sends the same four headers; only their values change.
        CurlReply r = anonymous.get(loginUrl(c.user), {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", std::string("KigyoCode: ") + c.company,
                                                       std::string("UserPassWord: ") + c.password, std::string("X-Device-Id: ") + c.device});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(element(r.body, "Code"), c.code) << c.name;
    }
}

TEST_F(AccountTest, AccountReplyHoldsEveryFieldAndTheCompanyPolicy)
{
    ASSERT_TRUE(service_->notice("acme", "7", "Maintenance on Sunday"));
    ASSERT_TRUE(service_->policy("acme", "x-zks-auto-logout", "15"));
    CurlPeer anonymous(work_.path().string());
    CurlReply r =
        anonymous.get(loginUrl("alice"), {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "KigyoCode: acme", "UserPassWord: secret", "X-Device-Id: d1"});
    ASSERT_EQ(r.status, 200);
    // Only the opening tag of each field is looked for. The values checked afterwards are the ones
    // set up by the fixture and by the calls above.
    for (const char* name :
         {"AccountStatus", "UserKey", "VarID", "KigyoID", "QelID", "UsedSpaceSize", "TarnwickVersion", "Information", "SpaceSize", "UserName"})
        EXPECT_NE(r.body.find(std::string("<") + name + ">"), std::string::npos) << name;
    EXPECT_EQ(element(r.body, "UserName"), "Alice Adams");
    EXPECT_EQ(element(r.body, "Information"), "Maintenance on Sunday");
    // The notice number and the company policy come back as response headers, not as body
    // elements.
    EXPECT_EQ(r.header("X-Zks-Informationseq"), "7");
    EXPECT_EQ(r.header("x-zks-auto-logout"), "15");
}

TEST_F(AccountTest, DevicePoliciesDecideWhichDevicesMaySignIn)
{
    // A company under the registered policy with one known device, beside a company under the auto
    // policy with no devices.
    ASSERT_TRUE(service_->addCompany("strict", "registered"));
    ASSERT_TRUE(service_->addUser("strict", "sam", "pw11"));
    ASSERT_TRUE(service_->addDevice("strict", "sam", "known"));
    ASSERT_TRUE(service_->addCompany("easy", "auto"));
    ASSERT_TRUE(service_->addUser("easy", "eve", "pw11"));
    CurlPeer anonymous(work_.path().string());
    auto signIn = [&](const char* company, const char* user, const char* device) {
        return anonymous.get(service_->authURL() + "/Storage9/QelPrivateStorage/account/" + user,
                             {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", std::string("KigyoCode: ") + company, "UserPassWord: pw11",
                              std::string("X-Device-Id: ") + device});
    };
    CurlReply unknown = signIn("strict", "sam", "other");
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(element(unknown.body, "Code"), "Device not authorized");
    EXPECT_EQ(signIn("strict", "sam", "known").status, 200);
    CurlReply first = signIn("easy", "eve", "new-mac");
    EXPECT_EQ(first.status, 200);
    // Under auto, the first sign-in from a new device registers it and says so with this header.
    // The second sign-in from that device carries no header, because the device is already known.
    EXPECT_EQ(first.header("x-zks-autodevice-regist"), "1");
    EXPECT_EQ(signIn("easy", "eve", "new-mac").header("x-zks-autodevice-regist"), "");

    // The storage server asks again on every request.
    CurlReply known = signIn("strict", "sam", "known");
    // Assembles the authorization string from the reply in the order QelID:VarID:KigyoID:UserKey
    // that the storage requests expect.
    std::string authorization = element(known.body, "QelID") + ":" + element(known.body, "VarID") + ":" + element(known.body, "KigyoID") + ":" +
                                element(known.body, "UserKey");
    CurlPeer onKnown(work_.path().string()), onOther(work_.path().string());
    onKnown.setAccount(authorization, "known");
    // The same key with an unregistered device is refused by storage, so the device is checked on
    // each storage request as well as at sign-in.
    onOther.setAccount(authorization, "other");
    EXPECT_EQ(onKnown.get(storage() + "/FOLDER").status, 200);
    CurlReply refused = onOther.get(storage() + "/FOLDER");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(element(refused.body, "Code"), "Device not authorized");
}

// Adding what exists is refused with a message and changes nothing: a
// company added again keeps its device policy, which only its own command
// changes.
TEST_F(AccountTest, AddingWhatExistsIsRefusedAndChangesNothing)
{
    ASSERT_TRUE(service_->addCompany("strict", "registered"));
    ASSERT_TRUE(service_->addUser("strict", "sam", "pw11"));
    ASSERT_TRUE(service_->addDevice("strict", "sam", "known"));
    ASSERT_TRUE(service_->addShare("strict", "Team", {"sam"}));
    // args is passed to the admin command line, and says is a piece of text the refusal output
    // must contain.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"add-company", "strict"}, "company already exists: strict"},
        {{"add-company", "strict", "--device-policy", "auto"}, "company already exists: strict"},
        {{"add-user", "strict", "sam", "other"}, "user already exists: strict/sam"},
        {{"add-device", "strict", "sam", "known"}, "device already registered: strict/sam known"},
        {{"add-share", "strict", "Team"}, "shared folder already exists: strict/Team"},
    };
    for (const auto& c : cases) {
        std::string output;
        // Each refusal must fail and name the duplicate in its own message. The output may not
        // contain usage text or the word constraint.
        EXPECT_FALSE(service_->admin(c.args, &output)) << c.args[0];
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_EQ(output.find("usage"), std::string::npos) << output;
        EXPECT_EQ(output.find("constraint"), std::string::npos) << output;
    }
    CurlPeer anonymous(work_.path().string());
    auto signIn = [&](const char* password, const char* device) {
        return anonymous.get(service_->authURL() + "/Storage9/QelPrivateStorage/account/sam",
                             {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "KigyoCode: strict", std::string("UserPassWord: ") + password,
                              std::string("X-Device-Id: ") + device});
    };
    // After the refusals nothing has changed: the unknown device is still refused, the registered
    // one still signs in, and the password from the refused add-user is not accepted.
    EXPECT_EQ(signIn("pw11", "other").status, 401);
    EXPECT_EQ(signIn("pw11", "known").status, 200);
    EXPECT_EQ(signIn("other", "known").status, 401);

    std::string output;
    // Only the values any, auto and registered are accepted, and only for a company that exists.
    EXPECT_FALSE(service_->admin({"device-policy", "strict", "loose"}, &output));
    EXPECT_NE(output.find("device policy must be any, auto or registered"), std::string::npos) << output;
    EXPECT_FALSE(service_->admin({"device-policy", "nope", "any"}, &output));
    EXPECT_NE(output.find("no such company: nope"), std::string::npos) << output;
    ASSERT_TRUE(service_->admin({"device-policy", "strict", "any"}));
    // Switching the policy to any lets the formerly refused device sign in.
    EXPECT_EQ(signIn("pw11", "other").status, 200);
}

TEST_F(AccountTest, StorageRequestsNeedTheAccountAndADevice)
{
    CurlPeer nobody(work_.path().string());
    CurlReply noAuth = nobody.get(storage() + "/FOLDER");
    EXPECT_EQ(noAuth.status, 401);
    // Only the PE prefix is checked, because the exact code for a request with no account is left
    // open.
    EXPECT_EQ(element(noAuth.body, "Code").substr(0, 2), "PE");
    CurlPeer noDevice(work_.path().string());
    // A valid account with an empty device id is refused on storage with the same text as at
    // sign-in.
    noDevice.setAccount(login("alice", "secret"), "");
    EXPECT_EQ(element(noDevice.get(storage() + "/FOLDER").body, "Code"), "Device not authorized");
    // The connection check comes before any login, with the bare range form.
    CurlReply version = nobody.get(storage() + "/Version", {"range: 0-1048576"});
    EXPECT_EQ(version.status, 200);
    EXPECT_NE(version.body.find("<version>"), std::string::npos);
    ASSERT_TRUE(service_->suspend("acme", "alice"));
    CurlReply suspended = peer().get(storage() + "/FOLDER");
    // A suspended account gets 403 with SuspendAccount on storage requests, unlike the PE006 that
    // sign-in returns.
    EXPECT_EQ(suspended.status, 403);
    EXPECT_EQ(element(suspended.body, "Code"), "SuspendAccount");
}

TEST_F(AccountTest, PasswordChangeSucceedsEmptyAndRefusesWithAMessage)
{
    CurlPeer anonymous(work_.path().string());
    // The key is read straight from the UserKey element of the sign-in reply, and the change
    // request puts it in the path.
    std::string key = ServiceFixture::element(
        anonymous.get(loginUrl("bob"), {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "KigyoCode: acme", "UserPassWord: hunter2", "X-Device-Id: d1"})
            .body,
        "UserKey");
    std::string url = service_->authURL() + "/Storage9/QelPrivateStorage/changepassword/" + key;
    auto change = [&](const std::string& current, const std::string& next) {
        return anonymous.get(
            url, {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "x-wdn-newpassword: " + next, "x-wdn-password: " + current, "X-Device-Id: d1"});
    };
    // Refusals are only checked for a non-empty Message element. A new password that is too short
    // and a wrong current password are each refused.
    CurlReply tooShort = change("hunter2", "abc");
    EXPECT_FALSE(element(tooShort.body, "Message").empty());
    CurlReply wrong = change("guess", "longenough");
    EXPECT_FALSE(element(wrong.body, "Message").empty());
    CurlReply ok = change("hunter2", "correct horse");
    // A successful change answers 200 with an empty body.
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(ok.body.empty());
    EXPECT_EQ(
        anonymous
            .get(loginUrl("bob"), {"Authorization: ZKS 3f1a9c07d2e84b5a61c0e", "KigyoCode: acme", "UserPassWord: correct horse", "X-Device-Id: d1"})
            .status,
        200);
}

TEST_F(AccountTest, NoticesAreAnnouncedAndFetchedByVersion)
{
    ASSERT_TRUE(service_->notice("acme", "12", "New shared folder rules"));
    CurlReply listing = peer().get(storage() + "/FOLDER");
    // A storage reply announces the latest notice number in a header, and the client then fetches
    // the text by that number.
    EXPECT_EQ(listing.header("X-Zks-Informationseq"), "12");
    CurlReply text = peer().get(service_->authURL() + "/Storage9/QelPrivateStorage/information/12");
    EXPECT_EQ(text.status, 200);
    EXPECT_NE(text.body.find("<AccountInformationResult><Information>New shared folder rules</Information>"), std::string::npos);
    // A notice number that was never posted gives 404.
    EXPECT_EQ(peer().get(service_->authURL() + "/Storage9/QelPrivateStorage/information/99").status, 404);
}

TEST_F(AccountTest, PasswordResetAndHelpPagesAnswerInTheReadersLanguage)
{
    // path is the page, language is the Accept-Language value, and phrase is text the page must
    // contain in that language.
    struct Case {
        const char* path;
        const char* language;
        const char* phrase;
    } cases[] = {
        {"/password_reset.php", "en-GB,en;q=0.8", "administrator"},
        {"/password_reset.php", "ja-JP,ja;q=0.9,en;q=0.8", "管理者"},
        {"/password_reset.php", "zh-CN,zh;q=0.9", "管理员"},
        {"/help/", "", "company code"},
        {"/help/", "ja", "企業コード"},
        {"/help/", "zh-Hans", "企业代码"},
    };
    CurlPeer anonymous(work_.path().string());
    for (const auto& c : cases) {
        std::vector<std::string> headers;
        // An empty language leaves the header out, so the help row with no language shows the
        // English text.
        if (*c.language)
            headers.push_back(std::string("Accept-Language: ") + c.language);
        CurlReply r = anonymous.get(service_->authURL() + c.path, headers);
        EXPECT_EQ(r.status, 200) << c.path << " " << c.language;
        EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << c.path;
        // On failure the whole body is printed, since the phrase alone does not show which
        // language came back.
        EXPECT_NE(r.body.find(c.phrase), std::string::npos) << c.path << " " << c.language << "\n" << r.body;
    }
    // Only the two pages: the rest of the address space is still the account service's.
    EXPECT_EQ(anonymous.get(service_->authURL() + "/help/other").status, 404);
}

}  // namespace
}  // namespace tarnwick::test
