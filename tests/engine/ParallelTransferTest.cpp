// Large transfers against the reference service: downloads with several
// ranges in flight are byte-exact with progress only forward and one failure
// deciding; passing failures of downloads and uploads are tried again and
// resumed, the others are not.
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "engine/RangedDownload.h"
#include "engine/TransferRetry.h"
#include "platform/MainQueue.h"
#include "protocol/CredentialString.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "protocol/TransferStopFlag.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

constexpr std::int64_t size = 6 * 1048576 + 12345;

std::string content()
{
    std::string bytes(static_cast<size_t>(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 65536) & 0xFF);
    return bytes;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A download record that keeps every fraction it is told.
class RecordingCommand : public CloudServiceCommand {
public:
    void setProgress(double fraction) override
    {
        std::lock_guard lock(mutex);
        seen.push_back(fraction);
        CloudServiceCommand::setProgress(fraction);
    }
    std::mutex mutex;
    std::vector<double> seen;
};

// The service as the executor uses it, keeping the ranges asked for; it can
// press stop once the first bytes of a range have been written.
class RecordingStorage : public RestStorageServiceAdaptor {
public:
    using RestStorageServiceAdaptor::RestStorageServiceAdaptor;
    int getRange(const std::string& path, const std::string& applicationType, std::uint64_t start, std::uint64_t length, const RangeSink& sink,
                 std::uint64_t& delivered, const Dictionary* option, std::optional<TimePoint> lastGetDate) override
    {
        {
            std::lock_guard lock(mutex);
            asked.emplace_back(start, length);
        }
        changed.notify_all();
        const RangeSink watched = [&](std::uint64_t offset, std::string_view piece) {
            if (stopWhenWriting)
                TransferStopFlag::set();
            return sink(offset, piece);
        };
        const int result = RestStorageServiceAdaptor::getRange(path, applicationType, start, length, watched, delivered, option, lastGetDate);
        if (result != 1) {
            {
                std::lock_guard lock(mutex);
                ++failed;
            }
            changed.notify_all();
        }
        return result;
    }
    // Waits (at most a minute) until `asks` ranges were asked for and `failures` failed.
    bool waitFor(size_t asks, int failures)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), [&] { return asked.size() >= asks && failed >= failures; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    int failed = 0;
    std::atomic<bool> stopWhenWriting{false};
};

class ParallelTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(rules, "");
        ASSERT_TRUE(service.running());
        service.addCompany("acme");
        service.addUser("acme", "alice", "pw");
        TransferRetry::setPauseUnit(0.01);
        TransferStopFlag::take();
        config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = service.storageURL();
        config->loginIP = "127.0.0.1";
        config->loginPort = service.authPort();
        config->transfers = 4;
        config->retries = 3;
        storage = std::make_shared<RecordingStorage>(config);
        executor = std::make_shared<CloudService>(storage);
        run(CommandFactory::makeConnectCommand());
        ASSERT_EQ(run(CommandFactory::makeLoginCommand(CredentialString::join({"acme", "alice", "pw", "dc09" + std::string(32, 'A')})))->commandRes,
                  1);
        writeFile(dir.path() / "source.bin", bytes);
        auto put = CommandFactory::makePutCommand((dir.path() / "source.bin").string(), "/FILE/big.bin", nullptr);
        put->applicationType = "file";
        put->postOrPut = 1;
        ASSERT_EQ(run(put)->commandRes, 1);
    }
    void TearDown() override
    {
        TransferRetry::setPauseUnit(1.0);
        TransferStopFlag::take();
    }

    CommandFactory::Command run(CommandFactory::Command command)
    {
        executor->doCommand(1, command);
        return command;
    }

    std::shared_ptr<RecordingCommand> download(const std::string& timestamp = "")
    {
        auto made = CommandFactory::makeGetCommand(target.string(), "/FILE/big.bin", std::make_shared<std::string>());
        auto command = std::make_shared<RecordingCommand>();
        command->commandType = made->commandType;
        command->inputParameter = made->inputParameter;
        command->outputParameter = made->outputParameter;
        command->applicationType = "file";
        Dictionary options{{"totalSize", size}};
        if (!timestamp.empty())
            options.set("timestamp", timestamp);
        command->inputParameter->cmdOption = std::make_shared<Dictionary>(options);
        executor->doCommand(1, command);
        MainQueue::shared().drain();
        return command;
    }

    // Uploads the source file again as /FILE/up.bin.
    CommandFactory::Command upload()
    {
        auto put = CommandFactory::makePutCommand((dir.path() / "source.bin").string(), "/FILE/up.bin", nullptr);
        put->applicationType = "file";
        put->postOrPut = 1;
        return run(put);
    }

    // The stored /FILE/up.bin, fetched in one piece.
    std::string stored()
    {
        writeFile(rules, "");
        auto get = CommandFactory::makeGetCommand((dir.path() / "back.bin").string(), "/FILE/up.bin", std::make_shared<std::string>());
        get->applicationType = "file";
        get->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"totalSize", size}});
        run(get);
        return get->commandRes == 1 ? readFile(dir.path() / "back.bin") : std::string();
    }

    TempDir dir;
    std::filesystem::path rules = dir.path() / "faults";
    ReferenceService service{{.https = false, .faultsFile = rules.string(), .extraArgs = {}}};
    std::shared_ptr<StorageServiceConfig> config;
    std::shared_ptr<RecordingStorage> storage;
    std::shared_ptr<CloudService> executor;
    std::filesystem::path target = dir.path() / "out.bin";
    const std::string bytes = content();
};

