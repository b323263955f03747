/*
 * Drives the storage logic end to end against a local reference service: listing, uploading and
 * downloading files and folder trees, copy, move, rename and delete, locks, permissions, search,
 * publishing, printing, thumbnails, HTTPS, and the watched-file uploads of copies edited on this
 * machine. The Storage fixture starts one service for the whole suite, with users alice and bob
 * sharing "team" and a faults file that tests fill to make requests slow or fail. Each test signs
 * the shared manager in as alice, unless it is already signed in to the same storage URL.
 * Operations are started through StorageServiceLogic and awaited by turning the main queue, while
 * recording presenters capture alerts and questions. OtherClient and bob() give bob an executor of
 * his own, so that files and locks can belong to someone else.
 */
#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "local/Digest.h"
#include "local/KeptEdits.h"
#include "model/Path.h"
#include "platform/AlertPresenter.h"
#include "platform/Localization.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/QuestionPresenter.h"
#include "platform/RecordingAlertPresenter.h"
#include "platform/RecordingQuestionPresenter.h"
#include "protocol/CredentialString.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "protocol/TransferStopFlag.h"
#include "storage/StorageServiceLogic.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Logic = StorageServiceLogic;
// "dc09" followed by 32 'A' characters, 36 in all. Alice's sign-in and every OtherClient login
// present this same identifier.
const std::string deviceId = "dc09" + std::string(32, 'A');

int portOf(const std::string& url)
{
    return std::stoi(url.substr(url.rfind(':') + 1));
}

// Waits on the main queue for a completion; -999 when none came.
template <class Start>
int await(Start start)
{
    // Unlike the session suites, this version drains the queue after the completion arrives, so
    // that alerts the completion queued are delivered before the result is returned. It waits up
    // to 120 seconds, and -999 means no completion came.
    std::optional<int> result;
    start([&](int r) { result = r; });
    MainQueue::shared().runUntil([&] { return result.has_value(); }, 120s);
    MainQueue::shared().drain();
    return result.value_or(-999);
}

// A second user with an executor of its own, for locks held by someone else.
class OtherClient {
public:
    // Builds a separate configuration from the service's storage and auth URLs, plain HTTP, with
    // "en-US" as the OS language, and wraps a REST adaptor in a CloudService of its own. Connect's
    // result is not checked. loggedIn is true only when the login with "acme", the user, the
    // password and the shared device identifier returns 1.
    OtherClient(const ReferenceService& service, const std::string& user, const std::string& password)
    {
        auto config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = service.storageURL();
        config->loginIP = "127.0.0.1";
        config->loginPort = portOf(service.authURL());
        config->useHttps = false;
        config->osLanguage = "en-US";
        service_ = std::make_shared<CloudService>(std::make_shared<RestStorageServiceAdaptor>(config));
        run(CommandFactory::makeConnectCommand());
        loggedIn = run(CommandFactory::makeLoginCommand(CredentialString::join({"acme", user, password, deviceId})))->commandRes == 1;
    }

    // The result is read from the command right after doCommand returns, so every caller relies on
    // doCommand having finished the command by then.
    CommandFactory::Command run(CommandFactory::Command command)
    {
        service_->doCommand(1, command);
        return command;
    }

    // A plain file upload: type "file" with postOrPut 1. The returned value is the command's
    // result code.
    int upload(const std::string& local, const std::string& remote)
    {
        auto command = CommandFactory::makePutCommand(local, remote, nullptr);
        command->applicationType = "file";
        command->postOrPut = 1;
        return run(command)->commandRes;
    }

    // The file's bytes as this user reads them; nothing when it cannot be read.
    std::optional<std::string> download(const std::string& remote)
    {
        // Downloads into an in-memory string rather than a local path. The output is read only
        // when the result is 1.
        auto command = CommandFactory::makeGetCommand("", remote, std::make_shared<std::string>());
        command->applicationType = "file";
        if (run(command)->commandRes != 1)
            return std::nullopt;
        return *command->outputParameter->memoryData;
    }

    // A lock is a put of an empty body to a /LOCK… path with userInfo 10. Its options name the
    // holder's id and display name and set x-zks-lock-flg to "1".
    int lock(const std::string& lockPath, const std::string& user, const std::string& name)
    {
        auto command = CommandFactory::makePutCommand("", lockPath, std::make_shared<std::string>());
        command->applicationType = "file";
        command->userInfo = 10;
        command->inputParameter->cmdOption = std::make_shared<Dictionary>(
            Dictionary{{"x-zks-lock-userid", user}, {"x-zks-lock-username", name}, {"x-zks-lock-flg", std::string("1")}});
        return run(command)->commandRes;
    }

    // Tests assert this before using the client, because every later call assumes the login
    // succeeded.
    bool loggedIn = false;

private:
    std::shared_ptr<CloudService> service_;
};

