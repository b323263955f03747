// The executor's file transfers where a peer or a planted link could make a
// failure look like success.
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "platform/AlertPresenter.h"
#include "platform/RecordingAlertPresenter.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "support/StubServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using Reply = StubServer::Reply;

// Drives uploads and downloads against a stub server with scripted replies, in cases where a
// failure could pass for success: the closing request of an upload the server claims to hold
// whole, writing through a symbolic link, and a download that fails part-way. SetUp queues the two
// replies connect and login use, installs a recording alert presenter and a near-zero retry delay,
// and notes how many requests the stub has seen so newRequests returns only those made after
// login. Tests then queue replies with stub.reply or answer every request with setHandler;
// TearDown restores both retry delays and removes the presenter.
Reply reply(int status, std::string body = {}, StubServer::Headers headers = {})
{
    return Reply::of(status, std::move(body), std::move(headers));
}

class TransferIntegrity : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = "http://127.0.0.1:" + std::to_string(stub.port());
        config->loginIP = "127.0.0.1";
        config->loginPort = stub.port();
        service = std::make_shared<CloudService>(std::make_shared<RestStorageServiceAdaptor>(config));
        alerts = std::make_shared<RecordingAlertPresenter>();
        AlertPresenter::install(alerts);
        // Retry waits shrink to a thousandth of their unit so cases that go through retries stay
        // fast.
        RestStorageServiceAdaptor::setRetryDelayUnit(0.001);
        stub.reply(reply(200, "<version>1</version>"));
        stub.reply(reply(200, "<A><QelID>q</QelID><VarID>v</VarID><KigyoID>k</KigyoID><UserKey>u</UserKey></A>"));
        service->doCommand(1, CommandFactory::makeConnectCommand());
        auto login = CommandFactory::makeLoginCommand("C,u,p,dc09X");
        service->doCommand(1, login);
        ASSERT_EQ(login->commandRes, 1);
        baseline = stub.requests().size();
    }

    void TearDown() override
    {
        RestStorageServiceAdaptor::setRetryDelayUnit(1.0);
        RestStorageServiceAdaptor::resetUploadRetryDelay();
        AlertPresenter::install(nullptr);
    }

    std::vector<StubServer::Request> newRequests() const
    {
        auto all = stub.requests();
        return {all.begin() + static_cast<long>(baseline), all.end()};
    }

    CommandFactory::Command upload(const std::filesystem::path& file)
    {
        auto command = CommandFactory::makePutCommand(file.string(), "/FILE/up.bin", nullptr);
        command->applicationType = "file";
        command->postOrPut = 1;
        service->doCommand(1, command);
        return command;
    }

    StubServer stub;
    std::shared_ptr<CloudService> service;
    std::shared_ptr<RecordingAlertPresenter> alerts;
    size_t baseline = 0;
    TempDir dir;
};

}  // namespace

// The status query says every byte is there; only the closing request's
// answer tells whether the file was committed.
TEST_F(TransferIntegrity, TheClosingRequestDecidesAnUploadTheServerHoldsWhole)
{
    const std::string content = "every byte is here";
    writeFile(dir / "up.bin", content);
    const std::string size = std::to_string(content.size());
    struct Case {
        std::vector<Reply> puts;
        int result;
        size_t requests;
    } cases[] = {
        {{reply(200)}, 1, 2},
        {{reply(500)}, 19, 2},
        {{reply(409, "<Error><Code>ResourceChanged</Code></Error>")}, 14, 2},
        // The server lost what it claimed: the whole file goes again.
        {{reply(416, "", {{"X-Zks-Offset-In-Database", "0"}}), reply(200)}, 1, 3},
        // It keeps claiming every byte but never commits: no endless loop.
        {{reply(416, "", {{"X-Zks-Offset-In-Database", size}})}, 2, 2},
    };
    for (const auto& c : cases) {
        // The stub's log keeps earlier cases' requests, so each case counts only from here.
        const size_t before = stub.requests().size();
        size_t puts = 0;
        // Status GETs always report every byte present, so only the replies to the other requests
        // decide the case; puts steps through c.puts and repeats the last reply once they run out.
        // In the 416-then-200 case the first closing request gets 416 with offset 0, the whole
        // file goes again and gets 200, giving three requests.
        stub.setHandler([&](const StubServer::Request& request) {
            if (request.method == "GET")
                return reply(200, "<UploadStatus><offset>" + size + "</offset></UploadStatus>");
            return c.puts[std::min(puts++, c.puts.size() - 1)];
        });
        const auto command = upload(dir / "up.bin");
        EXPECT_EQ(command->commandRes, c.result) << c.puts.front().status;
        const auto all = stub.requests();
        EXPECT_EQ(all.size() - before, c.requests) << c.puts.front().status;
        // Only the case that sent the file again checks that its last request carried the whole
        // content.
        if (c.requests == 3) {
            EXPECT_EQ(all.back().body, content);
        }
    }
}

// A link at the path is followed to the file it names, as cp does, and
// stays a link; a link to nothing is not written through.
TEST_F(TransferIntegrity, ADownloadWritesThroughALinkOnlyToAFileThatIsThere)
{
    // Every request, whatever it asks, gets a 206 carrying the same bytes.
    stub.setHandler([](const StubServer::Request&) { return reply(206, "server bytes"); });
    writeFile(dir / "named", "earlier");
    std::filesystem::create_symlink(dir / "named", dir / "out.bin");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.bin");
    struct Case {
        const char* link;
        int result;
    } cases[] = {{"out.bin", 1}, {"dangling.bin", 2}};
    for (const auto& c : cases) {
        auto command = CommandFactory::makeGetCommand((dir / c.link).string(), "/FILE/a.bin", std::make_shared<std::string>());
        service->doCommand(1, command);
        EXPECT_EQ(command->commandRes, c.result) << c.link;
        // Whether the download succeeds or fails, the path stays a symbolic link.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / c.link)) << c.link;
    }
    // The existing target received the server's bytes, and the dangling link's target was never
    // created.
    EXPECT_EQ(readFile(dir / "named"), "server bytes");
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST_F(TransferIntegrity, AFailedDownloadLeavesNoTruncatedFile)
{
    const std::string first(1048576, 'a');
    stub.reply(reply(206, first));
    stub.reply(reply(409, "<Error><Code>ResourceChanged</Code></Error>"));
    auto command = CommandFactory::makeGetCommand((dir / "out.bin").string(), "/FILE/a.bin", std::make_shared<std::string>());
    // The first reply carries one MiB of a three MiB file, so a second request is needed and meets
    // the 409.
    command->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"totalSize", std::int64_t(3 * 1048576)}});
    service->doCommand(1, command);
    EXPECT_EQ(command->commandRes, 7);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
    // Exactly two requests after login show the 409 was not tried again.
    EXPECT_EQ(newRequests().size(), 2u);
}