bool leftoversBeside(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".part-") != std::string::npos)
            return true;
    return false;
}

TEST_F(ParallelTransfer, IsByteExactAndItsProgressNeverGoesBack)
{
    auto command = download();
    ASSERT_EQ(command->commandRes, 1);
    EXPECT_TRUE(readFile(target) == bytes);
    ASSERT_FALSE(command->seen.empty());
    for (size_t i = 1; i < command->seen.size(); ++i)
        EXPECT_LE(command->seen[i - 1], command->seen[i]);
    EXPECT_DOUBLE_EQ(command->seen.back(), 1.0);
}

TEST_F(ParallelTransfer, AChangedFileFailsItAndLeavesTheEarlierCopyAlone)
{
    writeFile(target, "the earlier copy");
    auto command = download("1");
    EXPECT_EQ(command->commandRes, 7);
    EXPECT_EQ(readFile(target), "the earlier copy");
    EXPECT_FALSE(leftoversBeside(dir.path()));
}

TEST_F(ParallelTransfer, ReplacesAnEarlierCopyWhenComplete)
{
    writeFile(target, "the earlier copy");
    ASSERT_EQ(download()->commandRes, 1);
    EXPECT_TRUE(readFile(target) == bytes);
    EXPECT_FALSE(leftoversBeside(dir.path()));
}

TEST_F(ParallelTransfer, StopEndsItAndLeavesNoFile)
{
    TransferStopFlag::set();
    EXPECT_EQ(download()->commandRes, 4);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ParallelTransfer, DroppedConnectionsAndServerErrorsAreTriedAgain)
{
    writeFile(rules, "GET /FILE/big\\.bin drop-reply 300000 times=1\nGET /FILE/big\\.bin status 503 times=2\n");
    auto command = download();
    ASSERT_EQ(command->commandRes, 1);
    EXPECT_TRUE(readFile(target) == bytes);
}

// A service restart meets every range in flight at once: each of them has
// the whole schedule of tries, as an upload has, not a share of one.
TEST_F(ParallelTransfer, AnOutageMeetingEveryRangeAtOnceIsSurvived)
{
    const auto range = RangedDownload::rangeSize(size, config->maxDownloadSize, config->transfers);
    const auto ranges = (size + range - 1) / range;
    ASSERT_GT(ranges, static_cast<std::uint64_t>(config->retries));
    writeFile(rules, "GET /FILE/big\\.bin status 503 times=" + std::to_string(ranges) + "\n");
    auto command = download();
    ASSERT_EQ(command->commandRes, 1);
    EXPECT_TRUE(readFile(target) == bytes);
}

// The service dies while it holds every range and comes back within the
// schedule of tries, as a restart does: the download goes on, byte-exact.
TEST_F(ParallelTransfer, AServiceRestartWhileEveryRangeIsInFlightIsSurvived)
{
    TransferRetry::setPauseUnit(1.0);
    writeFile(rules, "GET /FILE/big\\.bin delay 60000\n");
    auto made = CommandFactory::makeGetCommand(target.string(), "/FILE/big.bin", std::make_shared<std::string>());
    made->applicationType = "file";
    made->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"totalSize", size}});
    auto running = std::async(std::launch::async, [&] { run(made); });
    const auto range = RangedDownload::rangeSize(size, config->maxDownloadSize, config->transfers);
    const auto ranges = (size + range - 1) / range;
    ASSERT_GT(ranges, static_cast<std::uint64_t>(config->retries));
    ASSERT_TRUE(storage->waitFor(ranges, 0));
    writeFile(rules, "");
    ASSERT_TRUE(service.crashAndRestart());
    running.get();
    MainQueue::shared().drain();
    ASSERT_EQ(made->commandRes, 1);
    EXPECT_TRUE(readFile(target) == bytes);
}

