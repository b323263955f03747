/*
 * Drives UploadDigests directly with the pwrite calls made to a temporary file. finish must give
 * the file's md5 when the writes covered the file in order from offset 0, restarts at 0 included,
 * and nothing on a gap, an overlap, a start past 0, a short file or a forgotten upload. Each id's
 * digest can be taken at most once.
 */
#include "CurlPeer.h"

#include "server/UploadDigests.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace tarnwick::test {
namespace {

// One pwrite of length bytes of fill at offset.
struct Write {
    int64_t offset;
    int64_t length;
    char fill;
};

struct DigestCase {
    const char* name;
    std::vector<Write> writes;
    bool forget;
    int64_t size;
    // Empty when the commit must read the file itself.
    const char* expected;
};

// The file as the writes leave it, for the digest a commit would compute.
std::string contentOf(const std::vector<Write>& writes, int64_t size)
{
    // Grows the string with zero bytes before each overwrite. For "started over", the final resize
    // cuts 500,010 bytes to 400,005, dropping the stale tail.
    std::string file;
    for (const auto& w : writes) {
        if (static_cast<int64_t>(file.size()) < w.offset + w.length)
            file.resize(static_cast<size_t>(w.offset + w.length));
        file.replace(static_cast<size_t>(w.offset), static_cast<size_t>(w.length), static_cast<size_t>(w.length), w.fill);
    }
    file.resize(static_cast<size_t>(size));
    return file;
}

TEST(UploadDigestsTest, VouchesOnlyForBytesWrittenInOrderFromTheStart)
{
    const DigestCase cases[] = {
        {"in order, in pieces", {{0, 700'000, 'a'}, {700'000, 1'500'000, 'b'}, {2'200'000, 3, 'c'}}, false, 2'200'003, "file"},
        {"started over", {{0, 500'000, 'a'}, {500'000, 10, 'b'}, {0, 400'000, 'c'}, {400'000, 5, 'd'}}, false, 400'005, "file"},
        {"a gap", {{0, 100, 'a'}, {200, 100, 'b'}}, false, 300, ""},
        {"a piece again", {{0, 100, 'a'}, {50, 100, 'b'}}, false, 150, ""},
        {"resumed after a restart", {{100, 100, 'a'}}, false, 200, ""},
        {"short of the size", {{0, 100, 'a'}}, false, 200, ""},
        {"forgotten", {{0, 100, 'a'}, {100, 100, 'b'}}, true, 200, ""},
    };
    UploadDigests digests;
    // Named by process id so concurrent runs do not share files.
    const auto dir = std::filesystem::temp_directory_path() / ("digests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int number = 0;
    for (const auto& c : cases) {
        const std::string id = std::to_string(++number);
        const std::string path = (dir / id).string();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        for (const auto& w : c.writes) {
            std::string bytes(static_cast<size_t>(w.length), w.fill);
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), w.offset), w.length);
            // Each write is reported after it reaches the file, as an upload would.
            digests.written(id, path, w.offset, w.length);
        }
        ::close(fd);
        if (c.forget)
            digests.forget(id);
        auto digest = digests.finish(id, c.size);
        // Any non-empty expected text means a digest is expected; its wording is not compared.
        if (*c.expected) {
            ASSERT_TRUE(digest) << c.name;
            EXPECT_EQ(*digest, CurlPeer::md5(contentOf(c.writes, c.size))) << c.name;
        } else {
            EXPECT_FALSE(digest) << c.name;
        }
        // Taken once: a second commit of the same number reads the file.
        EXPECT_FALSE(digests.finish(id, c.size)) << c.name;
    }
    // Removes the temporary files of every case.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick::test
