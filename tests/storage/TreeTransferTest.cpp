// Folder trees up and down several files at once against the reference
// service: byte-exact, folders before their contents, progress that only
// grows, one failure deciding without leaving pieces of files, and the stop
// button ending every file in flight.
#include "app/AppDataManager.h"
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "engine/TransferRetry.h"
#include "local/Digest.h"
#include "model/Path.h"
#include "platform/AlertPresenter.h"
#include "platform/MainQueue.h"
#include "platform/RecordingAlertPresenter.h"
#include "protocol/CredentialString.h"
#include "protocol/TransferStopFlag.h"
#include "storage/StorageServiceLogic.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Logic = StorageServiceLogic;

// Reads the whole file as raw bytes; opening in binary mode keeps the MD5 equal to the one taken
// of the uploaded source.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates the missing parent folders first, so nested test paths can be written in one call.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Fills a buffer with data that depends on the seed, so that two files of the same size still
// differ. For example, byte 0 with seed 1 is 7, and byte 1 with seed 0 is 131. The i / 4093 term
// shifts the pattern every 4093 bytes, so that ranges of a large file are not copies of one
// another.
std::string bytesOf(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 4093) & 0xFF);
    return bytes;
}

// The MD5 of every file below `root` by relative path; folders end in "/".
std::map<std::string, std::string> treeOf(const fs::path& root)
{
    // A folder is stored with an empty digest under its name with "/", so empty folders still
    // count when two trees are compared.
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const auto relative = fs::relative(item.path(), root).string();
        tree[item.is_directory() ? relative + "/" : relative] = item.is_directory() ? "" : Digest::MD5DigestString(readFile(item.path()));
    }
    return tree;
}

// Files in nested folders, some empty, most small, the 43rd and the 151st
// of several ranges.
std::map<std::string, std::string> makeTree(const fs::path& root, int count)
{
    // Files are spread over eight folders by i % 8. For example, i = 42 lands in "a/b/" and i = 40
    // at the root; the failure cases rely on these two.
    const char* const folders[] = {"", "a/", "a/b/", "a/b/c/", "d/", "d/e/", "f/", "g/h/"};
    for (int i = 0; i < count; ++i) {
        // Sizes run from 100 to 20099 bytes; for example, i = 21 gives 100 + 20517 % 20000 = 617.
        size_t size = static_cast<size_t>(100 + (i * 977) % 20000);
        // i = 7, 57, 107 and 157 are empty files.
        if (i % 50 == 7)
            size = 0;
        if (i == 42)
            size = 5 * 1048576 + 3;
        if (i == 150)
            size = 1048576 + 1;
        // The file's index is also its seed, so each file's bytes are distinct.
        writeFile(root / (std::string(folders[i % 8]) + "f" + std::to_string(i) + ".bin"), bytesOf(size, static_cast<unsigned>(i)));
    }
    // A folder with nothing in it, to check that empty folders make the round trip too.
    fs::create_directories(root / "empty");
    return treeOf(root);
}

template <class Start>
int await(Start start)
{
    std::optional<int> result;
    start([&](int r) { result = r; });
    // Pumps the main queue until the completion callback has stored a code, for at most 300
    // seconds. It then drains the queue so that work queued after the callback does not leak into
    // the next step.
    MainQueue::shared().runUntil([&] { return result.has_value(); }, 300s);
    MainQueue::shared().drain();
    // -999 means the callback never ran.
    return result.value_or(-999);
}

// Who heard of the end of which command, and on which thread.
struct Observer : CommandProgressObserver {
    void observeValueForKeyPath(const std::string&, const std::shared_ptr<CloudServiceCommand>&, double, const std::string&) override
    {
        // Calls one at a time: a second caller inside would be seen here.
        EXPECT_FALSE(inside.exchange(true));
        // The pause widens the window in which an overlapping call would find inside already true.
        std::this_thread::sleep_for(1ms);
        {
            std::lock_guard lock(mutex);
            // The number of distinct threads shows whether the ends were reported from more than
            // one thread.
            threads.insert(std::this_thread::get_id());
            ++calls;
        }
        inside = false;
    }
    std::atomic<bool> inside{false};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int calls = 0;
};

// Reads the sum of the commands' progress as the command line's bar does,
// over and over while the transfer runs.
class ProgressSampler {
public:
    // The sampling thread starts in the initializer list. This works only because thread_ is
    // declared after samples, commands_, done_ and mutex_, so all of them exist before it runs.
    explicit ProgressSampler(std::shared_ptr<CommandList> commands)
        : commands_(std::move(commands)), thread_([this] {
              while (!done_) {
                  sample();
                  std::this_thread::sleep_for(1ms);
              }
          })
    {
    }
    ~ProgressSampler() { stop(); }

