/*
 * End-to-end tests of file operations, sent through curl peers against the service the fixture
 * starts. peer() acts as alice and peerFor signs in others such as bob; they share the folders
 * Team, which is read-only for bob, and Open. Results are checked by status and by fields that
 * entryOf and element pick out of the XML bodies, the same formats a client parses. Steps within a
 * test depend on earlier ones: the copy needs the uploaded a.txt, and bob's final upload needs
 * alice's lock released first.
 */
#include "ServiceFixture.h"

namespace tarnwick::test {
namespace {

using OperationsTest = ServiceFixture;

// Returns the text from <Name>name</Name> up to the next </Contents>, which is one entry without
// its closing tag, or "" when no entry has that name. If no </Contents> follows, the substring
// runs to the end of the listing.
std::string entryOf(const std::string& listing, const std::string& name)
{
    size_t at = listing.find("<Name>" + name + "</Name>");
    return at == std::string::npos ? "" : listing.substr(at, listing.find("</Contents>", at) - at);
}

TEST_F(OperationsTest, FoldersCopyMoveRenameAndDelete)
{
    // The folder app type with uptype 2 makes the POST create a folder: 200 the first time, 409
    // when it exists, 404 when its parent is missing.
    auto mkdir = [&](const std::string& path) {
        return peer().send("POST", storage() + path, "", {"x-zks-app-type: folder", "x-zks-uptype: 2"}).status;
    };
    EXPECT_EQ(mkdir("/FOLDER/Work"), 200);
    EXPECT_EQ(mkdir("/FOLDER/Work"), 409);
    EXPECT_EQ(mkdir("/FOLDER/Missing/Sub"), 404);
    EXPECT_EQ(mkdir("/FOLDER/Work/資料"), 200);
    ASSERT_EQ(peer().upload(storage(), "/FILE/Work/a.txt", "alpha").status, 200);

    // A copy names the destination folder and keeps the source's name.
    EXPECT_EQ(peer().send("PUT", storage() + "/FOLDER/Work/資料", "", {"x-zks-copy-src: /FILE/Work/a.txt", "x-zks-uptype: 1"}).status, 200);
    EXPECT_EQ(peer().download(storage(), "/FILE/Work/資料/a.txt"), "alpha");
    // The same copy again collides with the a.txt now in that folder, hence 409.
    EXPECT_EQ(peer().send("PUT", storage() + "/FOLDER/Work/資料", "", {"x-zks-copy-src: /FILE/Work/a.txt", "x-zks-uptype: 1"}).status, 409);
    // Move and rename carry the source escaped, even the slashes.
    EXPECT_EQ(peer().send("PUT", storage() + "/FOLDER/Memo/b.txt", "", {"x-zks-move-src: %2FFILE%2FWork%2Fa%2Etxt", "x-zks-uptype: 1"}).status, 200);
    EXPECT_EQ(peer().get(storage() + "/FILE/Work/a.txt").status, 404);
    EXPECT_EQ(peer().download(storage(), "/FILE/Memo/b.txt"), "alpha");
    // The rename carries the subfolder and the copied file with it, so they are served under
    // Archive.
    EXPECT_EQ(peer().send("PUT", storage() + "/FOLDER/Archive", "", {"x-zks-folder-rename-src: %2FFOLDER%2FWork", "x-zks-uptype: 1"}).status, 200);
    EXPECT_EQ(peer().download(storage(), "/FILE/Archive/資料/a.txt"), "alpha");
    std::string root = peer().get(storage() + "/FOLDER").body;
    // Work must be gone from the root listing, and Archive must be listed as not empty.
    EXPECT_EQ(entryOf(root, "Work"), "");
    EXPECT_EQ(element(entryOf(root, "Archive"), "isEmpty"), "false");

    // A name that looks escaped is taken as it stands when it exists so.
    ASSERT_EQ(peer().upload(storage(), "/FILE/100%2541.txt", "percent").status, 200);
    // The upload path 100%2541.txt stored the name 100%41.txt; the copy source spells that name as
    // it stands, and the service must not unescape it a second time.
    EXPECT_EQ(peer().send("PUT", storage() + "/FOLDER/Archive", "", {"x-zks-copy-src: /FILE/100%41.txt"}).status, 200);
    EXPECT_EQ(peer().download(storage(), "/FILE/Archive/100%2541.txt"), "percent");

    // Deleting a folder also removes what it holds; deleting a file that does not exist answers
    // 404.
    EXPECT_EQ(peer().send("DELETE", storage() + "/FOLDER/Archive", "").status, 200);
    EXPECT_EQ(peer().get(storage() + "/FILE/Archive/資料/a.txt").status, 404);
    EXPECT_EQ(peer().send("DELETE", storage() + "/FILE/nothing.txt", "").status, 404);
}

TEST_F(OperationsTest, SharedFoldersFollowMembershipAndReadOnly)
{
    CurlPeer bob = peerFor("bob", "hunter2");
    std::string shares = bob.get(storage() + "/SHAREFOLDER").body;
    EXPECT_EQ(element(entryOf(shares, "Team"), "isReadOnly"), "true");
    EXPECT_EQ(element(entryOf(shares, "Open"), "isReadOnly"), "false");
    // bob may not upload into the read-only Team, but may into Open.
    EXPECT_EQ(bob.upload(storage(), "/SHAREFILE/Team/x.txt", "no").status, 403);
    EXPECT_EQ(bob.upload(storage(), "/SHAREFILE/Open/x.txt", "yes").status, 200);
    // zoe is added only now and belongs to neither share, so she lists no shares and is refused
    // Open.
    ASSERT_TRUE(service_->addUser("acme", "zoe", "pw11"));
    CurlPeer zoe = peerFor("zoe", "pw11");
    EXPECT_EQ(zoe.get(storage() + "/SHAREFOLDER").body.find("<Contents>"), std::string::npos);
    EXPECT_EQ(zoe.get(storage() + "/SHAREFOLDER/Open").status, 403);
    // Top-level shared folders stay, even for their members.
    EXPECT_EQ(peer().send("DELETE", storage() + "/SHAREFOLDER/Open", "").status, 403);
    // bob's file is bob's: alice may not change it until he allows editing.
    EXPECT_EQ(peer().upload(storage(), "/SHAREFILE/Open/x.txt", "mine", true).status, 403);
    // Only the owner can grant editing: alice's grant is refused, bob's succeeds, and after it
    // alice's overwrite goes through.
    EXPECT_EQ(peer().send("PUT", storage() + "/SHAREFILE/Open/x.txt", "", {"x-zks-editpermission: 1"}).status, 403);
    EXPECT_EQ(bob.send("PUT", storage() + "/SHAREFILE/Open/x.txt", "", {"x-zks-editpermission: 1"}).status, 200);
    EXPECT_EQ(peer().upload(storage(), "/SHAREFILE/Open/x.txt", "mine", true).status, 200);
    std::string listed = bob.get(storage() + "/SHAREFOLDER/Open").body;
    // Seen from bob, the entry gives its share path as resourcename, its path within the shares as
    // fullpath, and bob as owner.
    EXPECT_EQ(element(entryOf(listed, "x.txt"), "resourcename"), "/SHAREFILE/Open/x.txt");
    EXPECT_EQ(element(entryOf(listed, "x.txt"), "fullpath"), "/Open/x.txt");
    EXPECT_EQ(element(entryOf(listed, "x.txt"), "owner"), "bob");
    EXPECT_EQ(element(entryOf(listed, "x.txt"), "isowner"), "1");
}

TEST_F(OperationsTest, LockHolderAloneMayChangeTheFile)
{
    CurlPeer bob = peerFor("bob", "hunter2");
    // Editing is allowed from the start, so the lock is the only thing that stops bob.
    ASSERT_EQ(peer().upload(storage(), "/SHAREFILE/Open/plan.doc", "v1", true, {"x-zks-editpermission: 1"}).status, 200);
    // A lock or unlock is an empty PUT to /LOCKSHAREFILE with the md5 of empty content and size 0;
    // flag 1 locks, 0 unlocks. The entry then names alice, not the x sent as user id, and the name
    // comes back with %20 decoded.
    auto lock = [&](CurlPeer& who, const char* flag) {
        return who.send("PUT", storage() + "/LOCKSHAREFILE/Open/plan.doc?md5=" + CurlPeer::md5("") + "&size=0", "",
                        {"x-zks-lock-flg: " + std::string(flag), "x-zks-lock-userid: x", "x-zks-lock-username: Alice%20Adams"});
    };
    EXPECT_EQ(lock(peer(), "1").status, 200);
    std::string entry = entryOf(bob.get(storage() + "/SHAREFOLDER/Open").body, "plan.doc");
    EXPECT_EQ(element(entry, "lockUserId"), "alice");
    EXPECT_EQ(element(entry, "lockUserName"), "Alice Adams");
    // Locking a file that alice holds answers 409 with a LockFileResult naming the holder.
    CurlReply refused = lock(bob, "1");
    EXPECT_EQ(refused.status, 409);
    EXPECT_NE(refused.body.find("</LockFileResult>"), std::string::npos);
    EXPECT_EQ(element(refused.body, "Code"), "FileStatusError_locked");
    EXPECT_EQ(element(refused.body, "UserName"), "Alice Adams");
    EXPECT_EQ(element(refused.body, "UserId"), "alice");
    // While the lock holds, bob's upload answers with a LockFileResult body and his delete is
    // refused with 403.
    EXPECT_NE(bob.upload(storage(), "/SHAREFILE/Open/plan.doc", "v2").body.find("</LockFileResult>"), std::string::npos);
    EXPECT_EQ(bob.send("DELETE", storage() + "/SHAREFILE/Open/plan.doc", "").status, 403);
    EXPECT_EQ(lock(peer(), "0").status, 200);
    EXPECT_EQ(bob.upload(storage(), "/SHAREFILE/Open/plan.doc", "v2").status, 200);
}

TEST_F(OperationsTest, SearchAnswersTwentyThreeQuotedColumns)
{
    // The name holds a comma and quotes, so the search line must quote it and double its inner
    // quotes.
    ASSERT_EQ(peer().upload(storage(), "/FILE/Memo/report%2C%20%22final%22.txt", "r").status, 200);
    ASSERT_EQ(peer().upload(storage(), "/FILE/Photos/holiday.jpg", "h").status, 200);
    // filename=REPORT finds the file named "report…", so the match ignores case.
    CurlReply r = peer().get(storage() + "/SEARCH?filename=REPORT", {"x-zks-css-version: 4.0.0"});
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(std::count(r.body.begin(), r.body.end(), '\n'), 1) << r.body;
    EXPECT_EQ(r.body.rfind("\"0\",\"", 0), 0u);
    EXPECT_NE(r.body.find("\"report, \"\"final\"\".txt\""), std::string::npos);
    EXPECT_NE(r.body.find("\"/FILE/Memo/report, \"\"final\"\".txt\""), std::string::npos);
    // 23 fields are 22 separators outside quotes.
    int commas = 0;
    bool quoted = false;
    // Toggling on every quote also copes with doubled quotes: "" flips the state twice and leaves
    // it unchanged.
    for (char c : r.body) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            ++commas;
    }
    EXPECT_EQ(commas, 22);
    // A search under /Photos by author finds holiday.jpg; a search limited to /Memo for holiday
    // answers an empty body, not an error.
    EXPECT_EQ(peer().get(storage() + "/SEARCH/Photos?authname=alice").body.find("holiday.jpg") != std::string::npos, true);
    EXPECT_EQ(peer().get(storage() + "/SEARCH/Memo?filename=holiday").body, "");
}

TEST_F(OperationsTest, PublishedLinkDownloadsWithItsPasswordAndCount)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/share-me.txt", "public bytes").status, 200);
    // The reply gives a download key to append to the auth URL, and the password the link needs.
    CurlReply r = peer().send("POST", storage() + "/MAKEURL", "",
                              {"x-zks-makeurl-valid-day: 3", "x-zks-makeurl-download-limit: 1", "x-zks-makeurl-needpass: 1",
                               "x-zks-makeurl-folder:", "x-zks-makeurl-file: /FILE/share-me.txt"});
    ASSERT_EQ(r.status, 200) << r.body;
    std::string link = service_->authURL() + element(r.body, "download-key");
    std::string password = element(r.body, "download-password");
    EXPECT_FALSE(element(r.body, "valid-day").empty());
    // browser sends no account headers, like a visitor who only has the link.
    CurlPeer browser(work_.path().string());
    EXPECT_EQ(browser.get(link + "?password=wrong").status, 403);
    CurlReply got = browser.get(link + "?password=" + password);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "public bytes");
    // The download limit of 1 is used up by the one good download, so the next gets 410.
    EXPECT_EQ(browser.get(link + "?password=" + password).status, 410);
    // Once the policy caps links at 2 days, asking for 3 is refused with 400 and a message.
    ASSERT_TRUE(service_->policy("acme", "x-zks-file-web-publish-max-day", "2"));
    CurlReply tooLong = peer().send(
        "POST", storage() + "/MAKEURL", "",
        {"x-zks-makeurl-valid-day: 3", "x-zks-makeurl-download-limit: 1", "x-zks-makeurl-needpass: 1", "x-zks-makeurl-file: /FILE/share-me.txt"});
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_FALSE(element(tooLong.body, "Message").empty());
}