// Per-test state is one fresh local TempDir and an upload counter. Everything else is static and
// shared across tests: the service, the recorder, and the URL the manager is signed in to.
class Storage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home = new TempDir;
        setenv("XDG_DATA_HOME", home->path().c_str(), 1);
        // Tests may write fault rules (a slow upload) into this file.
        writeFile(home->path() / "faults", "");
        // faultsFile hands the service the path of the file created just above, which tests
        // rewrite while it runs.
        ReferenceService::Options options;
        options.faultsFile = (home->path() / "faults").string();
        service = new ReferenceService(options);
        service->addCompany("acme");
        service->addUser("acme", "alice", "secret-a", "Alice A");
        service->addUser("acme", "bob", "secret-b", "Bob B");
        service->addShare("acme", "team", {"alice", "bob"});
        alerts = std::make_shared<RecordingAlertPresenter>();
        AlertPresenter::install(alerts);
    }

    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }

    // Every test starts signed in as alice. Alerts are cleared after the sign-in, so none raised
    // by it count against the test.
    void SetUp() override
    {
        ASSERT_TRUE(service->running());
        ASSERT_EQ(signIn(*service, false), 1);
        alerts->clear();
    }

    // Returns 1 at once when the last successful sign-in was to this same storage URL. Otherwise
    // it points the shared configuration at the target, over HTTPS with the target's CA
    // certificate when asked, rebuilds the cloud service, and runs connect and then login directly
    // on the executor. A failed connect returns its own code. Only a successful login records the
    // URL, so a failure makes the next call try again.
    static int signIn(const ReferenceService& target, bool https)
    {
        auto& manager = AppDataManager::shardAppDataManager();
        auto& config = *manager.configDefine();
        const auto storage = target.storageURL();
        const auto host = std::string("127.0.0.1");
        if (signedInTo == storage)
            return 1;
        config.setServerIP(host);
        config.setServerPort(target.storagePort());
        config.setLoginServerIP(host);
        config.setLoginServerPort(target.authPort());
        config.setUseHttps(https ? 1 : 0);
        config.setCaCertificatePath(target.certFile());
        config.setUserName("alice");
        config.setFullName("Alice A");
        manager.initCloudService();
        auto connect = CommandFactory::makeConnectCommand();
        manager.cloudSrv()->doCommand(1, connect);
        if (connect->commandRes != 1)
            return connect->commandRes;
        auto login = CommandFactory::makeLoginCommand(CredentialString::join({"acme", "alice", "secret-a", deviceId}));
        manager.cloudSrv()->doCommand(1, login);
        if (login->commandRes == 1)
            signedInTo = storage;
        return login->commandRes;
    }

    // A bare folder entry: only the key and file type 1 are set. That is all getFolderInfo needs
    // to list the folder's children into it.
    static std::shared_ptr<fileInformation> folder(const std::string& uk)
    {
        auto entry = std::make_shared<fileInformation>();
        entry->setUk(uk);
        entry->setFileType(1);
        return entry;
    }

    // Lists a folder fresh from the server each time and returns a snapshot of its children. The
    // listing code goes to *result when a pointer is given; a failed listing otherwise shows only
    // as an empty list.
    static Logic::EntryList list(const std::string& uk, int* result = nullptr)
    {
        auto entry = folder(uk);
        const int r = await([&](auto done) { Logic::getFolderInfo(entry, true, nullptr, done); });
        if (result)
            *result = r;
        return entry->childrensSnapshot();
    }

    // A linear search by display name over a fresh listing, so the entry reflects the server as it
    // is now; nullptr when no child matches.
    static std::shared_ptr<fileInformation> find(const std::string& uk, const std::string& name)
    {
        for (const auto& entry : list(uk))
            if (entry->displayName() == name)
                return entry;
        return nullptr;
    }

    static int mkdir(const std::string& path)
    {
        // The window hands over the escaped path.
        return await([&](auto done) { Logic::makeFolder(Path::urlPathFromPath(path), done); });
    }

    // Uploads local files into a server folder; 1 on success.
    int put(const std::string& serverFolder, const std::map<std::string, std::string>& files)
    {
        // Each file is written into a new "up-N" folder numbered by `counter`, so that the same
        // name uploaded twice in one test never overwrites an earlier local file before it has
        // gone up.
        std::vector<Dictionary> records;
        for (const auto& [name, bytes] : files) {
            const auto path = local.path() / ("up-" + std::to_string(counter++)) / name;
            fs::create_directories(path.parent_path());
            writeFile(path, bytes);
            records.push_back(Dictionary{{"filePath", path.string()}, {"serverPath", serverFolder}});
        }
        // Every record pairs a local file path with the server folder it goes into. The second
        // argument is left empty here, while the kept-edits test passes "1" to make the files
        // editable by the share's other members.
        return await([&](auto done) { Logic::uploadFiles(records, std::nullopt, done); });
    }

    // Downloads through the same path the window uses and reads back the local file. A failure
    // returns "<failed>" so that comparisons with the expected bytes fail visibly.
    std::string download(const std::shared_ptr<fileInformation>& entry)
    {
        std::string path;
        std::optional<int> result;
        Logic::downloadFileToFile(entry, [&](int r, std::string p) {
            result = r;
            path = p;
        });
        MainQueue::shared().runUntil([&] { return result.has_value(); }, 120s);
        return result == 1 ? readFile(path) : "<failed>";
    }

    // Draining first delivers any alert still queued on the main queue before the recorder is
    // read.
    static std::vector<RecordingAlertPresenter::Record> alertsShown()
    {
        MainQueue::shared().drain();
        return alerts->alerts();
    }

public:
    // Lets bob(), which lives outside the class, reach the suite's single service.
    static ReferenceService* serviceForColleagues() { return service; }

protected:
    static inline TempDir* home = nullptr;
    static inline ReferenceService* service = nullptr;
    static inline std::shared_ptr<RecordingAlertPresenter> alerts;
    // The storage URL of the last successful sign-in, which signIn uses to skip signing in again.
    // DownloadOverHttps clears it so that the next test signs back in to the main service.
    static inline std::string signedInTo;
    TempDir local;
    int counter = 0;
};

std::string md5(const std::string& bytes)
{
    return Digest::MD5DigestString(bytes);
}

// The MD5 of every file below `root`, by path relative to it; folders end in "/".
std::map<std::string, std::string> treeOf(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const auto relative = fs::relative(item.path(), root).string();
        // Directories get a trailing "/" and an empty value; files get the MD5 of their bytes. An
        // empty folder "empty" therefore appears as {"empty/", ""}, so a tree with a missing empty
        // folder compares unequal.
        tree[item.is_directory() ? relative + "/" : relative] = item.is_directory() ? "" : md5(readFile(item.path()));
    }
    return tree;
}

TEST_F(Storage, ListingFiltersOrdersAndNumbers)
{
    // The folder holds a subfolder, two files whose names differ in case, and a dot-file that the
    // listing has to leave out.
    ASSERT_EQ(mkdir("/FOLDER/listing"), 1);
    ASSERT_EQ(mkdir("/FOLDER/listing/zdir"), 1);
    ASSERT_EQ(put("/FOLDER/listing", {{"b.txt", "b"}, {"A.txt", "a"}, {".hidden", "h"}}), 1);
    auto parent = folder("/FOLDER/listing");
    // The parent sits at column 2 and is read-only. Each child should come back one column further
    // right (3), numbered by row from 0 in listing order, and read-only as well.
    parent->setIndexColumnAt(2);
    parent->setIsReadOnly(true);
    ASSERT_EQ(await([&](auto done) { Logic::getFolderInfo(parent, true, nullptr, done); }), 1);
    const auto children = parent->childrensSnapshot();
    std::vector<std::string> names;
    for (size_t i = 0; i < children.size(); ++i) {
        names.push_back(children[i]->displayName());
        EXPECT_EQ(children[i]->indexRowAt(), static_cast<std::int64_t>(i));
        EXPECT_EQ(children[i]->indexColumnAt(), 3);
        EXPECT_TRUE(children[i]->isReadOnly());
    }
    // The folder comes before the files, and .hidden is absent.
    EXPECT_EQ(names, (std::vector<std::string>{"zdir", "A.txt", "b.txt"}));

    bool favourite = false;
    // The favourites folder appears only in the /FOLDER root, under the display name "お気に入り" with
    // the key /FOLDER/.Favorite., and never among the children of an ordinary folder.
    for (const auto& entry : list("/FOLDER"))
        favourite = favourite || (entry->displayName() == "お気に入り" && entry->uk() == "/FOLDER/.Favorite.");
    EXPECT_TRUE(favourite);
    for (const auto& entry : children)
        EXPECT_NE(entry->displayName(), "お気に入り");
}