    // Stops and joins the thread, which makes it safe to read samples afterwards. Calling it
    // twice, as the test and the destructor do, is harmless because of the joinable() check.
    void stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void sample()
    {
        double total = 0;
        double done = 0;
        for (const auto& command : commands_->snapshot()) {
            // A finished command counts its whole size; a running one counts its progress clamped
            // to [0, 1]. For example, 1000 bytes at progress 0.4 adds 400.
            const auto size = static_cast<double>(command->totleFileSize.load());
            total += size;
            if (command->commandRes.load() != 0)
                done += size;
            else
                done += std::clamp(static_cast<double>(command->progress.load()), 0.0, 1.0) * size;
        }
        // sample() is also called from the test's own thread, so the lock keeps the two writers
        // from racing on samples.
        std::lock_guard lock(mutex_);
        samples.emplace_back(total, done);
    }
    std::vector<std::pair<double, double>> samples;

private:
    std::shared_ptr<CommandList> commands_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::thread thread_;
};

class TreeTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home = new TempDir;
        // Points the app's data folder into the temporary home, so settings and cached state from
        // the suite do not touch the user's real data.
        setenv("XDG_DATA_HOME", home->path().c_str(), 1);
        rules = new fs::path(home->path() / "faults");
        writeFile(*rules, "");
        // The service reads its fault rules from this file, so the tests change faults by
        // rewriting it, and an empty file means no faults.
        service = new ReferenceService({.https = false, .faultsFile = rules->string(), .extraArgs = {}});
        service->addCompany("acme");
        service->addUser("acme", "alice", "secret-a", "Alice A");
        // Alerts are recorded instead of shown, so tests can count them and read their text.
        alerts = std::make_shared<RecordingAlertPresenter>();
        AlertPresenter::install(alerts);
    }

    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
        alerts.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(service->running());
        writeFile(*rules, "");
        // Shortens retry pauses so failing cases end quickly; TearDown restores the unit of 1.0.
        TransferRetry::setPauseUnit(0.01);
        // Clears any stop left over from an earlier test before a transfer starts.
        TransferStopFlag::clear();
        auto& manager = AppDataManager::shardAppDataManager();
        auto& config = *manager.configDefine();
        config.setServerIP("127.0.0.1");
        config.setServerPort(service->storagePort());
        config.setLoginServerIP("127.0.0.1");
        config.setLoginServerPort(service->authPort());
        config.setUseHttps(0);
        config.setUserName("alice");
        config.setFullName("Alice A");
        // Allows four transfers at once, which the test names and the overlap checks rely on.
        manager.overrideTransfers(4, 3);
        manager.initCloudService();
        // Connect and login must both return 1 before any test runs; a failure aborts the test in
        // SetUp.
        auto connect = CommandFactory::makeConnectCommand();
        manager.cloudSrv()->doCommand(1, connect);
        ASSERT_EQ(connect->commandRes, 1);
        auto login = CommandFactory::makeLoginCommand(CredentialString::join({"acme", "alice", "secret-a", "dc09" + std::string(32, 'A')}));
        manager.cloudSrv()->doCommand(1, login);
        ASSERT_EQ(login->commandRes, 1);
    }

    void TearDown() override
    {
        // Rewrites the rules to empty so that no fault carries over into the next test or suite.
        writeFile(*rules, "");
        TransferRetry::setPauseUnit(1.0);
        AppDataManager::shardAppDataManager().overrideTransfers(std::nullopt, std::nullopt);
    }

    static int mkdir(const std::string& path)
    {
        // Waits for the folder to be created and returns the completion code, where 1 means
        // success.
        return await([&](auto done) { Logic::makeFolder(Path::urlPathFromPath(path), done); });
    }

    // Uploads the local folder into `serverFolder`; the upload's commands.
    static int upload(const fs::path& folder, const std::string& serverFolder, std::vector<Logic::Command>* commands = nullptr)
    {
        // The commands are copied out as soon as uploadFolders returns, before the wait, so the
        // caller sees every command the upload made.
        return await([&](auto done) {
            auto made = Logic::uploadFolders({Dictionary{{"filePath", folder.string()}, {"serverPath", serverFolder}}}, std::nullopt, done);
            if (commands)
                *commands = made;
        });
    }

    static inline TempDir* home = nullptr;
    static inline fs::path* rules = nullptr;
    static inline ReferenceService* service = nullptr;
    static inline std::shared_ptr<RecordingAlertPresenter> alerts;
    TempDir local;
};

