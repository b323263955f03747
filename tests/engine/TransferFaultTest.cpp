// Transfers of a multi-range file while the reference service drops
// connections and answers 503 at spread points chosen by its fault rules:
// they finish by themselves, byte-exact, with one stored file; refusals the
// user must see are never tried again.
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "engine/TransferRetry.h"
#include "platform/MainQueue.h"
#include "protocol/CredentialString.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "protocol/TransferStopFlag.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Checks that a multi-range file gets through injected connection drops and 503 answers in both
// directions, and that refusals end a transfer. Each test writes fault rules into the file the
// reference service reads, runs a put or get through a logged-in CloudService, and clears the
// rules before any check that must meet no faults. SetUp fills the source bytes, starts with no
// rules, shortens the pause between tries and clears any stop left over; TearDown puts the pause
// back to 1.0 and clears the stop again. The size is five MiB plus 4321 bytes.
constexpr std::int64_t size = 5 * 1048576 + 4321;

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Counts the direct entries of a folder, files and subfolders alike, without descending, so the
// blobs and partial folders of the service can be checked for exactly one stored file and nothing
// left half-written.
size_t filesIn(const std::filesystem::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

class TransferFault : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(rules, "");
        // Mixes position and 4099-byte block number into each byte, so a byte written at the wrong
        // offset shows as a mismatch; for example i = 4099 gives (536969 + 1) & 0xFF = 138. The
        // loop writes in place, relying on bytes already being size long.
        for (std::int64_t i = 0; i < size; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
        writeFile(source, bytes);
        ASSERT_TRUE(service.running());
        service.addCompany("acme");
        service.addUser("acme", "alice", "pw");
        TransferRetry::setPauseUnit(0.01);
        // Clears a stop set by an earlier test, which would otherwise reach this test's first
        // transfer.
        TransferStopFlag::take();
        config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = service.storageURL();
        config->loginIP = "127.0.0.1";
        config->loginPort = service.authPort();
        config->transfers = 4;
        // Three tries, as many as the fault rules the upload test plants.
        config->retries = 3;
        executor = std::make_shared<CloudService>(std::make_shared<RestStorageServiceAdaptor>(config));
        executor->doCommand(1, CommandFactory::makeConnectCommand());
        auto login = CommandFactory::makeLoginCommand(CredentialString::join({"acme", "alice", "pw", "dc09" + std::string(32, 'A')}));
        executor->doCommand(1, login);
        // An ASSERT in SetUp ends the test here, so no transfer runs without a session.
        ASSERT_EQ(login->commandRes, 1);
    }
    void TearDown() override
    {
        TransferRetry::setPauseUnit(1.0);
        TransferStopFlag::take();
    }

    int upload(const std::string& path)
    {
        auto put = CommandFactory::makePutCommand(source.string(), path, nullptr);
        put->applicationType = "file";
        put->postOrPut = 1;
        executor->doCommand(1, put);
        return put->commandRes;
    }

    int download(const std::string& path)
    {
        auto get = CommandFactory::makeGetCommand(target.string(), path, std::make_shared<std::string>());
        get->applicationType = "file";
        // Gives the download the file's size through the totalSize option.
        get->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"totalSize", size}});
        executor->doCommand(1, get);
        MainQueue::shared().drain();
        return get->commandRes;
    }

    TempDir dir;
    std::filesystem::path rules = dir.path() / "faults";
    std::filesystem::path source = dir.path() / "source.bin";
    std::filesystem::path target = dir.path() / "out.bin";
    ReferenceService service{{.https = false, .faultsFile = rules.string(), .extraArgs = {}}};
    std::shared_ptr<StorageServiceConfig> config;
    std::shared_ptr<CloudService> executor;
    // Sized up front so SetUp can fill it by index.
    std::string bytes = std::string(static_cast<size_t>(size), '\0');
};

TEST_F(TransferFault, AnUploadFinishesThroughDropsAndServerErrorsAndIsStoredOnce)
{
    // Chunk answers lost after the service took the chunk, cut chunks, and
    // 503s, at spread points; three in all, as many as the tries.
    writeFile(rules,
              "POST /FILE/up\\.bin drop-reply 0 every=2 times=1\n"
              "POST /FILE/up\\.bin drop-request 200000 every=3 times=1\n"
              "POST /FILE/up\\.bin status 503 chance=0.4 seed=3 times=1\n");
    ASSERT_EQ(upload("/FILE/up.bin"), 1);
    // Emptied so the check download reads back what was stored without meeting any fault.
    writeFile(rules, "");
    ASSERT_EQ(download("/FILE/up.bin"), 1);
    EXPECT_TRUE(readAll(target) == bytes);
    // One blob and an empty partial folder show that the chunks sent again after drops were stored
    // as a single file.
    EXPECT_EQ(filesIn(service.dataDir() / "blobs"), 1u);
    EXPECT_EQ(filesIn(service.dataDir() / "partial"), 0u);
}

TEST_F(TransferFault, ADownloadFinishesThroughDropsAndServerErrors)
{
    ASSERT_EQ(upload("/FILE/big.bin"), 1);
    writeFile(rules,
              "GET /FILE/big\\.bin drop-reply 300000 every=3 times=2\n"
              "GET /FILE/big\\.bin status 503 chance=0.3 seed=11 times=1\n");
    ASSERT_EQ(download("/FILE/big.bin"), 1);
    EXPECT_TRUE(readAll(target) == bytes);
}

// Each refusal is answered once; a second try would succeed, so any result
// but success shows it was not tried again.
TEST_F(TransferFault, RefusalsTheUserMustSeeAreNotTriedAgain)
{
    ASSERT_EQ(upload("/FILE/big.bin"), 1);
    const char* lock = "status 409 <LockFileResult><Code>FileStatusError_locked</Code></LockFileResult> times=1";
    struct Case {
        const char* name;
        bool isUpload;
        std::string rule;
    } cases[] = {
        {"download refused", false, "GET /FILE/big\\.bin status 403 every=2 times=1"},
        {"upload refused", true, "POST /FILE/up\\.bin status 403 every=2 times=1"},
        {"upload locked", true, std::string("POST /FILE/up\\.bin ") + lock},
        {"quota full", true, "POST /FILE/up\\.bin status 507 times=1"},
    };
    // Each case rewrites the rules before its transfer, so the previous case's rule cannot carry
    // over; uploads go to /FILE/up.bin while the download reads the /FILE/big.bin stored above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(rules, c.rule + "\n");
        int result = c.isUpload ? upload("/FILE/up.bin") : download("/FILE/big.bin");
        EXPECT_NE(result, 1);
        // Zero is ruled out too, so the refusal must come back as a failure code, not as 1 or 0.
        EXPECT_NE(result, 0);
    }
}

}  // namespace
