/*
 * Checks that the storage service gets through injected faults, a crash mid-upload, a stop with an
 * idle client attached, and HTTPS with a self-signed certificate. RobustnessTest points the
 * service at a rules file in the work folder, and tests rewrite that file between requests to
 * switch dropped requests, cut replies, canned statuses and delays on and off. Chunked uploads put
 * the whole file's md5 and size in the query and each chunk's byte span in x-zks-file-write-range.
 * A GET with the same md5 reports the committed offset, which is how the tests see what survived a
 * fault.
 */
#include "ServiceFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tarnwick::test {
namespace {

class RobustnessTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        // The rules file sits in the per-test work folder. It is written empty before the service
        // starts, so no rule applies until a test writes one.
        faults_ = (work_.path() / "faults").string();
        writeFile(faults_, "");
        ReferenceService::Options options;
        options.faultsFile = faults_;
        // The request cap of 3,000,000 bytes admits the 1 MiB chunks used here but not the
        // 3,500,000-byte chunk of the 413 test.
        options.extraArgs = {"--max-request", "3000000"};
        setUpService(options);
    }
    std::string faults_;
};

TEST_F(RobustnessTest, UploadResumesAfterADroppedConnection)
{
    // 3,000,000 bytes split into 1 MiB chunks gives spans 0-1048575, 1048576-2097151 and
    // 2097152-2999999.
    std::string content = pattern(3'000'000, 7);
    // The second chunk's connection breaks after 300,000 of its bytes.
    writeFile(faults_,
              "POST ^/FILE/big\\.bin.*write drop-request 300000 times=1\n"
              "POST ^/FILE/big\\.bin drop-request 300000 times=0\n");
    // Every chunk reuses this URL, so the whole file's md5 and size tie the chunks to one upload.
    std::string url = storage() + "/FILE/big.bin?md5=" + CurlPeer::md5(content) + "&size=3000000";
    // The first chunk is 1 << 20 = 1,048,576 bytes and must succeed for the offset check below to
    // mean anything.
    ASSERT_EQ(peer().send("POST", url, content.substr(0, 1 << 20), {"x-zks-file-write-range: 0-1048575"}).status, 200);
    // The rules are replaced just before the second chunk, so only that request is cut.
    writeFile(faults_, "POST ^/FILE/big\\.bin drop-request 300000 times=1\n");
    CurlReply dropped = peer().send("POST", url, content.substr(1 << 20, 1 << 20), {"x-zks-file-write-range: 1048576-2097151"});
    EXPECT_NE(dropped.status, 200);
    // The offset is still 1048576, so the bytes of the broken chunk that did arrive were not
    // counted.
    EXPECT_EQ(element(peer().get(storage() + "/FILE/big.bin?md5=" + CurlPeer::md5(content)).body, "offset"), "1048576");
    EXPECT_EQ(peer().upload(storage(), "/FILE/big.bin", content).status, 200);
    EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/big.bin")), CurlPeer::md5(content));
}

TEST_F(RobustnessTest, DownloadResumesAfterACutReply)
{
    // At 1,500,000 bytes, the range 0-1048575 is a proper prefix, so a cut reply leaves bytes to
    // fetch afterwards.
    std::string content = pattern(1'500'000, 3);
    ASSERT_EQ(peer().upload(storage(), "/FILE/dl.bin", content).status, 200);
    writeFile(faults_, "GET ^/FILE/dl\\.bin drop-reply 100000 times=1\n");
    CurlReply cut = peer().get(storage() + "/FILE/dl.bin", {"range: bytes=0-1048575"});
    // Curl exits with an error because the reply ended before its announced length.
    EXPECT_NE(cut.exitCode, 0);
    EXPECT_LT(cut.body.size(), 1048576u);
    // The second request starts at the number of bytes actually received and ends at 1499999, the
    // last byte. Only if no byte was lost or repeated does the joined md5 match.
    std::string rest = peer().get(storage() + "/FILE/dl.bin", {"range: bytes=" + std::to_string(cut.body.size()) + "-1499999"}).body;
    EXPECT_EQ(CurlPeer::md5(cut.body + rest), CurlPeer::md5(content));
}

TEST_F(RobustnessTest, FaultRulesAnswerStatusesAndDelays)
{
    // One rule answers a canned 503 with an XML body. The other delays any method on /Version,
    // once.
    writeFile(faults_,
              "# the rules file is read at every request\n"
              "GET ^/FOLDER/Memo status 503 <Error><Code>Busy</Code></Error>\n"
              "* ^/Version delay 50 times=1\n");
    CurlReply busy = peer().get(storage() + "/FOLDER/Memo");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(element(busy.body, "Code"), "Busy");
    // The delay only slows the reply, so the status stays 200.
    EXPECT_EQ(peer().get(storage() + "/Version").status, 200);
    // Emptying the file lifts the 503 rule without restarting the service.
    writeFile(faults_, "");
    EXPECT_EQ(peer().get(storage() + "/FOLDER/Memo").status, 200);
}

