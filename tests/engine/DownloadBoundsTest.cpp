// A download to a file writes what the listing said the entry holds, or
// fails: a server that sends more, less or something else leaves no file.
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "platform/RecordingAlertPresenter.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "support/StubServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using Reply = StubServer::Reply;

constexpr std::size_t range = 1048576;

Reply answer(int status, std::string body)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

std::string content(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + i / 4096) & 0xFF);
    return bytes;
}

// The first byte of "bytes=A-B".
std::size_t rangeStart(const StubServer::Request& request)
{
    const std::string asked = request.header("range").value_or("bytes=0-");
    return std::stoull(asked.substr(6));
}

// Honours ranges over `file`.
Reply piecesOf(const std::string& file, const StubServer::Request& request)
{
    const std::size_t from = rangeStart(request);
    return answer(206, from < file.size() ? file.substr(from, range) : std::string());
}

class DownloadBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = "http://127.0.0.1:" + std::to_string(stub.port());
        config->loginIP = "127.0.0.1";
        config->loginPort = stub.port();
        auto adaptor = std::make_shared<RestStorageServiceAdaptor>(config);
        service = std::make_shared<CloudService>(adaptor);
        AlertPresenter::install(std::make_shared<RecordingAlertPresenter>());
        stub.reply(answer(200, "<version>1</version>"));
        stub.reply(answer(200, "<A><QelID>q</QelID><VarID>v</VarID><KigyoID>k</KigyoID><UserKey>u</UserKey></A>"));
        auto connect = CommandFactory::makeConnectCommand();
        service->doCommand(1, connect);
        auto login = CommandFactory::makeLoginCommand("C,u,p,dc09X");
        service->doCommand(1, login);
        ASSERT_EQ(login->commandRes, 1);
    }
    void TearDown() override { AlertPresenter::install(nullptr); }

    // Downloads /FILE/f.bin, listed with `listedSize`, into a fresh file.
    int download(std::int64_t listedSize)
    {
        auto command = CommandFactory::makeGetCommand(target.string(), "/FILE/f.bin", std::make_shared<std::string>());
        command->applicationType = "file";
        command->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"totalSize", listedSize}});
        service->doCommand(1, command);
        return command->commandRes;
    }

    StubServer stub;
    std::shared_ptr<CloudService> service;
    TempDir dir;
    std::filesystem::path target = dir / "f.bin";
};

}  // namespace

TEST_F(DownloadBounds, WritesTheListedSizeOrNothing)
{
    struct Case {
        const char* name;
        std::int64_t listed;
        std::function<Reply(const StubServer::Request&)> server;
        bool written;
    } cases[] = {
        {"as listed", 3 * range - 7, [file = content(3 * range - 7)](const auto& r) { return piecesOf(file, r); }, true},
        {"empty as listed", 0, [](const auto&) { return answer(200, ""); }, true},
        // A ranged server that pretends an entry listed as empty never ends:
        // four full pieces, then it would stop.
        {"more than an empty entry", 0, [file = content(4 * range)](const auto& r) { return piecesOf(file, r); }, false},
        {"shorter than listed", 3 * range, [file = content(2 * range + range / 2)](const auto& r) { return piecesOf(file, r); }, false},
        // Two mebibytes whatever the range: longer than any piece asked for.
        {"range ignored", 3 * range, [file = content(2 * range)](const auto&) { return answer(206, file); }, false},
    };
    for (const auto& c : cases) {
        stub.setHandler(c.server);
        const int result = download(c.listed);
        EXPECT_EQ(result, c.written ? 1 : 2) << c.name;
        EXPECT_EQ(std::filesystem::exists(target), c.written) << c.name;
        if (c.written) {
            EXPECT_EQ(std::filesystem::file_size(target), static_cast<std::uintmax_t>(c.listed)) << c.name;
        }
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
    }
}

TEST_F(DownloadBounds, AnInMemoryDownloadStopsAtTheCeiling)
{
    // An entry listed as empty whose server answers every range in full,
    // far beyond what any reply held in memory may take.
    std::atomic<std::size_t> served = 0;
    const std::size_t pieces = 80;
    const std::string full(range, 'm');
    stub.setHandler([&](const StubServer::Request&) { return answer(206, ++served <= pieces ? full : std::string()); });
    auto command = CommandFactory::makeGetCommand("", "/FILE/f.bin", std::make_shared<std::string>());
    command->applicationType = "file";
    command->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"totalSize", std::int64_t{0}}});
    service->doCommand(1, command);
    EXPECT_EQ(command->commandRes, 2);
    EXPECT_TRUE(command->outputParameter->memoryData->empty());
    EXPECT_LT(served.load(), pieces);
}
