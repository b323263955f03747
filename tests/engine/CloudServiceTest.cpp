/*
 * Runs CloudService commands through a RestStorageServiceAdaptor against an in-process StubServer
 * on the loopback address, then checks result codes, service status and the exact requests sent.
 * The Executor fixture builds config, adaptor, service and a RecordingAlertPresenter in SetUp, and
 * TearDown uninstalls the presenter because it is installed globally. signIn queues the two
 * replies that connect and login consume, asserts status 3, and records a baseline, so newRequests
 * returns only what the test body caused. Replies are either queued one at a time or computed per
 * request by a handler, and doCommand fills commandRes, commandErr and the command's output
 * fields.
 */
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "local/Digest.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "protocol/TransferStopFlag.h"
#include "platform/RecordingAlertPresenter.h"
#include "platform/MainQueue.h"
#include "support/Process.h"
#include "support/StubServer.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using Reply = StubServer::Reply;

Reply reply(int status, std::string body = {}, StubServer::Headers headers = {})
{
    return Reply::of(status, std::move(body), std::move(headers));
}

// The byte at each position depends on the position and also shifts every 4096 bytes, so a range
// sent or stored at the wrong offset does not compare equal to the expected slice.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

// "bytes=A-B" -> the slice of `content`.
Reply rangeOf(const std::string& content, const StubServer::Request& request)
{
    // A request without a Range header is served from byte 0.
    const std::string range = request.header("range").value_or("bytes=0-");
    const auto dash = range.find('-');
    // The 6 skips the "bytes=" prefix.
    const size_t from = std::stoull(range.substr(6, dash - 6));
    // An end past the content is clamped to the last byte: "bytes=0-1048575" against 2 MiB of
    // content returns the first 1048576 bytes.
    const size_t to = std::min<size_t>(std::stoull(range.substr(dash + 1)), content.size() - 1);
    // A start past the end gives a 206 reply with an empty body.
    return reply(206, from < content.size() ? content.substr(from, to - from + 1) : std::string());
}

class Executor : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = "http://127.0.0.1:" + std::to_string(stub.port());
        config->loginIP = "127.0.0.1";
        config->loginPort = stub.port();
        adaptor = std::make_shared<RestStorageServiceAdaptor>(config);
        service = std::make_shared<CloudService>(adaptor);
        alerts = std::make_shared<RecordingAlertPresenter>();
        AlertPresenter::install(alerts);
    }
    void TearDown() override { AlertPresenter::install(nullptr); }

    // Connects and signs in through the stub, then forgets those requests.
    void signIn()
    {
        // The first queued reply answers connect, and the second carries the account fields that
        // login reads.
        stub.reply(reply(200, "<version>1</version>"));
        stub.reply(reply(200, "<A><QelID>q</QelID><VarID>v</VarID><KigyoID>k</KigyoID><UserKey>u</UserKey></A>"));
        auto connect = CommandFactory::makeConnectCommand();
        service->doCommand(1, connect);
        ASSERT_EQ(connect->commandRes, 1);
        auto login = CommandFactory::makeLoginCommand("C,u,p,dc09X");
        service->doCommand(1, login);
        ASSERT_EQ(login->commandRes, 1);
        // Status 3 is what a signed-in service reports. The baseline taken next excludes these two
        // requests from newRequests.
        ASSERT_EQ(service->status(), 3);
        baseline = stub.requests().size();
    }

    std::vector<StubServer::Request> newRequests() const
    {
        auto all = stub.requests();
        // The baseline converts to the iterator's signed difference type.
        return {all.begin() + static_cast<long>(baseline), all.end()};
    }

    // Runs the command on a worker, as the storage operations do.
    void runOnWorker(const CommandFactory::Command& command)
    {
        // The join follows at once, so the command runs on a thread other than the test's while
        // the test still waits for it to end.
        std::thread worker([&] { service->doCommand(1, command); });
        worker.join();
    }

    StubServer stub;
    std::shared_ptr<RestStorageServiceAdaptor> adaptor;
    std::shared_ptr<CloudService> service;
    std::shared_ptr<RecordingAlertPresenter> alerts;
    size_t baseline = 0;
};

}  // namespace

