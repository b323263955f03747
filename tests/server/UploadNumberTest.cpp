// Each upload has a number of its own that names its partial file and marks
// it busy while a chunk of it arrives; a number that came back would make a
// new upload pass for one that is still arriving, or share its file.
#include "ServiceFixture.h"
#include "SlowUpload.h"

#include "server/Database.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace tarnwick::test {
namespace {

const size_t kChunk = 1 << 20;

class UploadNumberTest : public ServiceFixture {
protected:
    std::set<std::string> partialNames() const
    {
        std::set<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(service_->dataDir() / "partial"))
            names.insert(f.path().filename().string());
        return names;
    }

    // Waits until an upload has begun a partial file.
    bool partialBegun() const
    {
        for (int i = 0; i < 1500; ++i) {
            if (!partialNames().empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // One chunk of content, the one at `offset`, as the client sends it.
    CurlReply sendChunk(const std::string& path, const std::string& content, size_t offset, size_t length)
    {
        std::vector<std::string> headers{"x-zks-uptype: 2"};
        if (length > 0)
            headers.push_back("x-zks-file-write-range: " + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
        return peer().send("POST", storage() + path + "?md5=" + CurlPeer::md5(content) + "&size=" + std::to_string(content.size()),
                           content.substr(offset, length), headers);
    }
};

// A move takes the record of an upload whose chunk is still arriving; the
// next upload must neither be refused as that one nor share its file.
TEST_F(UploadNumberTest, AnUploadMovedAwayMidChunkHoldsUpNoOtherFile)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/a.bin", "first version").status, 200);
    const std::string held = pattern(200'000, 3);
    SlowUpload slow(service_->storagePort(), login("alice", "secret"));
    ASSERT_TRUE(slow.begin("POST", "/FILE/a.bin", held, 1000, {"x-zks-uptype: 2"}));
    ASSERT_TRUE(partialBegun());
    ASSERT_EQ(peer().send("PUT", storage() + "/FOLDER/b.bin", "", {"x-zks-move-src: %2FFILE%2Fa%2Ebin", "x-zks-uptype: 1"}).status, 200);

    const std::string small = pattern(5000, 4);
    for (const auto& [path, content] : {std::pair<std::string, std::string>{"/FILE/c.bin", small}, {"/FILE/empty.bin", ""}}) {
        SCOPED_TRACE(path);
        CurlReply reply = sendChunk(path, content, 0, content.size());
        EXPECT_EQ(reply.status, 200) << reply.body;
    }
    slow.finish();
    EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/c.bin")), CurlPeer::md5(small));
    EXPECT_EQ(peer().get(storage() + "/FILE/empty.bin").status, 200);
}

// A database made before numbers were kept from coming back: its uploads
// resume where they stood, and a number once given is not given again.
TEST_F(UploadNumberTest, ADatabaseFromBeforeKeepsItsUploadsAndGivesNoNumberTwice)
{
    const std::string content = pattern(2 * kChunk, 5);
    ASSERT_EQ(sendChunk("/FILE/x.bin", content, 0, kChunk).status, 200);
    const std::set<std::string> first = partialNames();
    ASSERT_EQ(first.size(), 1u);
    service_->stop();
    {
        Database db;
        ASSERT_TRUE(db.open((service_->dataDir() / "tarnwick.db").string(), nullptr));
        for (const char* sql : {
                 "CREATE TABLE uploads_old(id INTEGER PRIMARY KEY, tree TEXT NOT NULL, path TEXT NOT NULL, "
                 "md5 TEXT NOT NULL, size INTEGER NOT NULL, offset INTEGER NOT NULL DEFAULT 0, "
                 "base_timestamp TEXT NOT NULL DEFAULT '', started INTEGER NOT NULL, UNIQUE(tree, path, md5, size))",
                 "INSERT INTO uploads_old SELECT id, tree, path, md5, size, offset, base_timestamp, started FROM uploads",
                 "DROP TABLE uploads",
                 "ALTER TABLE uploads_old RENAME TO uploads",
             })
            ASSERT_TRUE(db.exec(sql)) << sql << ": " << db.lastError();
        // Its partial files were named by the upload's number.
        const auto partial = service_->dataDir() / "partial";
        std::filesystem::rename(partial / *first.begin(), partial / db.value("SELECT id FROM uploads"));
    }
    ASSERT_TRUE(service_->restart());
    EXPECT_EQ(element(peer().get(storage() + "/FILE/x.bin?md5=" + CurlPeer::md5(content)).body, "offset"), std::to_string(kChunk));
    ASSERT_EQ(sendChunk("/FILE/x.bin", content, kChunk, kChunk).status, 200);
    EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/x.bin")), CurlPeer::md5(content));

    // The committed upload had the highest number.
    ASSERT_EQ(sendChunk("/FILE/y.bin", content, 0, kChunk).status, 200);
    const std::set<std::string> next = partialNames();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(*next.begin(), *first.begin());
}

}  // namespace
}  // namespace tarnwick::test
