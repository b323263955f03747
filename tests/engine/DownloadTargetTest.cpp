// What a failed download leaves behind: nothing of its own, and every node
// that was at the name before it started.
#include "engine/DownloadTarget.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace fs = std::filesystem;

TEST(DownloadTarget, AFailedDownloadRemovesTheFileItMadeAndKeepsAnEarlierOne)
{
    TempDir dir;
    const auto fresh = dir / "fresh.bin";
    const auto earlier = dir / "earlier.bin";
    writeFile(earlier, "earlier copy");
    for (const auto& path : {fresh, earlier}) {
        DownloadTarget target;
        ASSERT_TRUE(target.create(path.string())) << path;
        ASSERT_TRUE(target.write("half of it"));
        target.removeCreated();
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(readFile(earlier), "earlier copy");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A name near the file system's limit leaves no room for the usual name of
// the copy beside it; the earlier file must still stay whole until the new
// one is complete.
TEST(DownloadTarget, AnEarlierFileOfALongNameStaysUntilTheCopyIsComplete)
{
    TempDir dir;
    const auto earlier = dir / (std::string(250, 'l') + ".bin");
    writeFile(earlier, "earlier copy");
    {
        DownloadTarget target;
        ASSERT_TRUE(target.create(earlier.string()));
        ASSERT_TRUE(target.write("half of it"));
        EXPECT_EQ(readFile(earlier), "earlier copy");
        target.removeCreated();
    }
    EXPECT_EQ(readFile(earlier), "earlier copy");
    DownloadTarget target;
    ASSERT_TRUE(target.create(earlier.string()));
    ASSERT_TRUE(target.write("new copy"));
    ASSERT_TRUE(target.close());
    EXPECT_EQ(readFile(earlier), "new copy");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A pipe (like a device such as /dev/null) is written into where it is; a
// failed download must not take it away from whoever made it.
TEST(DownloadTarget, AFailedDownloadIntoAPipeLeavesThePipe)
{
    TempDir dir;
    const auto pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A reader, so that opening the pipe for writing does not wait.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        DownloadTarget target;
        ASSERT_TRUE(target.create(pipe.string()));
        ASSERT_TRUE(target.write("bytes"));
        target.removeCreated();
    }
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// A link at the name is followed, as cp does: the file it names gets the
// bytes, written beside it and moved into its place; the link stays.
TEST(DownloadTarget, ALinkIsFollowedToTheFileItNames)
{
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    const auto real = dir / "elsewhere" / "real.txt";
    writeFile(real, "earlier copy");
    const auto link = dir / "link.txt";
    fs::create_symlink(real, link);
    {
        DownloadTarget target;
        ASSERT_TRUE(target.create(link.string()));
        EXPECT_FALSE(target.isStream());
        ASSERT_TRUE(target.writeAt(0, "new copy"));
        EXPECT_EQ(readFile(real), "earlier copy");
        ASSERT_TRUE(target.close());
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), "new copy");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()), 1);
}

// Standard output and a pipe take the bytes in order, once each: a
// download into them cannot write ranges at their places.
TEST(DownloadTarget, StandardOutputAndPipesAreStreams)
{
    TempDir dir;
    const auto pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const std::string& path : {pipe.string(), std::string(DownloadTarget::standardOutput)}) {
        DownloadTarget target;
        ASSERT_TRUE(target.create(path)) << path;
        EXPECT_TRUE(target.isStream()) << path;
        EXPECT_TRUE(target.close()) << path;
    }
    char buffer[16];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe));
    // Standard output is still open for whatever comes after.
    EXPECT_GE(::fcntl(1, F_GETFD), 0);
}