// Each factory call takes the next commandId. A new record starts with result 0, no error, cache
// use allowed, nothing uploaded, and an output fileInfo already in place.
TEST(CommandFactoryTest, RecordsStartEmptyAndCopiesShareTheirParameters)
{
    auto first = CommandFactory::makeLsCommand("/FOLDER/a");
    auto second = CommandFactory::makeConnectCommand();
    EXPECT_EQ(second->commandId, first->commandId + 1);
    EXPECT_EQ(first->commandType, 5);
    EXPECT_EQ(first->commandRes, 0);
    EXPECT_FALSE(first->commandErr);
    EXPECT_TRUE(first->isCanUseCache);
    EXPECT_EQ(first->uploadedSize, 0);
    EXPECT_EQ(first->inputParameter->pathName, "/FOLDER/a");
    ASSERT_TRUE(first->outputParameter->fileInfo);

    auto print = CommandFactory::makeNetPrintCommand("/FILE/a.pdf", "1234", "7");
    EXPECT_EQ(print->inputParameter->cmdOption->stringOr("password", ""), "1234");
    // The copy keeps the id and shares the option dictionary, so a change made through the copy
    // shows in the original.
    auto copy = print->copy();
    copy->inputParameter->cmdOption->set("day", std::string("9"));
    EXPECT_EQ(print->inputParameter->cmdOption->stringOr("day", ""), "9");
    EXPECT_EQ(copy->commandId, print->commandId);
}

TEST_F(Executor, CommandsBeforeLoginAreRefusedWithoutARequest)
{
    // Before connect, the status is 1, and ls, get, put and rm each return 0 without sending a
    // single request.
    for (auto command :
         {CommandFactory::makeLsCommand("/FOLDER"), CommandFactory::makeGetCommand("", "/FILE/a", std::make_shared<std::string>()),
          CommandFactory::makePutCommand("", "/FILE/a", std::make_shared<std::string>("x")), CommandFactory::makeRmCommand("", "/FILE/a")}) {
        service->doCommand(1, command);
        EXPECT_EQ(command->commandRes, 0);
    }
    EXPECT_EQ(service->status(), 1);
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(Executor, ConnectAndLoginAreNotRepeatedOnceDone)
{
    // Once signed in, a second connect and a login with other credentials both report 1 and send
    // nothing.
    signIn();
    auto connect = CommandFactory::makeConnectCommand();
    service->doCommand(1, connect);
    auto login = CommandFactory::makeLoginCommand("C,u,p,d");
    service->doCommand(1, login);
    EXPECT_EQ(connect->commandRes, 1);
    EXPECT_EQ(login->commandRes, 1);
    EXPECT_TRUE(newRequests().empty());

    auto logout = CommandFactory::makeLogoutCommand();
    service->doCommand(1, logout);
    EXPECT_EQ(logout->commandRes, 1);
    // Logout sets the status back to 1.
    EXPECT_EQ(service->status(), 1);
}

TEST_F(Executor, FailedConnectAndLoginSetTheirStates)
{
    // A reply without a version element fails connect with 13 and leaves status 102. Login then
    // returns 0.
    stub.reply(reply(200, "<nope/>"));
    auto connect = CommandFactory::makeConnectCommand();
    service->doCommand(1, connect);
    EXPECT_EQ(connect->commandRes, 13);
    EXPECT_EQ(service->status(), 102);
    auto login = CommandFactory::makeLoginCommand("C,u,p,d");
    service->doCommand(1, login);
    EXPECT_EQ(login->commandRes, 0);
}

TEST_F(Executor, DownloadToMemoryOfExactlyTwoRanges)
{
    signIn();
    const std::string content = pattern(2 * 1048576);
    stub.setHandler([&](const StubServer::Request& request) { return rangeOf(content, request); });
    auto command = CommandFactory::makeGetCommand("", "/FILE/big.bin", std::make_shared<std::string>());
    // With totalSize given, the 2 MiB is gathered into memoryData in exactly two requests.
    command->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"totalSize", std::int64_t(2 * 1048576)}});
    service->doCommand(1, command);
    EXPECT_EQ(command->commandRes, 1);
    EXPECT_EQ(*command->outputParameter->memoryData, content);
    EXPECT_EQ(newRequests().size(), 2u);
}