TEST_F(RobustnessTest, OversizedChunkIsRefusedWith413)
{
    // 3,500,000 bytes is over the 3,000,000 cap set in SetUp, so the chunk is refused by size.
    std::string content = pattern(3'500'000);
    CurlReply r = peer().send("POST", storage() + "/FILE/huge.bin?md5=" + CurlPeer::md5(content) + "&size=3500000", content,
                              {"x-zks-file-write-range: 0-3499999"});
    EXPECT_EQ(r.status, 413);
}

TEST_F(RobustnessTest, ConcurrentClientsKeepTheirOwnFiles)
{
    const int clients = 6;
    std::vector<std::string> contents;
    for (int i = 0; i < clients; ++i)
        contents.push_back(pattern(1'200'000 + i * 1000, 100 + i));
    std::vector<int> statuses(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(
            [&, i] { statuses[i] = peer().upload(storage(), "/FILE/c" + std::to_string(i) + ".bin", contents[i], true, {}, 256 * 1024).status; });
    // All threads are joined before statuses is read.
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < clients; ++i) {
        EXPECT_EQ(statuses[i], 200) << i;
        EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/c" + std::to_string(i) + ".bin")), CurlPeer::md5(contents[i]));
    }
}

TEST_F(RobustnessTest, KillMidUploadKeepsCommittedDataAndTheOffset)
{
    // half.bin is 2,000,000 bytes, so its second chunk covers 1048576-1999999, which is 951,424
    // bytes.
    std::string done = pattern(500'000, 9), half = pattern(2'000'000, 10);
    ASSERT_EQ(peer().upload(storage(), "/FILE/done.bin", done).status, 200);
    std::string url = storage() + "/FILE/half.bin?md5=" + CurlPeer::md5(half) + "&size=2000000";
    ASSERT_EQ(peer().send("POST", url, half.substr(0, 1 << 20), {"x-zks-file-write-range: 0-1048575"}).status, 200);
    // The second chunk is held before its body is read; the crash comes then.
    writeFile(faults_, "POST ^/FILE/half\\.bin delay 3000\n");
    // The send blocks through the 3000 delay, so it runs on its own thread. Its result is ignored
    // because the crash cuts it.
    std::thread late([&] { peer().send("POST", url, half.substr(1 << 20), {"x-zks-file-write-range: 1048576-1999999"}); });
    // The 500 ms wait puts the crash inside the 3000 delay, while the second chunk is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(service_->crashAndRestart());
    // The thread is joined only after the restart, once its connection has been broken.
    late.join();
    // Rules are cleared so the checks after the restart are not delayed.
    writeFile(faults_, "");
    EXPECT_EQ(peer().download(storage(), "/FILE/done.bin"), done);
    // The committed first chunk and its offset survive the crash, and the held chunk adds nothing.
    EXPECT_EQ(element(peer().get(storage() + "/FILE/half.bin?md5=" + CurlPeer::md5(half)).body, "offset"), "1048576");
    EXPECT_EQ(peer().upload(storage(), "/FILE/half.bin", half).status, 200);
    EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/half.bin")), CurlPeer::md5(half));
}

TEST_F(RobustnessTest, StopsCleanlyWhileAClientKeepsAConnectionOpen)
{
    // A raw socket lets the test keep a connection open and idle, which a curl call would not.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(service_->storagePort()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string request = "GET /Version HTTP/1.1\r\nHost: x\r\nrange: 0-1048576\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char buf[512];
    // Only the first reply bytes are read. The connection is left open with any remaining reply
    // unread.
    ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
    // The compared length, 15, is exactly the size of "HTTP/1.1 200 OK".
    EXPECT_EQ(std::string(buf, 15), "HTTP/1.1 200 OK");
    // The connection stays open and idle while the service is told to stop.
    EXPECT_EQ(service_->stop(), 0);
    ::close(fd);
}

// Same as the default fixture, but with the service started over HTTPS.
class SecureServiceTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ReferenceService::Options options;
        options.https = true;
        setUpService(options);
    }
};

TEST_F(SecureServiceTest, EverythingWorksOverHttpsWithASelfSignedCertificate)
{
    EXPECT_EQ(storage().rfind("https://", 0), 0u);
    std::string content = pattern(1'100'000, 4);
    EXPECT_EQ(peer().upload(storage(), "/FILE/tls.bin", content).status, 200);
    EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/tls.bin")), CurlPeer::md5(content));
    EXPECT_EQ(peer().get(storage() + "/Version", {"range: 0-1048576"}).status, 200);
    // Unlike the fixture's peers, this peer is given no certificate file, so it has no reason to
    // trust the self-signed certificate and curl exits with an error.
    CurlPeer untrusting(work_.path().string());
    EXPECT_NE(untrusting.get(storage() + "/Version").exitCode, 0);
}

}  // namespace
}  // namespace tarnwick::test