TEST_F(Storage, FileAndFolderTreeDownloadByteExact)
{
    // 3 MiB plus 17 bytes (3,145,745), so the download is checked on a size that is not a round
    // number.
    const std::string big = bytesOf(3 * 1024 * 1024 + 17, 7);
    ASSERT_EQ(mkdir("/FOLDER/tree"), 1);
    ASSERT_EQ(mkdir("/FOLDER/tree/sub"), 1);
    ASSERT_EQ(mkdir("/FOLDER/tree/empty"), 1);
    ASSERT_EQ(put("/FOLDER/tree", {{"big.bin", big}, {"space name.txt", "x y"}}), 1);
    ASSERT_EQ(put("/FOLDER/tree/sub", {{"inner.txt", "inner"}}), 1);

    auto entry = find("/FOLDER/tree", "big.bin");
    ASSERT_TRUE(entry);
    EXPECT_EQ(md5(download(entry)), md5(big));

    // Records one line per progress callback, made of the key path, the context and the command
    // type. The lines are appended under the mutex.
    struct Observer : CommandProgressObserver {
        void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<CloudServiceCommand>& command, double,
                                    const std::string& context) override
        {
            std::lock_guard lock(mutex);
            seen.push_back(keyPath + " " + context + " " + std::to_string(command->commandType));
        }
        std::mutex mutex;
        std::vector<std::string> seen;
    };
    auto observer = std::make_shared<Observer>();
    auto progress = std::make_shared<CommandList>();
    const auto target = local.path() / "got";
    EXPECT_EQ(await([&](auto done) { Logic::downloadFolderToPath(target.string(), "/FOLDER/tree", progress, observer, done); }), 1);
    // One callback per command: the three listings of tree, sub and empty, and the three file
    // gets. The first callback is for the listing of the top folder, command type 5.
    EXPECT_EQ(observer->seen.size(), 6u);
    EXPECT_EQ(observer->seen.front(), "progress downloadFolder 5");  // the listing comes first
    EXPECT_EQ(treeOf(target),
              (std::map<std::string, std::string>{
                  {"big.bin", md5(big)}, {"space name.txt", md5("x y")}, {"sub/", ""}, {"sub/inner.txt", md5("inner")}, {"empty/", ""}}));
    EXPECT_EQ(progress->size(), 3u + 3u);  // three listings, three gets

    alerts->clear();
    // A second download into the now existing target ends with 5 and the "message_folder_exist"
    // alert.
    EXPECT_EQ(await([&](auto done) { Logic::downloadFolderToPath(target.string(), "/FOLDER/tree", progress, nullptr, done); }), 5);
    EXPECT_EQ(alertsShown(), (std::vector<RecordingAlertPresenter::Record>{{"message_folder_exist", "", "OK"}}));

    // A name from the server that would leave the cache folder is refused.
    auto hostile = entry->copy();
    // The copy of the entry is given a display name with two "../" steps. The call itself is still
    // accepted (it returns true), but it completes with 2.
    hostile->setDisplayName("../../escape.txt");
    std::optional<int> refused;
    ASSERT_TRUE(Logic::downloadFileToFile(hostile, [&](int r, std::string) { refused = r; }));
    MainQueue::shared().runUntil([&] { return refused.has_value(); }, 60s);
    EXPECT_EQ(refused, 2);

    // A folder and a file downloaded together into an existing directory land side by side, with
    // the folder's contents included.
    auto items = std::vector<std::shared_ptr<fileInformation>>{find("/FOLDER/tree", "sub"), find("/FOLDER/tree", "space name.txt")};
    const auto into = local.path() / "items";
    fs::create_directories(into);
    EXPECT_EQ(await([&](auto done) { Logic::downloadItemsToPath(items, into.string(), std::make_shared<CommandList>(), nullptr, done); }), 1);
    EXPECT_EQ(treeOf(into), (std::map<std::string, std::string>{{"sub/", ""}, {"sub/inner.txt", md5("inner")}, {"space name.txt", md5("x y")}}));

    // A local file of the same name goes only when the user says so (the
    // window's question); keeping it is no failure.
    const auto mine = into / "space name.txt";
    // Answer 1 keeps the local "mine" and answer 0 replaces it with the server's "x y". The
    // download completes with 1 in both cases, and exactly one question, naming the local path, is
    // asked.
    for (const auto& [answer, kept] : {std::pair{1, "mine"}, std::pair{0, "x y"}}) {
        writeFile(mine, "mine");
        auto questions = std::make_shared<RecordingQuestionPresenter>(std::vector<RecordingQuestionPresenter::Answer>{{answer, false}});
        QuestionPresenter::install(questions);
        const auto file = std::vector<std::shared_ptr<fileInformation>>{find("/FOLDER/tree", "space name.txt")};
        EXPECT_EQ(await([&](auto done) { Logic::downloadItemsToPath(file, into.string(), std::make_shared<CommandList>(), nullptr, done); }), 1);
        QuestionPresenter::install(nullptr);
        ASSERT_EQ(questions->count(), 1u) << answer;
        EXPECT_EQ(questions->questions()[0], Questions::replace(mine.string()));
        EXPECT_EQ(readFile(mine), kept);
    }
}

TEST_F(Storage, StoppedFolderDownloadEndsWithFourAndNoAlert)
{
    ASSERT_EQ(mkdir("/FOLDER/stopped"), 1);
    ASSERT_EQ(put("/FOLDER/stopped", {{"s.txt", "s"}}), 1);
    // Setting the stop flag before the download starts makes it end with 4. The flag is cleared
    // right after the await, so that later tests are not stopped, and no alert and no file may
    // result.
    TransferStopFlag::set();
    const auto target = local.path() / "stopped";
    const int result = await([&](auto done) { Logic::downloadFolderToPath(target.string(), "/FOLDER/stopped", nullptr, nullptr, done); });
    TransferStopFlag::clear();
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(alertsShown().empty());
    EXPECT_FALSE(fs::exists(target / "s.txt"));
}

TEST_F(Storage, FolderTreeUploadSkipsHiddenAndKeepsEmptyFolders)
{
    ASSERT_EQ(mkdir("/FOLDER/uploads"), 1);
    // The source holds two dot-entries (.git with a file inside, and .secret), an ordinary file, a
    // 70,000-byte file in src, and an empty folder.
    const auto source = local.path() / "project";
    for (const char* dir : {"src", ".git", "empty"})
        fs::create_directories(source / dir);
    writeFile(source / "readme.md", "hello");
    writeFile(source / ".secret", "hidden");
    writeFile(source / "src" / "main.cpp", bytesOf(70000, 3));
    writeFile(source / ".git" / "config", "hidden too");
    std::vector<Logic::Command> commands;
    const int result = await([&](auto done) {
        commands =
            Logic::uploadFolders({Dictionary{{"filePath", source.string()}, {"serverPath", std::string("/FOLDER/uploads")}}}, std::nullopt, done);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(commands.size(), 5u);  // three folders, two files

    const auto back = local.path() / "back";
    // Downloading the uploaded tree back shows that neither dot-entry went up and that the empty
    // folder did.
    EXPECT_EQ(await([&](auto done) { Logic::downloadFolderToPath(back.string(), "/FOLDER/uploads/project", nullptr, nullptr, done); }), 1);
    EXPECT_EQ(treeOf(back), (std::map<std::string, std::string>{
                                {"readme.md", md5("hello")}, {"src/", ""}, {"src/main.cpp", md5(bytesOf(70000, 3))}, {"empty/", ""}}));
}

TEST_F(Storage, SingleUploadThenNewVersion)
{
    ASSERT_EQ(mkdir("/FOLDER/single"), 1);
    writeFile(local.path() / "one file.txt", "first");
    // A name with a space goes to a server folder through the simple overload, and the owner
    // listed afterwards is the signed-in user.
    EXPECT_EQ(await([&](auto done) { Logic::uploadFileByFile((local.path() / "one file.txt").string(), "/FOLDER/single", done); }), 1);
    auto entry = find("/FOLDER/single", "one file.txt");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->owner(), "alice");
    EXPECT_EQ(download(entry), "first");

    writeFile(local.path() / "edited", "second version");
    // The new-version overload returns its command at once. The options it built carry author
    // "alice" but neither owner nor creation date. commandRes stays 0 until the command finishes,
    // which is why the wait polls for a non-zero value.
    auto command = Logic::uploadFileByFile((local.path() / "edited").string(), Path::urlPathFromPath(entry->uk()), 0, "one file.txt", false,
                                           entry->timestamp(), "", std::string("1"), nullptr);
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->inputParameter->cmdOption->has("owner"));
    EXPECT_FALSE(command->inputParameter->cmdOption->has("creationdate"));
    EXPECT_EQ(command->inputParameter->cmdOption->stringOr("author", ""), "alice");
    MainQueue::shared().runUntil([&] { return command->commandRes != 0; }, 120s);
    EXPECT_EQ(command->commandRes, 1);
    EXPECT_EQ(download(find("/FOLDER/single", "one file.txt")), "second version");
}

