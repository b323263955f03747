#include "ServiceFixture.h"

namespace tarnwick::test {
namespace {

// dave writes in Team beside alice and is no manager. In Team he made the
// folders cdir, cdir2, cdir3 and own; alice put a file in each of the first
// three: in cdir one anyone may edit but she locked, in cdir2 and cdir3
// one only she may change. In My Folder dave has cdir, cdir2 (each with a
// file) and a file loose.txt.
class ReplaceRulesTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        ASSERT_TRUE(service_->addUser("acme", "dave", "pw-dave", "Dave Dunn"));
        ASSERT_TRUE(service_->admin({"share-members", "acme", "Team", "--member", "dave"}));
        dave_ = std::make_unique<CurlPeer>(peerFor("dave", "pw-dave"));
        for (const char* folder : {"/SHAREFOLDER/Team/cdir", "/SHAREFOLDER/Team/cdir2", "/SHAREFOLDER/Team/cdir3", "/SHAREFOLDER/Team/own",
                                   "/FOLDER/cdir", "/FOLDER/cdir2"})
            ASSERT_EQ(dave_->send("POST", storage() + folder, "", {"x-zks-app-type: folder"}).status, 200) << folder;
        for (const char* file : {"/FILE/cdir/mine.txt", "/FILE/cdir2/mine.txt", "/FILE/loose.txt", "/SHAREFILE/Team/own/mine.txt"})
            ASSERT_EQ(dave_->upload(storage(), file, "dave's").status, 200) << file;
        ASSERT_EQ(peer().upload(storage(), "/SHAREFILE/Team/cdir/locked.txt", kHers, true, {"x-zks-editpermission: 1"}).status, 200);
        ASSERT_EQ(peer().send("PUT", storage() + "/LOCKSHAREFILE/Team/cdir/locked.txt", "", {"x-zks-lock-flg: 1"}).status, 200);
        for (const char* file : {"/SHAREFILE/Team/cdir2/hers.txt", "/SHAREFILE/Team/cdir3/hers.txt"})
            ASSERT_EQ(peer().upload(storage(), file, kHers, true, {"x-zks-editpermission: 0"}).status, 200) << file;
    }

    static constexpr const char* kHers = "alice's";
    std::unique_ptr<CurlPeer> dave_;
};

struct Attempt {
    const char* what;
    const char* method;
    const char* path;
    std::vector<std::string> headers;
};

// Whatever removes or carries alice's entries must be allowed to delete
// each of them: a replace by move or copy, a rename, a move out of the
// share into dave's own tree.
TEST_F(ReplaceRulesTest, ReplaceAndMoveFollowTheRulesOfDelete)
{
    const Attempt refused[] = {
        {"delete", "DELETE", "/SHAREFOLDER/Team/cdir", {}},
        {"move a folder over one holding a locked file",
         "PUT",
         "/SHAREFOLDER/Team/cdir",
         {"x-zks-folder-rename-src: %2FFOLDER%2Fcdir", "x-zks-uptype: 0"}},
        {"move a file over a folder holding a locked file",
         "PUT",
         "/SHAREFILE/Team/cdir",
         {"x-zks-move-src: %2FFILE%2Floose%2Etxt", "x-zks-uptype: 0"}},
        {"copy over a folder holding a locked file", "PUT", "/SHAREFOLDER/Team", {"x-zks-copy-src: /FOLDER/cdir", "x-zks-uptype: 0"}},
        {"copy over a folder holding another's file", "PUT", "/SHAREFOLDER/Team", {"x-zks-copy-src: /FOLDER/cdir2", "x-zks-uptype: 0"}},
        {"move out of the share", "PUT", "/FOLDER/stolen", {"x-zks-folder-rename-src: %2FSHAREFOLDER%2FTeam%2Fcdir3"}},
        {"rename inside the share", "PUT", "/SHAREFOLDER/Team/renamed", {"x-zks-folder-rename-src: %2FSHAREFOLDER%2FTeam%2Fcdir3"}},
        {"move a locked file's folder", "PUT", "/SHAREFOLDER/Team/own/cdir", {"x-zks-folder-rename-src: %2FSHAREFOLDER%2FTeam%2Fcdir"}},
    };
    for (const Attempt& a : refused) {
        CurlReply r = dave_->send(a.method, storage() + a.path, "", a.headers);
        EXPECT_EQ(r.status, 403) << a.what;
        EXPECT_EQ(element(r.body, "Code"), "PE010") << a.what;
    }
    for (const char* file : {"/SHAREFILE/Team/cdir/locked.txt", "/SHAREFILE/Team/cdir2/hers.txt", "/SHAREFILE/Team/cdir3/hers.txt"})
        EXPECT_EQ(peer().get(storage() + file).body, kHers) << file;
    EXPECT_EQ(dave_->get(storage() + "/FOLDER/stolen").status, 404);
    EXPECT_EQ(dave_->get(storage() + "/SHAREFOLDER/Team/renamed").status, 404);
}

// dave's own entries stay his to replace and move.
TEST_F(ReplaceRulesTest, OwnEntriesStillMoveAndReplace)
{
    EXPECT_EQ(dave_->send("PUT", storage() + "/SHAREFOLDER/Team/own", "", {"x-zks-folder-rename-src: %2FFOLDER%2Fcdir", "x-zks-uptype: 0"}).status,
              200);
    EXPECT_EQ(dave_->get(storage() + "/SHAREFILE/Team/own/mine.txt").body, "dave's");
    EXPECT_EQ(dave_->get(storage() + "/FILE/cdir/mine.txt").status, 404);
    EXPECT_EQ(dave_->send("PUT", storage() + "/FOLDER/back", "", {"x-zks-folder-rename-src: %2FSHAREFOLDER%2FTeam%2Fown"}).status, 200);
    EXPECT_EQ(dave_->get(storage() + "/FILE/back/mine.txt").body, "dave's");
    for (const char* uptype : {"x-zks-uptype: 1", "x-zks-uptype: 0"})
        EXPECT_EQ(dave_->send("PUT", storage() + "/SHAREFOLDER/Team", "", {"x-zks-copy-src: /FOLDER/back", uptype}).status, 200) << uptype;
    EXPECT_EQ(peer().get(storage() + "/SHAREFILE/Team/back/mine.txt").body, "dave's");
}

}  // namespace
}  // namespace tarnwick::test
