/*
 * Each test checks that a held-back upload is judged at its commit against what the target is by
 * then, not what it was when the upload began. The tests cover a racing new file, a file taken
 * over or locked, a removed folder, and a commit cut by a crash. A test starts a slow upload,
 * waits with receiving() until the partial directory holds bytes, and changes things through
 * another peer. It then finishes the slow upload and checks the reply, the stored content, and
 * that no partial or blob file is left behind.
 */
#include "ServiceFixture.h"
#include "SlowUpload.h"

#include "server/Database.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace tarnwick::test {
namespace {

// dave writes in Team beside alice and is no manager.
class UploadCommitTest : public ServiceFixture {
protected:
    // The base setup must run first so service_ exists; dave is then made a member of Team so two
    // writers can meet on one share.
    void SetUp() override
    {
        ServiceFixture::SetUp();
        ASSERT_TRUE(service_->addUser("acme", "dave", "pw-dave", "Dave Dunn"));
        ASSERT_TRUE(service_->admin({"share-members", "acme", "Team", "--member", "dave"}));
        dave_ = std::make_unique<CurlPeer>(peerFor("dave", "pw-dave"));
    }

    std::filesystem::path partialDir() const { return service_->dataDir() / "partial"; }

    // Counts every entry of dir, subdirectories included; directory_iterator throws if dir does
    // not exist.
    size_t filesIn(const std::filesystem::path& dir) const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir))
            ++n;
        return n;
    }

    // Waits until the service holds some of a held-back upload's bytes,
    // which it writes only once the upload passed its first checks.
    bool receiving() const
    {
        // Polls up to 1500 times at 20 ms, about 30 seconds, before giving up.
        for (int i = 0; i < 1500; ++i) {
            for (const auto& f : std::filesystem::directory_iterator(partialDir()))
                if (std::filesystem::file_size(f.path()) > 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::unique_ptr<SlowUpload> slow(const std::string& user, const std::string& password)
    {
        return std::make_unique<SlowUpload>(service_->storagePort(), login(user, password));
    }

    // Returns the whole X-Zks-Storage header, so a comparison of two readings fails on any change
    // in it.
    std::string usedBytes(CurlPeer& who) { return who.get(storage() + "/FOLDER").header("X-Zks-Storage"); }

    std::unique_ptr<CurlPeer> dave_;
};

// Cuts the listing from the entry's <Name> tag up to the next </Contents>, so element() on the
// slice reads that entry's fields only; an absent name gives an empty string.
std::string entryOf(const std::string& listing, const std::string& name)
{
    size_t at = listing.find("<Name>" + name + "</Name>");
    return at == std::string::npos ? "" : listing.substr(at, listing.find("</Contents>", at) - at);
}

// alice's upload has passed its first checks before dave creates the same file, so only the check
// made at commit can see the clash.
TEST_F(UploadCommitTest, OnlyTheFirstOfTwoRacingNewFilesCommits)
{
    std::string alices = pattern(300'000, 1), daves = pattern(300'000, 2);
    auto late = slow("alice", "secret");
    ASSERT_TRUE(late->begin("POST", "/SHAREFILE/Team/race.doc", alices, 100'000, {"x-zks-uptype: 1"}));
    ASSERT_TRUE(receiving());
    // Editable by others, so only "must not exist" stands in alice's way.
    ASSERT_EQ(dave_->upload(storage(), "/SHAREFILE/Team/race.doc", daves, true, {"x-zks-uptype: 1", "x-zks-editpermission: 1"}).status, 200);
    CurlReply second = late->finish();
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(element(second.body, "Code"), "FileExists");
    // The file keeps dave's bytes and dave as owner; alice's losing commit changed nothing.
    EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/SHAREFILE/Team/race.doc")), CurlPeer::md5(daves));
    EXPECT_EQ(element(entryOf(peer().get(storage() + "/SHAREFOLDER/Team").body, "race.doc"), "owner"), "dave");
    EXPECT_EQ(filesIn(partialDir()), 0u);
    // Asking by alice's md5 reports offset 0: her upload record went with its partial file,
    // leaving nothing to resume.
    EXPECT_EQ(element(peer().get(storage() + "/SHAREFILE/Team/race.doc?md5=" + CurlPeer::md5(alices)).body, "offset"), "0");
}

// dave starts replacing a file; before his bytes are in, alice makes the
// file hers (and locks it). His commit must see what the file is now.
TEST_F(UploadCommitTest, ASlowUploadMeetsTheFileAsItIsAtItsCommit)
{
    // lock says whether alice locks the file after taking it, permission is the edit permission
    // she gives it, and status and code are the refusal dave's commit must get.
    struct Case {
        const char* name;
        bool lock;
        const char* permission;
        int status;
        const char* code;
    } cases[] = {
        {"locked.doc", true, "1", 409, "FileStatusError_locked"},
        {"owned.doc", false, "0", 403, "PE010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string("/SHAREFILE/Team/") + c.name;
        std::string daves = pattern(300'000, 3), alices = pattern(1000, 4);
        auto late = slow("dave", "pw-dave");
        // dave's upload begins before the file exists, so at its first checks nothing stands in
        // its way.
        ASSERT_TRUE(late->begin("POST", path, daves, 100'000, {"x-zks-uptype: 2"}));
        ASSERT_TRUE(receiving());
        ASSERT_EQ(peer().upload(storage(), path, alices, true, {"x-zks-editpermission: " + std::string(c.permission)}).status, 200);
        if (c.lock) {
            ASSERT_EQ(peer().send("PUT", storage() + "/LOCKSHAREFILE/Team/" + c.name, "", {"x-zks-lock-flg: 1"}).status, 200);
        }
        CurlReply refused = late->finish();
        EXPECT_EQ(refused.status, c.status);
        EXPECT_EQ(element(refused.body, "Code"), c.code);
        // The refused commit leaves alice's content in place.
        EXPECT_EQ(CurlPeer::md5(peer().download(storage(), path)), CurlPeer::md5(alices));
        EXPECT_EQ(filesIn(partialDir()), 0u);
    }
}

TEST_F(UploadCommitTest, AnUploadIntoAFolderRemovedMeanwhileIsRefused)
{
    ASSERT_EQ(peer().send("POST", storage() + "/FOLDER/Gone", "", {"x-zks-app-type: folder"}).status, 200);
    // Saved so the test can show a refused upload adds nothing to alice's total.
    std::string before = usedBytes(peer());
    std::string content = pattern(300'000, 5);
    auto late = slow("alice", "secret");
    ASSERT_TRUE(late->begin("POST", "/FILE/Gone/f.bin", content, 100'000, {"x-zks-uptype: 2"}));
    ASSERT_TRUE(receiving());
    // The folder goes while the upload's bytes are still arriving.
    ASSERT_EQ(peer().send("DELETE", storage() + "/FOLDER/Gone", "").status, 200);
    EXPECT_EQ(late->finish().status, 404);
    EXPECT_EQ(peer().get(storage() + "/FILE/Gone/f.bin").status, 404);
    EXPECT_EQ(usedBytes(peer()), before);
    EXPECT_EQ(filesIn(partialDir()), 0u);
    // blobs is empty too, so the received bytes were not kept as stored content either.
    EXPECT_EQ(filesIn(service_->dataDir() / "blobs"), 0u);
}

// A crash between an upload's last bytes and its commit, as an older
// service recorded it: every byte counted, no entry made; and a blob
// written just before a commit that never happened.
TEST_F(UploadCommitTest, AnUploadWhoseCommitACrashCutIsDroppedAtStart)
{
    // Sends the first 100,000 bytes, then edits the stopped service's database to count all
    // 300,000 and fills the partial file. On restart both that upload and a stray blob must be
    // dropped.
    std::string content = pattern(300'000, 6);
    std::string url = storage() + "/FILE/cut.bin?md5=" + CurlPeer::md5(content) + "&size=300000";
    ASSERT_EQ(peer().send("POST", url, content.substr(0, 100'000), {"x-zks-file-write-range: 0-99999"}).status, 200);
    service_->stop();
    {
        Database db;
        ASSERT_TRUE(db.open((service_->dataDir() / "tarnwick.db").string(), nullptr));
        // Only one upload exists, so the uploads table has a single row naming its partial file.
        std::string name = db.value("SELECT partial FROM uploads");
        ASSERT_FALSE(name.empty());
        ASSERT_TRUE(db.exec("UPDATE uploads SET offset = size"));
        writeFile(partialDir() / name, content);
    }
    // A blob no entry refers to, as a write just before an unfinished commit would leave.
    writeFile(service_->dataDir() / "blobs" / "0123456789abcdef0123456789abcdef", content);
    ASSERT_TRUE(service_->restart());
    EXPECT_EQ(element(peer().get(storage() + "/FILE/cut.bin?md5=" + CurlPeer::md5(content)).body, "offset"), "0");
    EXPECT_EQ(peer().get(storage() + "/FILE/cut.bin").status, 404);
    EXPECT_EQ(filesIn(partialDir()), 0u);
    EXPECT_EQ(filesIn(service_->dataDir() / "blobs"), 0u);
    // After the cleanup a fresh full upload of the same name succeeds and reads back intact.
    ASSERT_EQ(peer().upload(storage(), "/FILE/cut.bin", content).status, 200);
    EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/cut.bin")), CurlPeer::md5(content));
}

}  // namespace
}  // namespace tarnwick::test