TEST_F(Storage, WatchedEditGoesBackAsANewVersion)
{
    ASSERT_EQ(mkdir("/FOLDER/watch"), 1);
    ASSERT_EQ(put("/FOLDER/watch", {{"w w.txt", "original"}}), 1);
    auto entry = find("/FOLDER/watch", "w w.txt");
    ASSERT_TRUE(entry);
    auto& manager = AppDataManager::shardAppDataManager();
    Logic::installWatchedFileUploader();
    manager.initFileStream();
    // The copy lives where the window puts opened files: a folder named
    // after the entry's key in the download cache, which the watcher follows.
    const auto copy = fs::path(Path::temporaryDirectory()) / "file_cache" / "w w.txt" / "w w.txt";
    fs::create_directories(copy.parent_path());
    writeFile(copy, "original");
    // The copy's modification time is moved 10 seconds back, so that the edit written below has a
    // later time than the one the watch starts from.
    fs::last_write_time(copy, fs::last_write_time(copy) - 10s);
    // The watch starts from the entry's current timestamp, with "0" as its last argument.
    manager.addWatchFile(entry->uk(), entry->uk(), copy.string(), entry->timestamp(), std::string("0"));

    bool uploaded = false;
    // The token is kept so that the observer is removed before `uploaded`, which the lambda
    // captures by reference, goes out of scope.
    const auto token =
        NotificationCenter::defaultCenter().addObserver("NOTIFICATION_WATCH_FILE_UPLOADED", [&](const Notification&) { uploaded = true; });
    writeFile(copy, "edited on this machine");
    MainQueue::shared().runUntil([&] { return uploaded; }, 120s);
    NotificationCenter::defaultCenter().removeObserver(token);
    manager.removeWatchFile(entry->uk());
    EXPECT_TRUE(uploaded);
    EXPECT_EQ(download(find("/FOLDER/watch", "w w.txt")), "edited on this machine");
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(Storage, FailedUploadMarksTheRestCancelled)
{
    ASSERT_EQ(mkdir("/FOLDER/partial"), 1);
    writeFile(local.path() / "1.txt", "one");
    writeFile(local.path() / "3.txt", "three");
    // The middle record names 2.txt, which was never written locally, so the second upload fails.
    const std::vector<Dictionary> records{
        Dictionary{{"filePath", (local.path() / "1.txt").string()}, {"serverPath", std::string("/FOLDER/partial")}},
        Dictionary{{"filePath", (local.path() / "2.txt").string()}, {"serverPath", std::string("/FOLDER/partial")}},
        Dictionary{{"filePath", (local.path() / "3.txt").string()}, {"serverPath", std::string("/FOLDER/partial")}}};
    std::vector<Logic::Command> commands;
    const int result = await([&](auto done) { commands = Logic::uploadFiles(records, std::nullopt, done); });
    EXPECT_NE(result, 1);
    ASSERT_EQ(commands.size(), 3u);
    // The failing command carries the overall result, the one after it is marked 4 without being
    // sent, and only 1.txt reaches the server.
    EXPECT_EQ(commands[1]->commandRes, result);
    EXPECT_EQ(commands[2]->commandRes, 4);
    EXPECT_EQ(list("/FOLDER/partial").size(), 1u);
}

TEST_F(Storage, SelectionCopyAsksOnceForExistingNames)
{
    struct Case {
        int answer;
        std::string expectedA;
        int result;
    };
    // Declining leaves a.txt unmoved: the selection ends with that conflict.
    for (const auto& c : {Case{1, "old-a", 5}, Case{0, "new-a", 1}}) {
        // Each answer gets its own base folder, so the second run does not find files left by the
        // first.
        const std::string base = "/FOLDER/copy" + std::to_string(c.answer);
        ASSERT_EQ(mkdir(base), 1);
        ASSERT_EQ(mkdir(base + "/from"), 1);
        ASSERT_EQ(mkdir(base + "/to"), 1);
        ASSERT_EQ(put(base + "/from", {{"a.txt", "new-a"}, {"b.txt", "new-b"}, {"c.txt", "new-c"}}), 1);
        ASSERT_EQ(put(base + "/to", {{"a.txt", "old-a"}, {"b.txt", "old-b"}}), 1);
        std::vector<Dictionary> selection;
        for (const auto& entry : list(base + "/from"))
            selection.push_back(Dictionary{{"uk", entry->uk()}, {"displayname", entry->displayName()}});
        auto questions = std::make_shared<RecordingQuestionPresenter>(std::vector<RecordingQuestionPresenter::Answer>{{c.answer, false}});
        QuestionPresenter::install(questions);
        EXPECT_EQ(await([&](auto done) { Logic::copyFiles(base + "/to", selection, 0, done); }), c.result);
        QuestionPresenter::install(nullptr);
        ASSERT_EQ(questions->count(), 1u);
        // Both conflicting names are asked about in a single question, joined by a newline, while
        // c.txt copies without asking. Answer 0 replaces a.txt and the copy ends with 1.
        EXPECT_EQ(questions->questions()[0], Questions::replace("a.txt\nb.txt"));
        EXPECT_EQ(download(find(base + "/to", "a.txt")), c.expectedA);
        EXPECT_EQ(download(find(base + "/to", "c.txt")), "new-c");
        EXPECT_TRUE(alertsShown().empty());
    }
}

TEST_F(Storage, MoveRenameAndDeleteNamesWithSpaces)
{
    ASSERT_EQ(mkdir("/FOLDER/mv"), 1);
    ASSERT_EQ(mkdir("/FOLDER/mv/dest dir"), 1);
    ASSERT_EQ(put("/FOLDER/mv", {{"m m.txt", "move me"}}), 1);
    auto moved = find("/FOLDER/mv", "m m.txt");
    ASSERT_TRUE(moved);
    EXPECT_EQ(await([&](auto done) { Logic::moveFile("/FOLDER/mv/dest dir", moved->uk(), "m m.txt", 0, done); }), 1);
    EXPECT_FALSE(find("/FOLDER/mv", "m m.txt"));
    auto there = find("/FOLDER/mv/dest dir", "m m.txt");
    ASSERT_TRUE(there);
    // The destination is given as the folder, a doubled slash, and the new name. The rename keeps
    // the file's bytes.
    EXPECT_EQ(await([&](auto done) { Logic::renameFile("/FOLDER/mv/dest dir//re named.txt", there->uk(), false, done); }), 1);
    auto renamed = find("/FOLDER/mv/dest dir", "re named.txt");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(download(renamed), "move me");
    EXPECT_EQ(await([&](auto done) { Logic::deleteFile(renamed->uk(), done); }), 1);
    EXPECT_TRUE(list("/FOLDER/mv/dest dir").empty());
    EXPECT_TRUE(alertsShown().empty());

    // Moving onto an existing name asks; "alert_no" keeps both files.
    ASSERT_EQ(put("/FOLDER/mv", {{"same.txt", "one"}}), 1);
    ASSERT_EQ(put("/FOLDER/mv/dest dir", {{"same.txt", "two"}}), 1);
    auto questions = std::make_shared<RecordingQuestionPresenter>(std::vector<RecordingQuestionPresenter::Answer>{{1, false}});
    QuestionPresenter::install(questions);
    // The move onto an existing name is answered with 1 and ends with 5.
    EXPECT_EQ(await([&](auto done) { Logic::moveFile("/FOLDER/mv/dest dir", find("/FOLDER/mv", "same.txt")->uk(), "same.txt", 0, done); }), 5);
    QuestionPresenter::install(nullptr);
    EXPECT_EQ(questions->count(), 1u);
    EXPECT_EQ(download(find("/FOLDER/mv/dest dir", "same.txt")), "two");
    EXPECT_TRUE(find("/FOLDER/mv", "same.txt"));
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(Storage, SelectionMoveAndFailedSelection)
{
    ASSERT_EQ(mkdir("/FOLDER/sel"), 1);
    ASSERT_EQ(mkdir("/FOLDER/sel/to"), 1);
    ASSERT_EQ(put("/FOLDER/sel", {{"1.txt", "1"}, {"2.txt", "2"}}), 1);
    std::vector<Dictionary> selection;
    // Only files are selected, so after the move the source folder still lists exactly one entry,
    // the "to" folder.
    for (const auto& entry : list("/FOLDER/sel"))
        if (entry->isFile())
            selection.push_back(Dictionary{{"uk", entry->uk()}, {"displayname", entry->displayName()}});
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_EQ(await([&](auto done) { Logic::moveFiles("/FOLDER/sel/to", selection, 0, done); }), 1);
    EXPECT_EQ(list("/FOLDER/sel/to").size(), 2u);
    EXPECT_EQ(list("/FOLDER/sel").size(), 1u);
    EXPECT_TRUE(alertsShown().empty());

    // Every source is gone now: the copy names them all and ends with the first failure.
    EXPECT_EQ(await([&](auto done) { Logic::copyFiles("/FOLDER/sel", selection, 0, done); }), 9);
    EXPECT_EQ(alertsShown(), (std::vector<RecordingAlertPresenter::Record>{{"FileCopyNomalErrorMessage", "1.txt\n2.txt", "OK"}}));
}

TEST_F(Storage, RecursiveDeleteRefusedByAnotherUsersLockDeletesNothing)
{
    OtherClient bob(*service, "bob", "secret-b");
    ASSERT_TRUE(bob.loggedIn);
    // alice's file and bob's file sit side by side in a shared folder, and bob holds a lock on
    // his.
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/proj"), 1);
    ASSERT_EQ(put("/SHAREFOLDER/team/proj", {{"a-mine.txt", "mine"}}), 1);
    writeFile(local.path() / "z.txt", "bob's");
    ASSERT_EQ(bob.upload((local.path() / "z.txt").string(), "/SHAREFILE/team/proj/z-bob.txt"), 1);
    ASSERT_EQ(bob.lock("/LOCKSHAREFILE/team/proj/z-bob.txt", "bob", "Bob B"), 1);

    auto proj = find("/SHAREFOLDER/team", "proj");
    ASSERT_TRUE(proj);
    // The delete ends with 29 and one permission alert, and both files are still listed
    // afterwards.
    EXPECT_EQ(await([&](auto done) { Logic::deleteFolder(proj, done); }), 29);
    EXPECT_EQ(alertsShown(), (std::vector<RecordingAlertPresenter::Record>{{"folder_no_permission_can_not_delete", "", "OK"}}));
    EXPECT_EQ(list("/SHAREFOLDER/team/proj").size(), 2u);

    // The refused file one level down still stops the delete before anything goes.
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/deep"), 1);
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/deep/sub"), 1);
    ASSERT_EQ(put("/SHAREFOLDER/team/deep", {{"a-mine.txt", "mine"}}), 1);
    ASSERT_EQ(bob.upload((local.path() / "z.txt").string(), "/SHAREFILE/team/deep/sub/z-bob.txt"), 1);
    ASSERT_EQ(bob.lock("/LOCKSHAREFILE/team/deep/sub/z-bob.txt", "bob", "Bob B"), 1);
    EXPECT_EQ(await([&](auto done) { Logic::deleteFolder(find("/SHAREFOLDER/team", "deep"), done); }), 29);
    EXPECT_EQ(list("/SHAREFOLDER/team/deep").size(), 2u);
    EXPECT_EQ(list("/SHAREFOLDER/team/deep/sub").size(), 1u);

    // A folder of alice's own with a nested file is deleted recursively with result 1.
    ASSERT_EQ(mkdir("/FOLDER/gone"), 1);
    ASSERT_EQ(mkdir("/FOLDER/gone/inner"), 1);
    ASSERT_EQ(put("/FOLDER/gone/inner", {{"x.txt", "x"}}), 1);
    EXPECT_EQ(await([&](auto done) { Logic::deleteFolder(find("/FOLDER", "gone"), done); }), 1);
    EXPECT_FALSE(find("/FOLDER", "gone"));
}

TEST_F(Storage, MoveOntoAFileTheUserMayNotChangeIsRefusedWithoutAsking)
{
    OtherClient bob(*service, "bob", "secret-b");
    ASSERT_TRUE(bob.loggedIn);
    // bob uploads same.txt into a shared folder without making it editable by others. The asserts
    // below confirm that alice sees it as neither editable nor permission-granted.
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/guarded"), 1);
    writeFile(local.path() / "b.txt", "bob's");
    ASSERT_EQ(bob.upload((local.path() / "b.txt").string(), "/SHAREFILE/team/guarded/same.txt"), 1);
    ASSERT_EQ(mkdir("/FOLDER/mine"), 1);
    ASSERT_EQ(put("/FOLDER/mine", {{"same.txt", "alice's"}}), 1);
    auto existing = find("/SHAREFOLDER/team/guarded", "same.txt");
    ASSERT_TRUE(existing);
    ASSERT_NE(existing->canEdit(), 1);
    ASSERT_NE(existing->editpermission(), 1);

    auto questions = std::make_shared<RecordingQuestionPresenter>();
    QuestionPresenter::install(questions);
    // Copying alice's same.txt onto bob's ends with 5 without asking a question. The alert titled
    // "alert" joins the localized refusal text with the file name, and bob's bytes stay in place.
    EXPECT_EQ(await([&](auto done) { Logic::copyFile("/SHAREFOLDER/team/guarded", find("/FOLDER/mine", "same.txt")->uk(), "same.txt", 0, done); }),
              5);
    QuestionPresenter::install(nullptr);
    EXPECT_EQ(questions->count(), 0u);
    EXPECT_EQ(
        alertsShown(),
        (std::vector<RecordingAlertPresenter::Record>{{"alert", Localization::text("message_can_not_update_for_can_not_edit") + "same.txt", "OK"}}));
    EXPECT_EQ(download(find("/SHAREFOLDER/team/guarded", "same.txt")), "bob's");
}

TEST_F(Storage, LockConflictNamesTheHolder)
{
    OtherClient bob(*service, "bob", "secret-b");
    ASSERT_TRUE(bob.loggedIn);
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/locks"), 1);
    // A folder literally named FILE inside the share, whose file must still be lockable.
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/locks/FILE"), 1);
    ASSERT_EQ(put("/SHAREFOLDER/team/locks", {{"shared.txt", "s"}, {"free file.txt", "f"}}), 1);
    ASSERT_EQ(put("/SHAREFOLDER/team/locks/FILE", {{"inner.txt", "i"}}), 1);
    ASSERT_EQ(bob.lock("/LOCKSHAREFILE/team/locks/shared.txt", "bob", "Bob B"), 1);

    std::optional<FileLockError> error;
    const int refused = await([&](auto done) {
        // The lock callback also passes a FileLockError, which is captured here before the result
        // is handed to await.
        Logic::lockFile(find("/SHAREFOLDER/team/locks", "shared.txt"), true, [&error, done](int r, std::optional<FileLockError> e) {
            error = e;
            done(r);
        });
    });
    EXPECT_EQ(refused, 5);
    ASSERT_TRUE(error);
    // The error has type 0 and names the holder by display name. The next line makes sure the
    // localized text really contains that name, so the alert comparison would catch a text that
    // left it out.
    EXPECT_EQ(error->type, 0);
    EXPECT_EQ(error->lockingUserName, "Bob B");
    EXPECT_NE(Localization::format("custom_person_locking", {"Bob B"}).find("Bob B"), std::string::npos);
    EXPECT_EQ(alertsShown(), (std::vector<RecordingAlertPresenter::Record>{{Localization::format("custom_person_locking", {"Bob B"}), "", "OK"}}));

    // Locks or unlocks one entry and returns only the result code.
    auto lockOf = [&](const std::shared_ptr<fileInformation>& entry, bool on) {
        return await([&](auto done) { Logic::lockFile(entry, on, [done](int r, std::optional<FileLockError>) { done(r); }); });
    };
    EXPECT_EQ(lockOf(find("/SHAREFOLDER/team/locks", "free file.txt"), true), 1);
    EXPECT_EQ(find("/SHAREFOLDER/team/locks", "free file.txt")->lockUserId(), "alice");
    EXPECT_EQ(lockOf(find("/SHAREFOLDER/team/locks", "free file.txt"), false), 1);
    EXPECT_EQ(lockOf(find("/SHAREFOLDER/team/locks/FILE", "inner.txt"), true), 1);
    EXPECT_EQ(find("/SHAREFOLDER/team/locks/FILE", "inner.txt")->lockUserId(), "alice");
    // Asking to lock a folder ends with 2.
    EXPECT_EQ(lockOf(folder("/SHAREFOLDER/team/locks"), true), 2);
}

TEST_F(Storage, PermissionChangeIsListed)
{
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/perm"), 1);
    ASSERT_EQ(put("/SHAREFOLDER/team/perm", {{"p p.txt", "p"}}), 1);
    auto entry = find("/SHAREFOLDER/team/perm", "p p.txt");
    ASSERT_TRUE(entry);
    // Turns edit permission on and then off again. A fresh listing shows each value, so the flag
    // is checked as the server stores it.
    for (int flag : {1, 0}) {
        EXPECT_EQ(await([&](auto done) { Logic::chmodFile(entry->uk(), flag, done); }), 1);
        EXPECT_EQ(find("/SHAREFOLDER/team/perm", "p p.txt")->editpermission(), flag);
    }
}

TEST_F(Storage, SearchByNameAndAuthorWithReservedCharacters)
{
    ASSERT_EQ(mkdir("/FOLDER/find"), 1);
    ASSERT_EQ(put("/FOLDER/find", {{"R&D plan.txt", "1"}, {"R plan.txt", "2"}, {"notes.txt", "3"}}), 1);
    std::optional<Logic::EntryList> found;
    auto search = [&](const std::string& keyword, bool byName) {
        return await([&](auto done) {
            Logic::searchFolder("/FOLDER/find", keyword, byName, [&found, done](int r, std::optional<Logic::EntryList> l) {
                found = l;
                done(r);
            });
        });
    };
    // The keyword contains "&". Only "R&D plan.txt" may match, not "R plan.txt".
    ASSERT_EQ(search("R&D", true), 1);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0]->displayName(), "R&D plan.txt");

    // Searching by author with "Alice" finds all three files, since alice uploaded every one of
    // them.
    ASSERT_EQ(search("Alice", false), 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 3u);
}