TEST_F(Executor, DownloadToFileIsByteExact)
{
    signIn();
    TempDir dir;
    const std::string content = pattern(2 * 1048576 + 12345);
    stub.setHandler([&](const StubServer::Request& request) { return rangeOf(content, request); });
    auto command = CommandFactory::makeGetCommand((dir / "out.bin").string(), "/FILE/big.bin", std::make_shared<std::string>());
    service->doCommand(1, command);
    EXPECT_EQ(command->commandRes, 1);
    EXPECT_EQ(readFile(dir / "out.bin"), content);
    // Without totalSize, 2 MiB plus 12345 bytes takes three requests, and progress ends at exactly
    // 1.
    EXPECT_EQ(newRequests().size(), 3u);
    EXPECT_FLOAT_EQ(command->progress.load(), 1.0f);
}

TEST_F(Executor, ADownloadThatCannotBeStoredFailsAndLeavesNoFile)
{
    signIn();
    TempDir dir;
    const std::string content = pattern(3 * 1048576);
    stub.setHandler([&](const StubServer::Request& request) { return rangeOf(content, request); });
    // A file-size limit stands in for a full disk: the second range cannot
    // be written completely.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1536 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto target = dir / "out.bin";
    auto command = CommandFactory::makeGetCommand(target.string(), "/FILE/big.bin", std::make_shared<std::string>());
    service->doCommand(1, command);
    // The limit and the handler are restored right after the command and before any assertion,
    // because a failed ASSERT would return early and leave them in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(command->commandRes, 2);
    EXPECT_FALSE(std::filesystem::exists(target));
    // The failure gives 2, the partial file is removed, and no third range is requested.
    EXPECT_EQ(newRequests().size(), 2u);
}

TEST_F(Executor, UploadResumesFromTheServersOffset)
{
    signIn();
    TempDir dir;
    const std::string content = pattern(2000000);
    writeFile(dir / "up.bin", content);
    const std::string digest = Digest::MD5DigestString(content);
    stub.setHandler([&](const StubServer::Request& request) {
        if (request.method == "GET")
            return reply(200, "<UploadStatus><offset>600000</offset></UploadStatus>");
        return reply(200);
    });
    auto command = CommandFactory::makePutCommand((dir / "up.bin").string(), "/FILE/up.bin", nullptr);
    command->applicationType = "file";
    command->postOrPut = 1;
    service->doCommand(1, command);
    EXPECT_EQ(command->commandRes, 1);
    EXPECT_EQ(command->uploadedSize, 2000000);
    const auto requests = newRequests();
    ASSERT_EQ(requests.size(), 3u);
    // The status query carries only md5, while each piece adds the total size.
    EXPECT_EQ(requests[0].target, "/FILE/up.bin?md5=" + digest);
    EXPECT_EQ(requests[1].target, "/FILE/up.bin?md5=" + digest + "&size=2000000");
    // The first piece starts at the held offset and is 1048576 bytes long: 600000 + 1048576 − 1 =
    // 1648575. The second piece covers the rest, up to byte 1999999.
    EXPECT_EQ(requests[1].header("x-zks-file-write-range"), "600000-1648575");
    EXPECT_EQ(requests[1].body, content.substr(600000, 1048576));
    EXPECT_EQ(requests[2].header("x-zks-file-write-range"), "1648576-1999999");
    EXPECT_EQ(requests[2].body, content.substr(1648576));
}

