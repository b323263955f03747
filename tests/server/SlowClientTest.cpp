#include "ServiceFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarnwick::test {
namespace {

using SlowClientTest = ServiceFixture;

int connectTo(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True once the peer has closed the connection (what it said first goes to
// `said`); false when it is still open after the given wait.
bool closedByPeer(int fd, int waitMs, std::string* said = nullptr)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
        if (said)
            said->append(buf, static_cast<size_t>(n));
    }
}

// Opens connections that each send a start and then a piece of a few
// bytes (one, unless told otherwise) every half second, until stopped, plus
// some that send nothing at all.
class SlowClients {
public:
    SlowClients(int port, const std::string& start, int trickling, int silent, size_t piece = 1) : trickling_(trickling), piece_(piece)
    {
        for (int i = 0; i < trickling + silent; ++i) {
            int fd = connectTo(port);
            EXPECT_GE(fd, 0) << i;
            fds_.push_back(fd);
            if (i < trickling && fd >= 0)
                ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        }
        thread_ = std::thread([this] {
            for (int round = 0; round < 120 && !stop_; ++round) {
                const std::string piece(piece_, 'a');
                for (int i = 0; i < trickling_; ++i)
                    ::send(fds_[i], piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
    }
    ~SlowClients()
    {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            ::close(fd);
    }
    const std::vector<int>& fds() const { return fds_; }
    void sendPiecesOf(size_t bytes) { piece_ = bytes; }

private:
    int trickling_;
    std::atomic<size_t> piece_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// More connections than the service ever had threads, some silent, some
// trickling a request head that never ends. Others are still served, and
// the service closes every one of the slow connections. The bounds are far
// above the service's head time and only there so a broken service fails
// instead of hanging.
TEST_F(SlowClientTest, TricklingClientsNeitherHoldTheServiceNorStayConnected)
{
    {
        SlowClients slow(service_->storagePort(), "GET /Version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", 80, 10);
        CurlReply served = peer().run({"--max-time", "20", storage() + "/Version"});
        EXPECT_EQ(served.status, 200);
        EXPECT_NE(served.body.find("<version>"), std::string::npos);
        for (size_t i = 0; i < slow.fds().size(); ++i)
            EXPECT_TRUE(closedByPeer(slow.fds()[i], 30000)) << "connection " << i;
    }
    // The slow ones took nothing with them.
    EXPECT_EQ(peer().get(storage() + "/FOLDER").status, 200);
}

// A service of 16 threads a port, so tens of slow connections are more
// than it has threads.
class SlowBodyTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ReferenceService::Options options;
        options.extraArgs = {"--max-connections", "16"};
        setUpService(options);
    }
};

// Signed-in uploads and requests that fail sign-in, each with a whole head
// and then a large body a kilobyte a second, more of them than the service
// has threads. A well-behaved client is still served meanwhile, and the
// requests that failed sign-in get their answer without their body being
// waited for. Then the bodies slow to a byte now and then, and every
// connection is closed. The bounds are only there so a broken service
// fails instead of hanging.
TEST_F(SlowBodyTest, TricklingBodiesNeitherHoldTheServiceNorStayConnected)
{
    const std::string upload = "POST /FILE/slow.bin?md5=" + std::string(32, '0') +
                               "&size=100000000 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + login("bob", "hunter2") +
                               "\r\nX-Device-Id: dev-1\r\nx-zks-file-write-range: 0-99999999\r\n"
                               "Content-Length: 100000000\r\n\r\n";
    const std::string stranger =
        "PUT /FILE/slow.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: ZKS wrong\r\n"
        "X-Device-Id: dev-1\r\nContent-Length: 100000000\r\n\r\n";
    SlowClients uploaders(service_->storagePort(), upload, 24, 0, 1000);
    SlowClients strangers(service_->storagePort(), stranger, 16, 0, 1000);
    CurlReply served = peer().run({"--max-time", "20", storage() + "/FOLDER"});
    EXPECT_EQ(served.status, 200);
    for (size_t i = 0; i < strangers.fds().size(); ++i) {
        std::string said;
        EXPECT_TRUE(closedByPeer(strangers.fds()[i], 30000, &said)) << "stranger " << i;
        EXPECT_EQ(said.rfind("HTTP/1.1 401", 0), 0u) << "stranger " << i << ": " << said;
    }
    uploaders.sendPiecesOf(1);
    for (size_t i = 0; i < uploaders.fds().size(); ++i)
        EXPECT_TRUE(closedByPeer(uploaders.fds()[i], 30000)) << "uploader " << i;
    EXPECT_EQ(peer().get(storage() + "/FOLDER").status, 200);
}

class SlowSecureClientTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ReferenceService::Options options;
        options.https = true;
        setUpService(options);
    }
};

// The same over TLS, with clients that stop inside the handshake.
TEST_F(SlowSecureClientTest, TricklingHandshakesNeitherHoldTheServiceNorStayConnected)
{
    // The start of a TLS record that announces a ClientHello of 512 bytes.
    const std::string record = std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    SlowClients slow(service_->storagePort(), record, 20, 5);
    CurlReply served = peer().run({"--max-time", "20", storage() + "/Version"});
    EXPECT_EQ(served.status, 200);
    for (size_t i = 0; i < slow.fds().size(); ++i)
        EXPECT_TRUE(closedByPeer(slow.fds()[i], 30000)) << "connection " << i;
}

}  // namespace
}  // namespace tarnwick::test