TEST_F(Storage, PublishMakeFolderAndPrint)
{
    ASSERT_EQ(mkdir("/FOLDER/pub"), 1);
    // Making an existing folder ends with 5 and the "message_folder_exist" alert.
    EXPECT_EQ(mkdir("/FOLDER/pub"), 5);
    EXPECT_EQ(alertsShown(), (std::vector<RecordingAlertPresenter::Record>{{"message_folder_exist", "", "OK"}}));
    ASSERT_EQ(put("/FOLDER/pub", {{"my doc.pdf", "%PDF-1.4 small"}}), 1);
    auto doc = find("/FOLDER/pub", "my doc.pdf");
    ASSERT_TRUE(doc);

    Dictionary table;
    EXPECT_EQ(await([&](auto done) {
                  // The callback hands back a table. Its period is "3", matching the second
                  // argument, and it also carries a download URL containing "/weblink/", a
                  // non-empty password and a valid-day value.
                  Logic::publishFile(doc->uk(), 3, 5, 1, [&table, done](int r, Dictionary t) {
                      table = t;
                      done(r);
                  });
              }),
              1);
    EXPECT_EQ(table.stringOr("period", ""), "3");
    EXPECT_NE(table.stringOr("downloadUrl", "").find("/weblink/"), std::string::npos);
    EXPECT_FALSE(table.stringOr("downloadPassword", "").empty());
    EXPECT_FALSE(table.stringOr("validDay", "").empty());

    alerts->clear();
    // A net print request completes with 1 and queues a single alert. getNetPrintInfo then lists
    // one record whose fileName is the printed document's name.
    EXPECT_EQ(await([&](auto done) { Logic::netPrint(doc->uk(), "1234", "7", done); }), 1);
    const auto shown = alertsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "word_netprint_result");
    EXPECT_EQ(shown[0].message, "message_file_print_login_success");

    std::optional<std::vector<Dictionary>> prints;
    EXPECT_EQ(await([&](auto done) {
                  Logic::getNetPrintInfo([&prints, done](int r, std::optional<std::vector<Dictionary>> l) {
                      prints = l;
                      done(r);
                  });
              }),
              1);
    ASSERT_TRUE(prints);
    ASSERT_EQ(prints->size(), 1u);
    EXPECT_EQ((*prints)[0].stringOr("fileName", ""), "my doc.pdf");
}