// Uploads a 200-file tree, downloads it into a new folder, and compares the two trees file by file
// by MD5.
TEST_F(TreeTransfer, TwoHundredFilesUpAndDownFourAtATimeByteExact)
{
    const auto source = local.path() / "tree";
    const auto expected = makeTree(source, 200);
    ASSERT_EQ(mkdir("/FOLDER/up"), 1);
    std::vector<Logic::Command> commands;
    ASSERT_EQ(upload(source, "/FOLDER/up", &commands), 1);
    EXPECT_EQ(commands.size(), 200u + 10u);  // the files, the tree itself and nine folders below it

    // Each file waits a little on the service, so that the four overlap.
    writeFile(*rules, "GET /FILE/up/tree/ delay 5\n");
    // The observer counts reported ends and the threads that sent them; the sampler reads the list
    // of commands the download fills while it runs.
    auto observer = std::make_shared<Observer>();
    auto progress = std::make_shared<CommandList>();
    ProgressSampler sampler(progress);
    const auto back = local.path() / "back";
    EXPECT_EQ(await([&](auto done) { Logic::downloadFolderToPath(back.string(), "/FOLDER/up/tree", progress, observer, done); }), 1);
    // One last sample after completion, so the final entry reflects every command finished.
    sampler.sample();
    sampler.stop();
    EXPECT_EQ(treeOf(back), expected);
    EXPECT_EQ(observer->calls, 200 + 10);  // every file and every listing
    EXPECT_GT(observer->threads.size(), 1u) << "the files came down one after another";

    ASSERT_FALSE(sampler.samples.empty());
    double before = 0;
    // Only samples taken with the final total are compared, because commands still being added
    // raise the total and would make done look like it fell. In those samples, done must never
    // drop.
    for (const auto& [total, done] : sampler.samples) {
        if (total != sampler.samples.back().first)
            continue;  // the tree was still being listed
        EXPECT_GE(done, before);
        before = done;
    }
    // At the end, done equals total: every command counts its full size.
    EXPECT_EQ(sampler.samples.back().second, sampler.samples.back().first);
}

TEST_F(TreeTransfer, FirstFailureDecidesAndLeavesNoPieceOfAFile)
{
    const auto source = local.path() / "tree";
    const auto expected = makeTree(source, 48);
    ASSERT_EQ(mkdir("/FOLDER/fail"), 1);
    ASSERT_EQ(upload(source, "/FOLDER/fail"), 1);

    struct Case {
        std::string rules;
        std::string failing;
    };
    const Case cases[] = {
        // The large file fails after two of its ranges were written.
        {"GET /FILE/fail/tree/a/b/f42\\.bin delay 1 times=2\nGET /FILE/fail/tree/a/b/f42\\.bin status 403\n", "a/b/f42.bin"},
        {"GET /FILE/fail/tree/f40\\.bin status 403\n", "f40.bin"},
    };
    int round = 0;
    // Each round downloads into its own folder with a fresh command list, so results from earlier
    // rounds cannot be counted.
    for (const auto& c : cases) {
        writeFile(*rules, c.rules);
        auto progress = std::make_shared<CommandList>();
        const auto back = local.path() / ("back" + std::to_string(round++));
        const int result = await([&](auto done) { Logic::downloadFolderToPath(back.string(), "/FOLDER/fail/tree", progress, nullptr, done); });
        // The result must be a failure: neither success (1) nor stopped (4).
        EXPECT_NE(result, 1) << c.failing;
        EXPECT_NE(result, 4) << c.failing;
        int failures = 0;
        // Commands still at 0 (not done) or at 1 (succeeded) are skipped; each remaining one must
        // be the failing file and carry the same code as the overall result.
        for (const auto& command : progress->snapshot()) {
            if (command->commandRes == 0 || command->commandRes == 1)
                continue;
            ++failures;
            EXPECT_EQ(command->inputParameter->localFileName, (back / c.failing).string());
            EXPECT_EQ(command->commandRes, result);
        }
        EXPECT_EQ(failures, 1) << c.failing;
        // Whatever came down is whole; nothing else is on disk.
        for (const auto& [path, md5] : treeOf(back)) {
            ASSERT_TRUE(expected.count(path)) << path;
            EXPECT_EQ(md5, expected.at(path)) << path;
        }
        // Not even part of the failed file may remain, including the large file that failed after
        // two of its ranges had been written.
        EXPECT_FALSE(fs::exists(back / c.failing));
    }

    // An upload whose one file is refused ends with that failure; the
    // files never started are marked as not done.
    writeFile(*rules, "POST /FILE/fail/again/a/f9\\.bin status 403\n");
    // The rule matches only a POST of a/f9.bin, so creating the folder and uploading the other
    // files are unaffected.
    ASSERT_EQ(mkdir("/FOLDER/fail/again"), 1);
    std::vector<Logic::Command> commands;
    const int uploaded = upload(source / "a", "/FOLDER/fail/again", &commands);
    EXPECT_NE(uploaded, 1);
    int failed = 0;
    // Every command must end with some code: none may stay at 0. Exactly one may end in neither
    // success nor stop, and it carries the upload's result.
    for (const auto& command : commands) {
        EXPECT_NE(command->commandRes, 0);
        if (command->commandRes != 1 && command->commandRes != 4) {
            ++failed;
            EXPECT_EQ(command->commandRes, uploaded);
        }
    }
    EXPECT_EQ(failed, 1);
}

