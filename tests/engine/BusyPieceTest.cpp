// The closing piece of an upload refused while the service still takes
// another copy of the same request: the file goes on once that copy is done,
// within the tries the settings give, and still fails when they run out.
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "engine/TransferRetry.h"
#include "platform/AlertPresenter.h"
#include "platform/RecordingAlertPresenter.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "support/StubServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using Reply = StubServer::Reply;

Reply statusReply(const std::string& offset)
{
    return Reply::of(200, "<UploadStatus><offset>" + offset + "</offset></UploadStatus>");
}

Reply busy(const std::string& offset)
{
    return Reply::of(416, "", {{"X-Zks-Offset-In-Database", offset}});
}

class BusyPiece : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = "http://127.0.0.1:" + std::to_string(stub.port());
        config->loginIP = "127.0.0.1";
        config->loginPort = stub.port();
        config->retries = 3;
        service = std::make_shared<CloudService>(std::make_shared<RestStorageServiceAdaptor>(config));
        AlertPresenter::install(std::make_shared<RecordingAlertPresenter>());
        RestStorageServiceAdaptor::setRetryDelayUnit(0.001);
        TransferRetry::setPauseUnit(0.001);
        stub.reply(Reply::of(200, "<version>1</version>"));
        stub.reply(Reply::of(200, "<A><QelID>q</QelID><VarID>v</VarID><KigyoID>k</KigyoID><UserKey>u</UserKey></A>"));
        service->doCommand(1, CommandFactory::makeConnectCommand());
        auto login = CommandFactory::makeLoginCommand("C,u,p,dc09X");
        service->doCommand(1, login);
        ASSERT_EQ(login->commandRes, 1);
    }

    void TearDown() override
    {
        RestStorageServiceAdaptor::setRetryDelayUnit(1.0);
        RestStorageServiceAdaptor::resetUploadRetryDelay();
        TransferRetry::setPauseUnit(1.0);
        AlertPresenter::install(nullptr);
    }

    // Uploads `content`; the methods of the requests it made, in order.
    std::string upload(const std::string& content, int& result)
    {
        const auto file = dir.path() / "up.bin";
        std::ofstream(file, std::ios::binary) << content;
        const size_t before = stub.requests().size();
        auto command = CommandFactory::makePutCommand(file.string(), "/FILE/up.bin", nullptr);
        command->applicationType = "file";
        command->postOrPut = 1;
        service->doCommand(1, command);
        result = command->commandRes;
        std::string methods;
        const auto all = stub.requests();
        for (size_t i = before; i < all.size(); ++i)
            methods += all[i].method.substr(0, 1);
        return methods;
    }

    StubServer stub;
    std::shared_ptr<StorageServiceConfig> config;
    std::shared_ptr<CloudService> service;
    TempDir dir;
};

TEST_F(BusyPiece, TheClosingPieceIsSentAgainOnceTheOtherCopyIsDone)
{
    const std::string body = "seventeen bytes!!";
    const std::string size = std::to_string(body.size());
    struct Case {
        const char* name;
        std::string content;
        int retries;
        std::vector<Reply> statuses;  // one a status query, the last repeated
        std::vector<Reply> posts;
        int result;
        std::string methods;
    } cases[] = {
        // The other copy committed the file meanwhile: the closing request
        // finds it whole.
        {"empty, other copy committed", "", 3, {statusReply("0")}, {busy("0"), Reply::of(200)}, 1, "GPGP"},
        // The service holds every byte of a file it has not committed yet.
        {"held whole, other copy committed", body, 3, {statusReply(size)}, {busy(size), Reply::of(200)}, 1, "GPGP"},
        // The other copy failed: the file goes again from where the service stands.
        {"held whole, other copy failed", body, 3, {statusReply(size), statusReply("0")}, {busy(size), Reply::of(200)}, 1, "GPGP"},
        // A service that never commits is asked no more than the tries allow.
        {"never committed", "", 2, {statusReply("0")}, {busy("0")}, 2, "GPGPGP"},
        {"no tries", "", 0, {statusReply("0")}, {busy("0")}, 2, "GP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config->retries = c.retries;
        size_t statuses = 0;
        size_t posts = 0;
        std::string lastBody = "none";
        stub.setHandler([&](const StubServer::Request& request) {
            if (request.method == "GET")
                return c.statuses[std::min(statuses++, c.statuses.size() - 1)];
            lastBody = request.body;
            return c.posts[std::min(posts++, c.posts.size() - 1)];
        });
        int result = 0;
        EXPECT_EQ(upload(c.content, result), c.methods);
        EXPECT_EQ(result, c.result);
        if (c.result == 1 && c.statuses.back().body.find(">0<") != std::string::npos) {
            EXPECT_EQ(lastBody, c.content) << "the whole file goes again";
        }
    }
}

}  // namespace