TEST_F(Executor, UploadFollowsAWrongOffsetReply)
{
    signIn();
    // Shortened so the wait before retrying the piece takes milliseconds, and set back to 1.0
    // after the command.
    RestStorageServiceAdaptor::setRetryDelayUnit(0.001);
    TempDir dir;
    const std::string content = pattern(1500000);
    writeFile(dir / "up.bin", content);
    int puts = 0;
    stub.setHandler([&](const StubServer::Request& request) {
        if (request.method == "GET")
            return reply(200, "<UploadStatus><offset>0</offset></UploadStatus>");
        if (++puts == 2)
            return reply(416, "", {{"X-Zks-Offset-In-Database", "1000000"}});
        return reply(200);
    });
    auto command = CommandFactory::makePutCommand((dir / "up.bin").string(), "/FILE/up.bin", nullptr);
    command->applicationType = "file";
    service->doCommand(1, command);
    RestStorageServiceAdaptor::setRetryDelayUnit(1.0);
    EXPECT_EQ(command->commandRes, 1);
    const auto requests = newRequests();
    ASSERT_EQ(requests.size(), 4u);
    // The requests are the status query, the first piece, the refused piece, and a retry that
    // restarts at the service's offset and sends the remaining 500000 bytes.
    EXPECT_EQ(requests[3].header("x-zks-file-write-range"), "1000000-1499999");
    EXPECT_EQ(requests[3].body, content.substr(1000000));
}

TEST_F(Executor, InMemoryUploadOfKind8GoesInOnePiece)
{
    signIn();
    stub.reply(reply(200));
    auto data = std::make_shared<std::string>(pattern(3 * 1048576));
    auto command = CommandFactory::makePutCommand("", "/FILE/mem.bin", data);
    command->applicationType = "file";
    // With userInfo 8, in-memory data goes as one request carrying all 3 MiB, with no status query
    // first.
    command->userInfo = 8;
    service->doCommand(1, command);
    EXPECT_EQ(command->commandRes, 1);
    const auto requests = newRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.size(), data->size());
}

TEST_F(Executor, StopDuringTheLastChunkStillFinishesButEarlierStops)
{
    signIn();
    TempDir dir;
    writeFile(dir / "up.bin", pattern(2 * 1048576));
    // The stop flag is set while the stub answers piece stopAt. When that is the second and last
    // piece, the upload still ends with 1 and 2 MiB counted. When it is the first piece, the
    // result is 4 with 1 MiB counted. Either way the flag is cleared afterwards.
    for (int stopAt : {2, 1}) {
        TransferStopFlag::clear();
        int puts = 0;
        stub.setHandler([&](const StubServer::Request& request) {
            if (request.method == "GET")
                return reply(200, "<UploadStatus><offset>0</offset></UploadStatus>");
            Reply r = reply(200);
            if (++puts == stopAt) {
                TransferStopFlag::set();
                r.stallBeforeHeaders = 1;
            }
            return r;
        });
        auto command = CommandFactory::makePutCommand((dir / "up.bin").string(), "/FILE/up.bin", nullptr);
        command->applicationType = "file";
        runOnWorker(command);
        EXPECT_EQ(command->commandRes, stopAt == 2 ? 1 : 4) << stopAt;
        EXPECT_EQ(command->uploadedSize, stopAt * 1048576) << stopAt;
        EXPECT_FALSE(TransferStopFlag::isSet());
    }
}

TEST_F(Executor, GoneWithoutAFallbackNameSendsNoSecondPut)
{
    signIn();
    // Every request is answered with 410.
    stub.setHandler([](const StubServer::Request&) { return reply(410); });
    auto command = CommandFactory::makePutCommand("", "/FILE/gone.txt", std::make_shared<std::string>("abc"));
    command->applicationType = "file";
    command->userInfo = 8;
    service->doCommand(1, command);
    // A 410 with no fallback name gives 22 and no second request.
    EXPECT_EQ(command->commandRes, 22);
    EXPECT_EQ(newRequests().size(), 1u);
}

