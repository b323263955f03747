/*
 * Runs the service with its data folder on a 4 MiB tmpfs and fills that disk to a chosen number of
 * free bytes before each request. SetUp lets the fixture start the service, stops it, copies its
 * data aside, mounts the tmpfs over the folder, copies the data back and restarts it. fillAllBut
 * preallocates one filler file so the service meets exactly the room asked for, and unfill gives
 * that room back before the results are checked. filesIn counts the entries in the partial and
 * blobs folders, to show that no leftover holds space.
 */
#include "ServiceFixture.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

namespace tarnwick::test {
namespace {

// The service's data folder on a small tmpfs of its own, so the disk can be
// filled to the byte. Mounting needs root; without it the test says so and
// is skipped.
class FullDiskTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        data_ = service_->dataDir();
        service_->stop();
        std::filesystem::path saved = work_.path() / "saved";
        // Needed because the mount hides the folder's existing files; without the copy the
        // restarted service would find an empty data folder.
        std::filesystem::copy(data_, saved, std::filesystem::copy_options::recursive);
        std::string output;
        // On a failed mount the test is skipped with mount's output, and mounted_ stays false so
        // TearDown leaves the folder alone.
        if (runCommand("mount -t tmpfs -o size=4m tarnwick-test " + ReferenceService::shellQuote(data_.string()), &output) != 0)
            GTEST_SKIP() << "Mounting a small tmpfs is not permitted here (it needs root): " << output;
        mounted_ = true;
        std::filesystem::copy(saved, data_, std::filesystem::copy_options::recursive);
        ASSERT_TRUE(service_->restart());
    }

    void TearDown() override
    {
        service_->stop();
        // The lazy unmount runs only after the service has been stopped.
        if (mounted_)
            runCommand("umount -l " + ReferenceService::shellQuote(data_.string()));
    }

    int64_t freeBytes() const
    {
        struct statvfs fs {};
        if (::statvfs(data_.c_str(), &fs) != 0)
            return 0;
        // f_bavail counts blocks free to unprivileged users, in units of f_frsize. A failed
        // statvfs reads as 0 free, so fillAllBut then takes nothing.
        return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
    }

    // Takes all free space but `leave` bytes.
    void fillAllBut(int64_t leave)
    {
        unfill();
        // Unfilling first means the old filler is not counted. If less than leave is free, nothing
        // is taken and the disk simply has less room than asked.
        int64_t take = freeBytes() - leave;
        if (take <= 0)
            return;
        int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // posix_fallocate reserves real blocks, unlike a sparse write, so the space is gone as the
        // service sees it.
        EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(take)), 0);
        ::close(fd);
    }

    void unfill() { std::filesystem::remove(filler()); }
    std::filesystem::path filler() const { return data_ / "filler"; }

    size_t filesIn(const std::string& sub) const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(data_ / sub))
            ++n;
        return n;
    }

    std::filesystem::path data_;
    bool mounted_ = false;
};

// Whatever room the disk has left, replacing a file either succeeds whole
// or fails with 507 and leaves the old version, and no partial upload or
// unused blob keeps the space.
TEST_F(FullDiskTest, AReplaceEitherCommitsOrLeavesTheOldVersionWhole)
{
    std::string current = pattern(200'000, 1);
    ASSERT_EQ(peer().upload(storage(), "/FILE/big.bin", current).status, 200);
    bool refused = false, replaced = false;
    const int64_t page = 4096;
    // spare runs 0, 4096, … up to 98304 bytes beyond the new 200000. Some steps must refuse with
    // 507 and some must succeed, as the two flags checked at the end demand.
    for (int64_t spare = 0; spare <= 24 * page; spare += page) {
        SCOPED_TRACE("spare bytes beyond the new content: " + std::to_string(spare));
        std::string next = pattern(200'000, static_cast<unsigned>(10 + spare / page));
        fillAllBut(static_cast<int64_t>(next.size()) + spare);
        CurlReply r = peer().upload(storage(), "/FILE/big.bin", next, false);
        // Room is given back before the checks so that the download and the status query are not
        // refused for lack of space themselves.
        unfill();
        ASSERT_TRUE(r.status == 200 || r.status == 507) << r.status << " " << r.body;
        if (r.status == 200)
            current = next;
        (r.status == 200 ? replaced : refused) = true;
        EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/big.bin")), CurlPeer::md5(current));
        if (r.status == 507) {
            // After a refusal, a status query for the new md5 must report offset 0: nothing of the
            // refused upload is kept to resume from.
            EXPECT_EQ(element(peer().get(storage() + "/FILE/big.bin?md5=" + CurlPeer::md5(next)).body, "offset"), "0");
        }
        EXPECT_EQ(filesIn("partial"), 0u);
        // One blob means only the surviving version holds space, never the old and the new
        // together.
        EXPECT_EQ(filesIn("blobs"), 1u);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(replaced);
    // Checks the surviving version again after the service has restarted over the same data
    // folder.
    ASSERT_TRUE(service_->restart());
    EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/big.bin")), CurlPeer::md5(current));
}

// A delete, and a replace by copy, that the disk has no room to record
// leave the file and its bytes as they were.
TEST_F(FullDiskTest, DeletesAndCopiesThatCannotBeRecordedKeepTheFile)
{
    std::string source = pattern(100'000, 2);
    ASSERT_EQ(peer().upload(storage(), "/FILE/Memo/b.bin", source).status, 200);
    bool refused = false, done = false;
    const int64_t page = 4096;
    // other is uploaded before the disk is filled, so only the copy and the delete meet the
    // shortage.
    for (int64_t spare = 0; spare <= 12 * page; spare += page) {
        SCOPED_TRACE("spare bytes: " + std::to_string(spare));
        std::string other = pattern(100'000, static_cast<unsigned>(20 + spare / page));
        ASSERT_EQ(peer().upload(storage(), "/FILE/b.bin", other).status, 200);
        fillAllBut(spare);
        // A copy into /FOLDER with source Memo/b.bin and uptype 0 replaces /FILE/b.bin with the
        // source's bytes, as the check on afterCopy expects.
        CurlReply copied = peer().send("PUT", storage() + "/FOLDER", "", {"x-zks-copy-src: /FILE/Memo/b.bin", "x-zks-uptype: 0"});
        CurlReply afterCopy = peer().get(storage() + "/FILE/b.bin");
        CurlReply removed = peer().send("DELETE", storage() + "/FILE/b.bin", "");
        unfill();
        for (int status : {copied.status, removed.status}) {
            EXPECT_TRUE(status == 200 || status == 507) << status;
            (status == 200 ? done : refused) = true;
        }
        EXPECT_EQ(afterCopy.status, 200);
        // The copy's status decides the bytes b.bin must now hold: source after a 200, other after
        // a 507.
        EXPECT_EQ(CurlPeer::md5(afterCopy.body), CurlPeer::md5(copied.status == 200 ? source : other));
        CurlReply now = peer().get(storage() + "/FILE/b.bin");
        if (removed.status == 200) {
            EXPECT_EQ(now.status, 404);
        } else {
            EXPECT_EQ(now.status, 200);
            EXPECT_EQ(CurlPeer::md5(now.body), CurlPeer::md5(copied.status == 200 ? source : other));
        }
        EXPECT_EQ(filesIn("blobs"), now.status == 200 ? 2u : 1u);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tarnwick::test
