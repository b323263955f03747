// Upload offsets beyond what 32 bits hold, from the server's replies to the
// bytes read from the local file.
#include "AdaptorFixture.h"

#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Runs upload calls against the stub with the retry pause shrunk, and puts both the delay unit and
// the growing upload retry delay back afterwards, since both are static and outlive the test.
class ResumeOffset : public AdaptorFixture {
protected:
    void SetUp() override
    {
        AdaptorFixture::SetUp();
        // Scales every 416 retry pause down so replies that point to another offset do not hold
        // the test up.
        RestStorageServiceAdaptor::setRetryDelayUnit(0.0001);
    }
    void TearDown() override
    {
        RestStorageServiceAdaptor::setRetryDelayUnit(1.0);
        // A 416 grows the upload retry delay; resetting it keeps later tests on the starting
        // schedule.
        RestStorageServiceAdaptor::resetUploadRetryDelay();
        AdaptorFixture::TearDown();
    }
};

// 4 * GiB is 4294967296, one past the largest 32-bit unsigned value, so offsets at or above it
// show whether any step keeps only 32 bits.
constexpr std::int64_t GiB = 1024LL * 1024 * 1024;

}  // namespace

TEST_F(ResumeOffset, TheServersOffsetIsTakenWhole)
{
    // The values lie above 2^31 and at, above and below multiples of 2^32; 6 * GiB - 1 is the last
    // byte of the declared 6 GiB size.
    for (const std::int64_t given : {2 * GiB + 5, 4 * GiB, 4 * GiB + 7, 6 * GiB - 1}) {
        stub.reply(reply(416, "", {{"X-Zks-Offset-In-Database", std::to_string(given)}}));
        std::int64_t offset = 0;
        // A 416 reply makes put return 12 and set offset from the X-Zks-Offset-In-Database header.
        ASSERT_EQ(adaptor->put("/FILE/a", offset, 6 * GiB, "ff", "x", "file", 0, nullptr, nullptr), 12);
        EXPECT_EQ(offset, given);

        stub.reply(reply(200, "<UploadStatus><offset>" + std::to_string(given) + "</offset></UploadStatus>"));
        offset = 0;
        // getCurrentPutStatus reads the offset element of the reply body and returns 1.
        ASSERT_EQ(adaptor->getCurrentPutStatus("/FILE/a", 6 * GiB, "ff", "file", 1, offset), 1);
        EXPECT_EQ(offset, given);
    }
}

// A sparse file of a little over 4 GiB: the server stops the first chunk and
// points just below 4 GiB, so the rest goes in chunks across the boundary.
TEST_F(ResumeOffset, AnUploadResumesAcrossFourGibibytes)
{
    TempDir dir;
    const auto file = dir / "huge.bin";
    // size is 4296015972 and resumeAt is 4294443008, 512 KiB below 2^32.
    const std::int64_t size = 4 * GiB + 1048576 + 100;
    const std::int64_t resumeAt = 4 * GiB - 524288;
    const std::string tail = "the last bytes of a very large file";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate gives the file its full size without writing the zeros; pwrite then puts tail
        // at the very end, so the last request's body can be checked.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<std::int64_t>(tail.size())), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    int puts = 0;
    // Status queries always report offset 0; the first request of any other method gets a 416
    // pointing at resumeAt, and every later one gets 200.
    stub.setHandler([&](const StubServer::Request& request) {
        if (request.method == "GET")
            return reply(200, "<UploadStatus><offset>0</offset></UploadStatus>");
        if (++puts == 1)
            return reply(416, "", {{"X-Zks-Offset-In-Database", std::to_string(resumeAt)}});
        return reply(200);
    });
    auto service = std::make_shared<CloudService>(adaptor);
    stub.reply(reply(200, "<version>1</version>"));
    stub.reply(reply(200, "<A><QelID>q</QelID><VarID>v</VarID><KigyoID>k</KigyoID><UserKey>u</UserKey></A>"));
    service->doCommand(1, CommandFactory::makeConnectCommand());
    service->doCommand(1, CommandFactory::makeLoginCommand("C,u,p,dc09X"));
    auto command = CommandFactory::makePutCommand(file.string(), "/FILE/huge.bin", nullptr);
    command->applicationType = "file";
    command->postOrPut = 1;
    service->doCommand(1, command);

    EXPECT_EQ(command->commandRes, 1);
    EXPECT_EQ(command->uploadedSize, size);
    std::vector<StubServer::Request> sent;
    for (const auto& request : stub.requests())
        if (request.method == "POST")
            sent.push_back(request);
    // Three 1 MiB uploads: the first from 0 is turned back, the second runs from resumeAt to
    // 4295491583 across 2^32, and the third carries the last 524388 bytes up to size - 1 =
    // 4296015971.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].header("x-zks-file-write-range"), "0-1048575");
    EXPECT_EQ(sent[1].header("x-zks-file-write-range"), std::to_string(resumeAt) + "-" + std::to_string(resumeAt + 1048575));
    EXPECT_EQ(sent[2].header("x-zks-file-write-range"), std::to_string(resumeAt + 1048576) + "-" + std::to_string(size - 1));
    // The last request's target carries the full 64-bit size, not a truncated one.
    EXPECT_TRUE(sent[2].target.ends_with("&size=" + std::to_string(size)));
    EXPECT_TRUE(sent[2].body.ends_with(tail));
}
