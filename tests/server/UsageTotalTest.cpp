/*
 * Checks the used-bytes figure each user's replies carry after every step of a scripted run of
 * uploads, copies, moves and deletes by alice and bob. It checks it again after a restart and a
 * crash, and recounts it once the usage table and triggers are dropped. Each Step holds the totals
 * expected once it is done, and expectTotals reads both users' figures through used.
 */
#include "ServiceFixture.h"

#include "server/Database.h"

#include <string>
#include <vector>

namespace tarnwick::test {
namespace {

// The bytes each reply reports for alice and for bob, after every kind of
// change of entries, a restart, and the start of a database that predates
// the kept totals.
class UsageTotalTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        bob_ = std::make_unique<CurlPeer>(peerFor("bob", "hunter2"));
    }

    // Keeps the part of the header before the first '/', or the whole header if it has none.
    static std::string used(CurlPeer& who, const std::string& base)
    {
        std::string storage = who.get(base + "/FOLDER").header("X-Zks-Storage");
        return storage.substr(0, storage.find('/'));
    }

    void expectTotals(long long alice, long long bob)
    {
        EXPECT_EQ(used(peer(), storage()), std::to_string(alice));
        EXPECT_EQ(used(*bob_, storage()), std::to_string(bob));
    }

    std::unique_ptr<CurlPeer> bob_;
};

// alice and bob hold the totals expected after the step, which every later step builds on.
struct Step {
    const char* what;
    bool asBob;
    const char* method;  // "UPLOAD" sends content of `size` bytes
    const char* path;
    std::vector<std::string> headers;
    size_t size;
    long long alice;
    long long bob;
};

TEST_F(UsageTotalTest, TotalsFollowEveryChangeAndSurviveARestart)
{
    // Totals are the sizes of entries each user owns. a.bin 300 plus in.bin 4000 gives 4300, and
    // copying a.bin then Box gives 4600 and 8600. bob's copy of a.bin makes 700 + 300 = 1000, and
    // replacing b.bin by that copy gives 600. Moving back.bin onto alice's 300-byte copy drops her
    // to 8300, and the deletes take 4000 and 300.
    const Step steps[] = {
        {"new file", false, "UPLOAD", "/FILE/a.bin", {}, 1000, 1000, 0},
        {"replaced, larger", false, "UPLOAD", "/FILE/a.bin", {"x-zks-uptype: 2"}, 2500, 2500, 0},
        {"replaced, smaller", false, "UPLOAD", "/FILE/a.bin", {"x-zks-uptype: 2"}, 300, 300, 0},
        {"folder", false, "POST", "/FOLDER/Box", {"x-zks-app-type: folder"}, 0, 300, 0},
        {"file in folder", false, "UPLOAD", "/FILE/Box/in.bin", {}, 4000, 4300, 0},
        {"copy of a file", false, "PUT", "/FOLDER/Memo", {"x-zks-copy-src: /FILE/a.bin"}, 0, 4600, 0},
        {"copy of a folder", false, "PUT", "/FOLDER/Photos", {"x-zks-copy-src: /FOLDER/Box"}, 0, 8600, 0},
        {"move into a share", false, "PUT", "/SHAREFILE/Open/a.bin", {"x-zks-move-src: %2FFILE%2Fa%2Ebin", "x-zks-uptype: 1"}, 0, 8600, 0},
        {"bob's file in the share", true, "UPLOAD", "/SHAREFILE/Open/b.bin", {}, 700, 8600, 700},
        {"bob copies alice's", true, "PUT", "/FOLDER/Memo", {"x-zks-copy-src: /SHAREFILE/Open/a.bin"}, 0, 8600, 1000},
        {"bob replaces his by copy", true, "PUT", "/SHAREFILE/Open/b.bin", {"x-zks-copy-src: /FILE/Memo/a.bin", "x-zks-uptype: 0"}, 0, 8600, 600},
        {"move out of the share", false, "PUT", "/FILE/back.bin", {"x-zks-move-src: %2FSHAREFILE%2FOpen%2Fa%2Ebin", "x-zks-uptype: 1"}, 0, 8600, 600},
        {"move replacing a file", false, "PUT", "/FILE/Memo/a.bin", {"x-zks-move-src: %2FFILE%2Fback%2Ebin", "x-zks-uptype: 0"}, 0, 8300, 600},
        {"delete a folder", false, "DELETE", "/FOLDER/Photos/Box", {}, 0, 4300, 600},
        {"delete a file", false, "DELETE", "/FILE/Memo/a.bin", {}, 0, 4000, 600},
    };
    unsigned seed = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        CurlPeer& who = s.asBob ? *bob_ : peer();
        // Each upload gets fresh content through the incremented seed.
        int status = std::string(s.method) == "UPLOAD" ? who.upload(storage(), s.path, pattern(s.size, ++seed), true, s.headers).status
                                                       : who.send(s.method, storage() + s.path, "", s.headers).status;
        ASSERT_EQ(status, 200);
        expectTotals(s.alice, s.bob);
    }
    ASSERT_TRUE(service_->restart());
    expectTotals(4000, 600);
    // The crash must keep the totals just as the clean restart does.
    ASSERT_TRUE(service_->crashAndRestart());
    expectTotals(4000, 600);
}

TEST_F(UsageTotalTest, ADatabaseWithoutTotalsIsCountedAtStart)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/a.bin", pattern(1234, 1)).status, 200);
    ASSERT_EQ(peer().upload(storage(), "/SHAREFILE/Open/s.bin", pattern(66, 2)).status, 200);
    ASSERT_EQ(bob_->upload(storage(), "/SHAREFILE/Open/t.bin", pattern(500, 3)).status, 200);
    service_->stop();
    {
        Database db;
        ASSERT_TRUE(db.open((service_->dataDir() / "tarnwick.db").string(), nullptr));
        // Drops the kept totals and the triggers that maintain them, as a database that predates
        // them would be.
        for (const char* sql : {"DROP TRIGGER usage_insert", "DROP TRIGGER usage_delete", "DROP TRIGGER usage_update", "DROP TABLE usage"})
            ASSERT_TRUE(db.exec(sql)) << sql;
    }
    ASSERT_TRUE(service_->restart());
    // The recount gives alice 1234 + 66 = 1300 and bob 500; the delete after it shows the recount
    // is kept up, giving 1234.
    expectTotals(1300, 500);
    ASSERT_EQ(peer().send("DELETE", storage() + "/SHAREFILE/Open/s.bin", "").status, 200);
    expectTotals(1234, 500);
}

}  // namespace
}  // namespace tarnwick::test