TEST_F(OperationsTest, PrintRegistrationsAreListedAndDeleted)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/print.pdf", "%PDF-1.4").status, 200);
    auto print = [&](const std::string& path) {
        return peer().send("POST", storage() + "/NETPRINT", "",
                           {"x-zks-app-type: file", "x-zks-netprint-file: " + path, "x-zks-netprint-password: 1234", "x-zks-netprint-keepday: 7"});
    };
    CurlReply ok = print("/FILE/print.pdf");
    EXPECT_EQ(ok.status, 200);
    // detail is a number: non-negative on success, and -3 for a file that does not exist.
    EXPECT_GE(std::stoll(element(ok.body, "detail")), 0);
    EXPECT_EQ(element(print("/FILE/none.pdf").body, "detail"), "-3");
    std::string list = peer().get(storage() + "/NETPRINT").body;
    EXPECT_NE(list.find("<fileName type=\"string\">print.pdf</fileName>"), std::string::npos);
    // 19 is the length of <Key type="string">, so key becomes the text from there up to the next
    // '<'.
    std::string key = list.substr(list.find("<Key type=\"string\">") + 19);
    key = key.substr(0, key.find('<'));
    EXPECT_EQ(peer().send("DELETE", storage() + "/NETPRINT/" + key, "").status, 200);
    EXPECT_EQ(peer().get(storage() + "/NETPRINT").body.find("<FileInfo>"), std::string::npos);
}

TEST_F(OperationsTest, PolicyHeadersRideOnSuccessfulReplies)
{
    // The policies are set from another process and must show on the very next successful reply;
    // the 404 below carries none of them.
    ASSERT_TRUE(service_->policy("acme", "x-zks-disableShare", "1"));
    ASSERT_TRUE(service_->policy("acme", "x-zks-file-web-publish-max-day", "30"));
    CurlReply ok = peer().get(storage() + "/FOLDER");
    EXPECT_EQ(ok.header("x-zks-disableShare"), "1");
    EXPECT_EQ(ok.header("x-zks-file-web-publish-max-day"), "30");
    EXPECT_EQ(ok.header("X-Zks-Storage"), "0/10737418240");
    CurlReply missing = peer().get(storage() + "/FOLDER/none");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.header("x-zks-disableShare"), "");
}

}  // namespace
}  // namespace tarnwick::test
