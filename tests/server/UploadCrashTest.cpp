/*
 * Checks that after a SIGKILL mid-chunk, or a partial file cut short while the service was
 * stopped, the service reports a resume offset no larger than the bytes on disk. It also checks
 * that no half file is shown and that the full upload can then be done. Three whole 1 MiB chunks
 * go in through sendChunk before either event, and reportedOffset reads the state after restart.
 */
#include "ServiceFixture.h"
#include "SlowUpload.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace tarnwick::test {
namespace {

// 1 << 20 is 1,048,576 bytes.
const size_t kChunk = 1 << 20;

// An upload of 5 MiB whose first three chunks are in when the service dies.
class UploadCrashTest : public ServiceFixture {
protected:
    // Returns the first entry of the partial directory, or an empty path when there is none; the
    // test keeps at most one upload in progress.
    std::filesystem::path partialFile() const
    {
        for (const auto& f : std::filesystem::directory_iterator(service_->dataDir() / "partial"))
            return f.path();
        return {};
    }

    // Waits until the service holds part of the chunk at `offset`.
    bool receivedBeyond(size_t offset) const
    {
        // True once the partial file holds at least one byte past offset, polling for about 30
        // seconds.
        for (int i = 0; i < 1500; ++i) {
            auto file = partialFile();
            if (!file.empty() && std::filesystem::file_size(file) > offset)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The range end is inclusive: offset 0 sends "0-1048575". The md5 and total size in the URL
    // tie every chunk to the same upload.
    int sendChunk(const std::string& content, size_t offset)
    {
        std::string url = storage() + "/FILE/big.bin?md5=" + CurlPeer::md5(content) + "&size=" + std::to_string(content.size());
        return peer()
            .send("POST", url, content.substr(offset, kChunk),
                  {"x-zks-uptype: 2", "x-zks-file-write-range: " + std::to_string(offset) + "-" + std::to_string(offset + kChunk - 1)})
            .status;
    }

    // std::stoull throws if the reply has no numeric offset element.
    size_t reportedOffset(const std::string& content)
    {
        CurlReply r = peer().get(storage() + "/FILE/big.bin?md5=" + CurlPeer::md5(content));
        return std::stoull(element(r.body, "offset"));
    }
};

TEST_F(UploadCrashTest, AKilledServiceResumesAtAnOffsetItsBytesBackAndNeverShowsAHalfFile)
{
    // partialCutTo is used only when killMidChunk is false.
    struct Case {
        const char* name;
        bool killMidChunk;    // SIGKILL while the fourth chunk arrives
        size_t partialCutTo;  // 0: partial file left as the crash left it
        size_t expectedOffset;
    } cases[] = {
        {"killed while a chunk arrives", true, 0, 3 * kChunk},
        // As a power cut may leave it: offsets on disk, the tail of the
        // bytes not.
        {"partial file lost its tail", false, kChunk + kChunk / 2, kChunk + kChunk / 2},
    };
    unsigned seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = pattern(5 * kChunk, ++seed);
        // Sends the chunks at 0, 1 MiB and 2 MiB, leaving 3 MiB recorded.
        for (size_t at = 0; at < 3 * kChunk; at += kChunk)
            ASSERT_EQ(sendChunk(content, at), 200);
        if (c.killMidChunk) {
            SlowUpload late(service_->storagePort(), login("alice", "secret"));
            ASSERT_TRUE(late.beginChunk("POST", "/FILE/big.bin", content, 3 * kChunk, kChunk, kChunk / 2, {"x-zks-uptype: 2"}));
            // Waiting for bytes of the fourth chunk makes the kill land mid-chunk; those bytes
            // must not count, so the offset stays at 3 MiB.
            ASSERT_TRUE(receivedBeyond(3 * kChunk));
            ASSERT_TRUE(service_->crashAndRestart());
        } else {
            service_->stop();
            // Cuts the file to 1.5 MiB (1,572,864 bytes), below the 3 MiB on record, so the offset
            // must drop to what the bytes back.
            std::filesystem::resize_file(partialFile(), c.partialCutTo);
            ASSERT_TRUE(service_->restart());
        }
        EXPECT_EQ(peer().get(storage() + "/FILE/big.bin").status, 404);
        size_t offset = reportedOffset(content);
        EXPECT_EQ(offset, c.expectedOffset);
        EXPECT_LE(offset, std::filesystem::file_size(partialFile()));
        ASSERT_EQ(peer().upload(storage(), "/FILE/big.bin", content).status, 200);
        EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/big.bin")), CurlPeer::md5(content));
        // Deleting big.bin lets the next case start with no file and no upload.
        ASSERT_EQ(peer().send("DELETE", storage() + "/FILE/big.bin", "").status, 200);
    }
}

}  // namespace
}  // namespace tarnwick::test