TEST_F(ParallelTransfer, ADroppedRangeGoesOnFromItsFirstUnwrittenByte)
{
    writeFile(rules, "GET /FILE/big\\.bin drop-reply 300000 times=1\n");
    auto command = download();
    ASSERT_EQ(command->commandRes, 1);
    EXPECT_TRUE(readFile(target) == bytes);
    // Every range is asked for once from its start, and the cut one once
    // more from where its bytes ended.
    const auto range = RangedDownload::rangeSize(size, config->maxDownloadSize, config->transfers);
    std::uint64_t fromStart = 0;
    std::uint64_t resumed = 0;
    for (const auto& [start, length] : storage->asked) {
        const bool atStart = start % range == 0;
        fromStart += atStart ? 1 : 0;
        if (!atStart) {
            ++resumed;
            EXPECT_EQ(start + length, std::min<std::uint64_t>(start / range * range + range, size));
        }
    }
    EXPECT_EQ(fromStart, (size + range - 1) / range);
    EXPECT_EQ(resumed, 1u);
}

TEST_F(ParallelTransfer, StopWhileARangeIsWrittenEndsItAndLeavesNoFile)
{
    storage->stopWhenWriting = true;
    EXPECT_EQ(download()->commandRes, 4);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(leftoversBeside(dir.path()));
}

// One range waits to try again after a server error while the service
// holds the others' replies: the stop ends all of them, the pause and the
// held exchanges alike, instead of the download waiting either out.
TEST_F(ParallelTransfer, StopEndsEveryRangeWhileOneWaitsToTryAgain)
{
    TransferRetry::setPauseUnit(30.0);
    writeFile(rules, "GET /FILE/big\\.bin status 503 times=1\nGET /FILE/big\\.bin stall\n");
    auto made = CommandFactory::makeGetCommand(target.string(), "/FILE/big.bin", std::make_shared<std::string>());
    made->applicationType = "file";
    made->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"totalSize", size}});
    auto running = std::async(std::launch::async, [&] { run(made); });
    const auto ranges = (size + RangedDownload::rangeSize(size, config->maxDownloadSize, config->transfers) - 1) /
                        RangedDownload::rangeSize(size, config->maxDownloadSize, config->transfers);
    ASSERT_GT(ranges, 2u);
    ASSERT_TRUE(storage->waitFor(ranges, 1));
    TransferStopFlag::set();
    // Far below both the pause (half a minute) and the held replies (two).
    EXPECT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    running.get();
    MainQueue::shared().drain();
    EXPECT_EQ(made->commandRes, 4);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(leftoversBeside(dir.path()));
    EXPECT_FALSE(TransferStopFlag::isSet()) << "a stop must not reach the next transfer";
}

TEST_F(ParallelTransfer, ARefusalIsNotTriedAgain)
{
    writeFile(rules, "GET /FILE/big\\.bin status 403 times=1\n");
    EXPECT_NE(download()->commandRes, 1);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ParallelTransfer, OneTransferKeepsTheOrderOfToday)
{
    config->transfers = 1;
    auto command = download();
    ASSERT_EQ(command->commandRes, 1);
    EXPECT_TRUE(readFile(target) == bytes);
}

TEST_F(ParallelTransfer, AnUploadResumesAfterDroppedConnectionsAndServerErrors)
{
    // After a broken chunk the upload asks the server where to go on
    // instead of trusting its own count.
    writeFile(rules, "POST /FILE/up\\.bin drop-request 300000 times=1\nPOST /FILE/up\\.bin status 503 times=2\n");
    auto command = upload();
    ASSERT_EQ(command->commandRes, 1);
    EXPECT_EQ(command->uploadedSize.load(), size);
    EXPECT_TRUE(stored() == bytes);
}

TEST_F(ParallelTransfer, ALockConflictOfAnUploadIsNotTriedAgain)
{
    writeFile(rules, "POST /FILE/up\\.bin status 409 <LockFileResult><Locked>1</Locked></LockFileResult> times=1\n");
    EXPECT_EQ(upload()->commandRes, 5);
}

TEST_F(ParallelTransfer, NoRetriesWhenSwitchedOff)
{
    config->retries = 0;
    writeFile(rules, "GET /FILE/big\\.bin status 503 times=1\n");
    EXPECT_EQ(download()->commandRes, 2);
}

// A stop pressed while the upload asks the server where to go on ends it as
// stopped, not as a failure, which would show an alert.
TEST_F(ParallelTransfer, AStopWhileAskingWhereToGoOnEndsTheUploadAsStopped)
{
    writeFile(dir.path() / "small.txt", std::string("a few bytes"));
    writeFile(rules, std::string("GET /FILE/small\\.txt\\?md5 delay 5000\n"));
    auto put = CommandFactory::makePutCommand((dir.path() / "small.txt").string(), "/FILE/small.txt", nullptr);
    put->applicationType = "file";
    put->postOrPut = 1;
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        TransferStopFlag::set();
    });
    run(put);
    stopper.join();
    EXPECT_EQ(put->commandRes, 4);
}

}  // namespace