TEST_F(Executor, GoneFallsBackToANewFileWhenTheNameIsGiven)
{
    signIn();
    stub.reply(reply(410));
    stub.reply(reply(200));
    auto command = CommandFactory::makePutCommand("", "/FILE/old.txt", std::make_shared<std::string>("abc"));
    command->applicationType = "file";
    // With userInfo 10 and for_post_remoteFileName set, a 410 is followed by a POST to the new
    // name. The timestamp option is not sent as a header, but the owner is.
    command->userInfo = 10;
    command->inputParameter->cmdOption = std::make_shared<Dictionary>(
        Dictionary{{"for_post_remoteFileName", std::string("/FILE/new.txt")}, {"timestamp", std::string("t")}, {"for_post_owner", std::string("o")}});
    service->doCommand(1, command);
    EXPECT_EQ(command->commandRes, 1);
    const auto requests = newRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_TRUE(requests[1].target.starts_with("/FILE/new.txt?md5="));
    EXPECT_FALSE(requests[1].header("x-zks-timestamp"));
    EXPECT_EQ(requests[1].header("x-zks-owner"), "o");
}

TEST_F(Executor, UnreadableLocalFileAndRefusedResumeCheck)
{
    signIn();
    auto missing = CommandFactory::makePutCommand("/nonexistent/file", "/FILE/x", nullptr);
    missing->applicationType = "file";
    service->doCommand(1, missing);
    // A local file that cannot be read gives 2 with an error record, before any request is made.
    EXPECT_EQ(missing->commandRes, 2);
    ASSERT_TRUE(missing->commandErr);
    EXPECT_TRUE(newRequests().empty());

    TempDir dir;
    writeFile(dir / "a", "abc");
    // A 401 with code PE005 on the resume check gives 16.
    stub.reply(reply(401, "<Error><Code>PE005</Code></Error>"));
    auto refused = CommandFactory::makePutCommand((dir / "a").string(), "/FILE/a", nullptr);
    refused->applicationType = "file";
    service->doCommand(1, refused);
    EXPECT_EQ(refused->commandRes, 16);
    // The alert is posted through the main queue, so it is recorded only after the queue is
    // drained.
    MainQueue::shared().drain();
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].message, "message_device_failed");
}

TEST_F(Executor, NoNetworkGives3WithoutContactingTheServer)
{
    // In the probe run, connect and ls go to port 9 and print their result and error code for the
    // parent to read.
    if (std::getenv("TARNWICK_EXECUTOR_PROBE")) {
        auto config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = "http://127.0.0.1:9";
        CloudService offline(std::make_shared<RestStorageServiceAdaptor>(config));
        for (auto command : {CommandFactory::makeConnectCommand(), CommandFactory::makeLsCommand("/FOLDER")}) {
            offline.doCommand(1, command);
            std::printf("probe result=%d detail=%d\n", command->commandRes.load(), command->commandErr ? command->commandErr->code : -1);
        }
        std::fflush(stdout);
        return;
    }
    char self[4096];
    // readlink does not end the buffer with a terminator, so only the returned length is used.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string probe = "TARNWICK_EXECUTOR_PROBE=1 " + std::string(self, static_cast<size_t>(n)) +
                              " --gtest_filter=Executor.NoNetworkGives3WithoutContactingTheServer";
    std::string out, refusal;
    // The test binary reruns itself under unshare with a new network namespace. It tries "-n"
    // first and then "-rn", whose user namespace allows the same without root. The first run that
    // prints a probe line is kept, and each refusal is noted for the skip message.
    for (const char* flags : {"-n", "-rn"}) {
        out.clear();
        const int status = runCommand(std::string("unshare ") + flags + " sh -c '" + probe + "'", &out);
        if (out.find("probe result=") != std::string::npos)
            break;
        refusal += std::string(flags) + ": status " + std::to_string(status) + " " + out;
        out.clear();
    }
    // If neither form could run the probe, the test is skipped and not failed.
    if (out.empty())
        GTEST_SKIP() << "no network namespace could be made here: " << refusal;
    // Both commands must fail with 3 and error code 1.
    EXPECT_NE(out.find("probe result=3 detail=1\nprobe result=3 detail=1"), std::string::npos) << out;
}