TEST_F(TreeTransfer, StopEndsEveryFileInFlight)
{
    const auto source = local.path() / "tree";
    for (int i = 0; i < 12; ++i)
        writeFile(source / ("s" + std::to_string(i)), bytesOf(1000, static_cast<unsigned>(i)));
    ASSERT_EQ(mkdir("/FOLDER/stop"), 1);
    ASSERT_EQ(upload(source, "/FOLDER/stop"), 1);

    // Every file hangs on the service: only the stop can end them.
    writeFile(*rules, "GET /FILE/stop/tree/ stall\n");
    auto progress = std::make_shared<CommandList>();
    // Waits until 13 commands exist (the twelve files and the tree's listing), polling at most 400
    // times 5 ms, then gives the stalled transfers 300 ms more before pressing stop.
    std::thread button([&] {
        // Once the four are waiting.
        for (int i = 0; i < 400 && progress->size() < 13; ++i)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(300ms);
        TransferStopFlag::set();
    });
    const auto back = local.path() / "back";
    const int result = await([&](auto done) { Logic::downloadFolderToPath(back.string(), "/FOLDER/stop/tree", progress, nullptr, done); });
    button.join();
    // A stop ends the whole download with 4, and no file, not even a partial one, may remain in
    // the target folder.
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(fs::is_empty(back));
    int ended = 0;
    for (const auto& command : progress->snapshot())
        ended += command->commandRes == 4 ? 1 : 0;
    // At least the four files in flight must end with 4, showing that the stop reaches requests
    // already waiting on the service.
    EXPECT_GE(ended, 4);
    EXPECT_FALSE(TransferStopFlag::isSet()) << "a stop must not reach the next transfer";
}

// A folder whose listing still fails after its tries fails the download and
// is named; one that fails once is listed again and comes down whole.
TEST_F(TreeTransfer, AFolderThatCannotBeListedFailsTheDownloadAndIsNamed)
{
    const auto source = local.path() / "tree";
    writeFile(source / "top.txt", "top");
    writeFile(source / "sub" / "inner.txt", "inner");
    const auto expected = treeOf(source);
    ASSERT_EQ(mkdir("/FOLDER/unlisted"), 1);
    ASSERT_EQ(upload(source, "/FOLDER/unlisted"), 1);

    struct Case {
        const char* name;
        std::string rule;
        bool whole;
    };
    // A server error and a dropped reply fail every try of the sub folder's listing; a single 503
    // fails once, is retried, and the download still finishes.
    const Case cases[] = {
        {"server error", "GET /FOLDER/unlisted/tree/sub status 500\n", false},
        {"dropped reply", "GET /FOLDER/unlisted/tree/sub drop-reply 0\n", false},
        {"one passing failure", "GET /FOLDER/unlisted/tree/sub status 503 times=1\n", true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(*rules, c.rule);
        // Alerts are cleared each round so the count below covers only this download.
        alerts->clear();
        const auto back = local.path() / ("back" + std::to_string(round++));
        const int result = await(
            [&](auto done) { Logic::downloadFolderToPath(back.string(), "/FOLDER/unlisted/tree", std::make_shared<CommandList>(), nullptr, done); });
        if (c.whole) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(treeOf(back), expected);
            EXPECT_EQ(alerts->count(), 0u);
            continue;
        }
        EXPECT_NE(result, 1);
        EXPECT_NE(result, 4);
        // The failed folder's file must not be on disk.
        EXPECT_FALSE(fs::exists(back / "sub" / "inner.txt"));
        const auto shown = alerts->alerts();
        // Exactly one alert is expected, and its title or message must name the local path of the
        // folder that could not be listed.
        EXPECT_EQ(shown.size(), 1u);
        if (shown.empty())
            continue;
        EXPECT_NE((shown[0].title + " " + shown[0].message).find((back / "sub").string()), std::string::npos)
            << shown[0].title << " / " << shown[0].message;
    }
}

}  // namespace