// A 64x32 uncompressed BMP.
std::string bitmap()
{
    // Header values are written little-endian: a file size of 54 + 64·32·3 = 6198 bytes, reserved
    // 0, pixel data at offset 54, a 40-byte info header, width and height, 1 plane, 24 bits per
    // pixel, no compression, an image size of 6144, the two resolution fields of 2835, and 0 for
    // both colour counts.
    const int w = 64, h = 32;
    std::string bmp = "BM";
    auto u32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&bmp](uint16_t v) {
        bmp.push_back(static_cast<char>(v));
        bmp.push_back(static_cast<char>(v >> 8));
    };
    u32(54 + w * h * 3), u32(0), u32(54), u32(40), u32(w), u32(h), u16(1), u16(24), u32(0), u32(w * h * 3), u32(2835), u32(2835), u32(0), u32(0);
    // Every pixel gets the same three bytes. A row is 64·3 = 192 bytes, already a multiple of 4,
    // so no row padding is needed.
    for (int i = 0; i < w * h; ++i)
        bmp += std::string{'\x20', '\x80', '\x70'};
    return bmp;
}

TEST_F(Storage, ThumbnailOfANameWithSpacesIsFetched)
{
    ASSERT_EQ(mkdir("/FOLDER/pics"), 1);
    ASSERT_EQ(put("/FOLDER/pics", {{"my photo.bmp", bitmap()}, {"notes.txt", "text"}}), 1);
    // Both the queued and the direct thumbnail calls are tried with size 32.
    for (bool queued : {true, false}) {
        StorageServiceLogic::Image image;
        auto fetch = [&](const std::string& name) {
            return await([&](auto done) {
                auto finish = [&image, done](int r, StorageServiceLogic::Image i) {
                    image = i;
                    done(r);
                };
                if (queued)
                    Logic::downloadThumbnailImageWithQueue(find("/FOLDER/pics", name), 32, finish);
                else
                    Logic::downloadThumbnailImage(find("/FOLDER/pics", name), 32, finish);
            });
        };
        EXPECT_EQ(fetch("my photo.bmp"), 1);
        ASSERT_TRUE(image);
        // The thumbnail of the bitmap comes back starting with the JPEG start-of-image marker, FF
        // D8, while a text file yields no thumbnail.
        EXPECT_EQ(image->substr(0, 2), "\xff\xd8");
        EXPECT_NE(fetch("notes.txt"), 1);
    }
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(Storage, DownloadOverHttps)
{
    ReferenceService::Options options;
    options.https = true;
    // A second service that speaks HTTPS, with its own company and user. It is destroyed at the
    // end of the test.
    ReferenceService secure(options);
    ASSERT_TRUE(secure.running());
    secure.addCompany("acme");
    secure.addUser("acme", "alice", "secret-a", "Alice A");
    ASSERT_EQ(signIn(secure, true), 1);
    const std::string bytes = bytesOf(200000, 11);
    ASSERT_EQ(mkdir("/FOLDER/tls"), 1);
    ASSERT_EQ(put("/FOLDER/tls", {{"t.bin", bytes}}), 1);
    EXPECT_EQ(md5(download(find("/FOLDER/tls", "t.bin"))), md5(bytes));
    // Clearing the recorded URL makes the next test's SetUp sign back in to the plain service
    // instead of being skipped.
    signedInTo.clear();
}

// Opened for editing as the window does: the copy in the download cache,
// watched with the version it was downloaded at.
std::string openForEditing(const std::shared_ptr<fileInformation>& entry)
{
    // Returns the local path of the downloaded copy, or an empty string when the download fails.
    // Only a successful download is put under watch, starting from the entry's timestamp and with
    // "1" as the last argument.
    std::string path;
    std::optional<int> result;
    Logic::downloadFileToFile(entry, [&](int r, std::string p) {
        result = r;
        path = p;
    });
    MainQueue::shared().runUntil([&] { return result.has_value(); }, 120s);
    if (result != 1)
        return {};
    AppDataManager::shardAppDataManager().addWatchFile(entry->uk(), entry->uk(), path, entry->timestamp(), std::string("1"));
    return path;
}

// A save in the editor, `second` seconds on: the watcher's batch is handed
// over at once, and the main queue is not turned, so no upload started by
// an earlier save can have told its end yet.
void saveInEditor(const std::string& path, const std::string& bytes, int second)
{
    writeFile(path, bytes);
    // Each save sets the modification time to now plus `second` seconds, so a later save with a
    // larger offset is always strictly newer. For example, the saves at 10 and 20 are ten seconds
    // apart however fast they run.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(second));
    AppDataManager::shardAppDataManager().handleChangedPaths({path});
}

// Bob, signed in once for the tests that read or write as a colleague.
OtherClient& bob()
{
    // Created on first use, never deleted, and shared by every later test, so that bob signs in
    // only once for the whole suite.
    static OtherClient* client = nullptr;
    if (!client)
        client = new OtherClient(*Storage::serviceForColleagues(), "bob", "secret-b");
    return *client;
}

// Counts NOTIFICATION_WATCH_FILE_UPLOADED notifications for as long as the object lives. The
// destructor removes the observer because the lambda captures `this`.
class WatchedUploads {
public:
    WatchedUploads()
    {
        token_ = NotificationCenter::defaultCenter().addObserver("NOTIFICATION_WATCH_FILE_UPLOADED", [this](const Notification&) { ++count; });
    }
    ~WatchedUploads() { NotificationCenter::defaultCenter().removeObserver(token_); }
    int count = 0;

private:
    NotificationCenter::Token token_ = 0;
};

TEST_F(Storage, ASaveDuringTheUploadOfTheOneBeforeGoesUpAfterIt)
{
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/twice"), 1);
    ASSERT_EQ(put("/SHAREFOLDER/team/twice", {{"t.txt", "original"}}), 1);
    Logic::installWatchedFileUploader();
    auto entry = find("/SHAREFOLDER/team/twice", "t.txt");
    const std::string copy = openForEditing(entry);
    ASSERT_FALSE(copy.empty());
    saveInEditor(copy, "first save", 10);
    saveInEditor(copy, "second save", 20);
    // The wait ends once no edits are left unsent or an alert appears. The colleague's download
    // then has to show the later save, and any alert fails the test.
    MainQueue::shared().runUntil([&] { return !AppDataManager::shardAppDataManager().hasUnsentEdits(entry->uk()) || !alerts->alerts().empty(); },
                                 120s);
    AppDataManager::shardAppDataManager().removeWatchFile(entry->uk());
    EXPECT_EQ(bob().download(entry->uk()), "second save");
    for (const auto& alert : alertsShown())
        ADD_FAILURE() << alert.title << " / " << alert.message;
}

// An editor that writes the file in place while its previous save is going
// up makes that upload fail (the bytes no longer match what was announced).
// The newer save follows at once; the user hears of a failure only if it
// fails too.
TEST_F(Storage, AnUploadSpoiltByTheNextSaveIsNotReportedAsLost)
{
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/spoilt"), 1);
    ASSERT_EQ(put("/SHAREFOLDER/team/spoilt", {{"s.txt", "original"}}), 1);
    Logic::installWatchedFileUploader();
    auto entry = find("/SHAREFOLDER/team/spoilt", "s.txt");
    const std::string copy = openForEditing(entry);
    ASSERT_FALSE(copy.empty());
    // For the one request whose path matches spoilt/s.txt (times=1), the service answers with
    // status 400 and an InvalidArgument code. The rule is cleared again after the wait.
    writeFile(home->path() / "faults", "* spoilt/s\\.txt status 400 <Code>InvalidArgument</Code> times=1\n");
    saveInEditor(copy, "first save", 10);
    saveInEditor(copy, "second save", 20);
    MainQueue::shared().runUntil([&] { return !AppDataManager::shardAppDataManager().hasUnsentEdits(entry->uk()) || !alerts->alerts().empty(); },
                                 120s);
    writeFile(home->path() / "faults", "");
    AppDataManager::shardAppDataManager().removeWatchFile(entry->uk());
    EXPECT_EQ(bob().download(entry->uk()), "second save");
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(Storage, AColleaguesSaveBetweenTwoOfOursIsNotOverwritten)
{
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/edit"), 1);
    ASSERT_EQ(put("/SHAREFOLDER/team/edit", {{"plan.txt", "original"}}), 1);
    Logic::installWatchedFileUploader();
    auto entry = find("/SHAREFOLDER/team/edit", "plan.txt");
    const std::string copy = openForEditing(entry);
    ASSERT_FALSE(copy.empty());
    WatchedUploads uploads;
    // A slow upload of another file right behind ours on the single-upload
    // queue: whatever our upload does after its reply waits for it.
    writeFile(home->path() / "faults", "POST /slow\\.txt delay 3000\n");
    saveInEditor(copy, "ours, first", 10);
    writeFile(local.path() / "slow.txt", "slow");
    std::optional<int> slow;
    Logic::uploadFileByFile((local.path() / "slow.txt").string(), "/FOLDER", [&](int r) { slow = r; });
    // Polls bob's view every 10 ms, up to 2000 times (about 20 seconds), until the first save has
    // arrived on the server.
    for (int tries = 0; tries < 2000 && bob().download(entry->uk()) != "ours, first"; ++tries)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(bob().download(entry->uk()), "ours, first");
    writeFile(local.path() / "bob.txt", "bob's version");
    // bob saves over the file after our first save, so the server now holds a version our copy was
    // not made from.
    ASSERT_EQ(bob().upload((local.path() / "bob.txt").string(), entry->uk()), 1);
    // One watched upload (ours) and the slow upload must both have finished before the second
    // save.
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return uploads.count == 1 && slow; }, 120s));
    writeFile(home->path() / "faults", "");

    // The second save is based on the version before bob's. It raises the conflict alert naming
    // plan.txt instead of uploading, so bob's bytes stay and the upload count stays at 1.
    saveInEditor(copy, "ours, second", 20);
    MainQueue::shared().runUntil([&] { return !alerts->alerts().empty() || uploads.count == 2; }, 120s);
    AppDataManager::shardAppDataManager().removeWatchFile(entry->uk());
    EXPECT_EQ(bob().download(entry->uk()), "bob's version");
    EXPECT_EQ(alertsShown(),
              (std::vector<RecordingAlertPresenter::Record>{{"", Localization::format("custom_watch_file_conflict", {"plan.txt"}), "OK"}}));
    EXPECT_EQ(uploads.count, 1);
}

// Edits kept at a sign-out go up at the next sign-in naming the version they
// were made on: one whose file a colleague changed meanwhile stays kept.
TEST_F(Storage, KeptEditsGoUpNamingTheVersionTheyWereMadeOn)
{
    ASSERT_EQ(mkdir("/SHAREFOLDER/team/kept"), 1);
    std::vector<Dictionary> originals;
    for (const char* name : {"a.txt", "b.txt"}) {
        writeFile(local.path() / name, "original");
        originals.push_back(Dictionary{{"filePath", (local.path() / name).string()}, {"serverPath", std::string("/SHAREFOLDER/team/kept")}});
    }
    // Editable by the others of the share, so that bob may save over them.
    ASSERT_EQ(await([&](auto done) { Logic::uploadFiles(originals, std::string("1"), done); }), 1);
    Logic::installWatchedFileUploader();
    auto& manager = AppDataManager::shardAppDataManager();
    auto a = find("/SHAREFOLDER/team/kept", "a.txt");
    auto b = find("/SHAREFOLDER/team/kept", "b.txt");
    std::vector<std::string> copies{openForEditing(a), openForEditing(b)};
    for (const auto& copy : copies) {
        ASSERT_FALSE(copy.empty());
        writeFile(copy, "kept edit");
        // Both copies get modification times 10 seconds in the future, so they count as edited.
        fs::last_write_time(copy, fs::file_time_type::clock::now() + 10s);
    }
    // Keeping the unsent edits empties the unsent list and removes the copies from the watched
    // locations.
    ASSERT_TRUE(manager.keepUnsentEdits());
    EXPECT_TRUE(manager.unsentEdits().empty());
    for (const auto& copy : copies)
        EXPECT_FALSE(fs::exists(copy));
    writeFile(local.path() / "bob.txt", "bob's version");
    // Between keeping and sending, bob changes b.txt on the server.
    ASSERT_EQ(bob().upload((local.path() / "bob.txt").string(), b->uk()), 1);

    std::optional<std::size_t> left;
    // The callback reports how many kept edits are left after sending. One is left: a.txt goes up,
    // while b.txt stays kept with its copy still holding "kept edit", and a conflict alert names
    // b.txt.
    manager.sendKeptEdits([&](std::size_t n) { left = n; });
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return left.has_value(); }, 120s));
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(bob().download(a->uk()), "kept edit");
    EXPECT_EQ(bob().download(b->uk()), "bob's version");
    const auto kept = KeptEdits::inTemporaryArea().list();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].uk, b->uk());
    EXPECT_EQ(readFile(kept[0].copy), "kept edit");
    EXPECT_EQ(alertsShown(),
              (std::vector<RecordingAlertPresenter::Record>{{"", Localization::format("custom_watch_file_conflict", {"b.txt"}), "OK"}}));
    // The remaining kept edit is removed so that it does not carry over into later tests.
    KeptEdits::remove(kept[0]);
}

}  // namespace
