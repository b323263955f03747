#include "app/AppDataManager.h"
#include "app/ProxySettings.h"
#include "model/Path.h"
#include "platform/MainQueue.h"
#include "platform/ManualClock.h"
#include "platform/RecordingAlertPresenter.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A shared state of its own, over a private application folder.
class SharedState : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        manager = std::make_unique<AppDataManager>();
    }
    void TearDown() override
    {
        manager.reset();
        unsetenv("XDG_DATA_HOME");
    }

    TempDir home;
    std::unique_ptr<AppDataManager> manager;
};

std::shared_ptr<fileInformation> entry(const std::string& uk, const std::string& fullPath, std::uint64_t type = 0)
{
    auto e = std::make_shared<fileInformation>();
    e->setUk(uk);
    e->setFullPath(fullPath);
    e->setFileType(type);
    return e;
}

}  // namespace

TEST(Permissions, ReadOnlyAndMoveFollowTheirOrderOfTests)
{
    struct Case {
        const char* what;
        std::shared_ptr<fileInformation> entry;
        bool readOnly;
        bool canMove;
        bool owner;
    };
    auto mine = entry("/FILE/a.txt", "/a.txt");
    auto offline = entry("/FILE/b.txt", "/b.txt");
    offline->setIsOffLineMode(true);
    auto sharedOwn = entry("/SHAREFILE/Team/x.txt", "/Team/x.txt");
    sharedOwn->setOwner("alice");
    auto sharedOther = entry("/SHAREFILE/Team/y.txt", "/Team/y.txt");
    sharedOther->setOwner("bob");
    auto sharedEditable = entry("/SHAREFILE/Team/z.txt", "/Team/z.txt");
    sharedEditable->setOwner("bob");
    sharedEditable->setEditpermission(1);
    auto lockedByBob = entry("/SHAREFILE/Team/l.txt", "/Team/l.txt");
    lockedByBob->setOwner("alice");
    lockedByBob->setLockUserId("bob");
    auto lockedByMe = entry("/SHAREFILE/Team/m.txt", "/Team/m.txt");
    lockedByMe->setOwner("alice");
    lockedByMe->setLockUserId("alice");
    auto topFolder = entry("/SHAREFOLDER/Team", "/Team", 1);
    topFolder->setIsManager(true);
    auto shareRoot = entry("/SHAREFOLDER", "", 1);
    auto managed = entry("/SHAREFILE/Team/q.txt", "/Team/q.txt");
    managed->setOwner("bob");
    managed->setIsReadOnly(true);
    managed->setIsManager(true);
    auto readOnlyFlag = entry("/SHAREFILE/Team/r.txt", "/Team/r.txt");
    readOnlyFlag->setOwner("alice");
    readOnlyFlag->setIsReadOnly(true);
    auto subFolder = entry("/SHAREFOLDER/Team/sub", "/Team/sub", 1);
    subFolder->setOwner("alice");

    const Case cases[] = {
        {"own private file", mine, false, true, true},
        {"offline entry", offline, true, false, true},
        {"shared file I own", sharedOwn, false, true, true},
        {"shared file of another, not editable", sharedOther, true, false, false},
        {"shared file of another, editable", sharedEditable, false, false, false},
        {"locked by another", lockedByBob, true, false, true},
        {"locked by me", lockedByMe, false, true, true},
        {"top-level shared folder, even for a manager", topFolder, true, true, true},
        {"the shared root", shareRoot, true, false, false},
        {"manager ignores the read-only flag", managed, false, true, true},
        {"read-only flag", readOnlyFlag, true, false, true},
        {"own shared sub-folder", subFolder, false, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppDataManager::isFileReadOnly(*c.entry, "alice"), c.readOnly) << c.what;
        EXPECT_EQ(AppDataManager::canMove(*c.entry, "alice"), c.canMove) << c.what;
        EXPECT_EQ(AppDataManager::isOwnerFile(*c.entry, "alice"), c.owner) << c.what;
    }
}

TEST(Permissions, DragCopiesOrMovesByModifierKeys)
{
    const auto option = AppDataManager::optionKeyFlag;
    const auto command = AppDataManager::commandKeyFlag;
    auto myFolder = entry("/FOLDER/docs", "/docs", 1);
    auto sameShare = entry("/SHAREFOLDER/Team/sub", "/Team/sub", 1);
    auto otherShare = entry("/SHAREFOLDER/Other", "/Other", 1);
    const Dictionary fromMine{{"uk", std::string("/FILE/a.txt")}, {"fullpath", std::string("/a.txt")}};
    const Dictionary fromShare{{"uk", std::string("/SHAREFILE/Team/a.txt")}, {"fullpath", std::string("/Team/a.txt")}};
    struct Case {
        const Dictionary* source;
        std::shared_ptr<fileInformation> target;
        std::uint64_t flags;
        bool copies;
    } cases[] = {
        {&fromMine, myFolder, 0, false},        {&fromMine, myFolder, option, true},      {&fromMine, sameShare, 0, true},
        {&fromMine, sameShare, command, false}, {&fromShare, sameShare, 0, false},        {&fromShare, sameShare, option, true},
        {&fromShare, otherShare, 0, true},      {&fromShare, otherShare, command, false}, {&fromShare, myFolder, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppDataManager::needCopyBySrc(*c.source, *c.target, c.flags), c.copies)
            << c.source->stringOr("uk", "") << " -> " << c.target->uk() << " flags " << c.flags;
}

TEST(RootNodes, TypesGiveTheirPaths)
{
    const std::tuple<int, const char*, const char*> cases[] = {
        {1, "/FOLDER", ""},
        {2, "/FOLDER/Photos", "/Photos"},
        {3, "/FOLDER/Memo", "/Memo"},
        {4, "/FOLDER/Recorder", "/Recorder"},
        {5, "/FOLDER/.Favorite.", "/.Favorite"},
        {6, "/SHAREFOLDER", ""},
        {9, "/", ""},
    };
    for (const auto& [type, uk, fullPath] : cases) {
        auto node = AppDataManager::createRootNodeByType(type);
        EXPECT_EQ(node->uk(), uk);
        EXPECT_EQ(node->fullPath(), fullPath);
        EXPECT_TRUE(node->isFolder());
        EXPECT_EQ(node->indexColumnAt(), -1);
    }
    ASSERT_EQ(AppDataManager::siderNodes().size(), 2u);
    EXPECT_EQ(AppDataManager::siderNodes()[1].first, "共有 ");
}

TEST(Proxy, EnvironmentFormsAndNetrcPasswords)
{
    auto proxy = ProxySettings::parse("http://us%40er:p%3Ass@proxy.local:3128/");
    EXPECT_EQ(proxy.host, "proxy.local");
    EXPECT_EQ(proxy.port, 3128);
    EXPECT_EQ(proxy.user, "us@er");
    EXPECT_EQ(proxy.password, "p:ss");
    proxy = ProxySettings::parse("[::1]:8080");
    EXPECT_EQ(proxy.host, "::1");
    EXPECT_EQ(proxy.port, 8080);
    EXPECT_FALSE(proxy.user);

    std::string user, password;
    EXPECT_TRUE(ProxySettings::credentialsFromNetrc("machine other login x password y\nmachine proxy.local\n login kim\n password s3cret\n",
                                                    "proxy.local", user, password));
    EXPECT_EQ(user, "kim");
    EXPECT_EQ(password, "s3cret");
    EXPECT_FALSE(ProxySettings::credentialsFromNetrc("default login a password b", "proxy.local", user, password));

    TempDir home;
    writeFile(home / ".netrc", "machine gate.example login ann password from-netrc\n");
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
    setenv("https_proxy", "http://gate.example:8443", 1);
    std::optional<std::string> host, foundUser, foundPassword;
    int port = 0;
    AppDataManager::detectHttpsProxyReturningHostname(host, port, foundUser, foundPassword);
    unsetenv("https_proxy");
    setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(host, "gate.example");
    EXPECT_EQ(port, 8443);
    EXPECT_EQ(foundUser, "ann");
    EXPECT_EQ(foundPassword, "from-netrc");
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    AppDataManager::detectHttpProxyReturningHostname(host, port, foundUser, foundPassword);
    EXPECT_FALSE(host);
    EXPECT_EQ(port, 0);
}

TEST_F(SharedState, ExecutorIsBuiltFromTheConfigurationAndValidatesCertificates)
{
    auto& config = *manager->configDefine();
    config.setServerIP("storage.example");
    config.setServerPort(8443);
    config.setLoginServerIP("auth.example");
    config.setLoginServerPort(9443);
    config.setUseHttps(1);
    manager->initCloudService();
    const auto& built = *manager->cloudSrv()->storage()->config();
    EXPECT_EQ(built.connectUrl, "https://storage.example:8443");
    EXPECT_EQ(built.authenticationUrl(), "https://auth.example:9443");
    EXPECT_TRUE(built.sslValidate);
    EXPECT_EQ(built.maxUploadSize, 1048576u);
    EXPECT_FALSE(config.baseUUID().empty());
    EXPECT_EQ(built.baseUUID, config.baseUUID());

    config.setSslValidate(0);
    config.setCaCertificatePath("/etc/private-ca.pem");
    const auto before = manager->cloudSrv();
    manager->initCloudService();
    EXPECT_NE(manager->cloudSrv(), before);
    EXPECT_FALSE(manager->cloudSrv()->storage()->config()->sslValidate);
    EXPECT_EQ(manager->cloudSrv()->storage()->config()->caCertificatePath, "/etc/private-ca.pem");
}

// A first start keeps the installation's identity in the one file it
// writes; building the executor afterwards writes nothing more.
TEST_F(SharedState, FirstStartWritesTheConfigurationOnceWithItsIdentity)
{
    const fs::path file = Path::pathOfConfigEntity("ConfigInfo", false);
    ASSERT_TRUE(fs::exists(file));
    const std::string identity = manager->configDefine()->baseUUID();
    EXPECT_FALSE(identity.empty());
    EXPECT_NE(readFile(file).find(identity), std::string::npos) << readFile(file);
    struct stat written {};
    ASSERT_EQ(::stat(file.c_str(), &written), 0);

    manager->initCloudService();
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, written.st_ino) << "the configuration was written again";
    EXPECT_EQ(manager->configDefine()->baseUUID(), identity);
}

TEST_F(SharedState, AutomaticLogoutCountsFromTheLastRequest)
{
    auto clock = std::make_shared<ManualClock>();
    auto& main = MainQueue::shared();
    main.setClock(clock);
    int logouts = 0;
    manager->setLogoutHandler([&] { ++logouts; });
    manager->configDefine()->setIsAutoSignOut(1);
    manager->configDefine()->setExpireTime(600);

    manager->startAutoLogoutTime();
    EXPECT_TRUE(manager->isRunLogoutTime());
    clock->advance(500s);
    main.drain();
    manager->onNotificationServerAccessCompleted();
    clock->advance(599s);  // 1,099 s after login
    main.drain();
    EXPECT_EQ(logouts, 0);
    clock->advance(1s);  // 1,100 s
    main.drain();
    EXPECT_EQ(logouts, 1);
    EXPECT_FALSE(manager->isRunLogoutTime());

    // No expiry time (or a negative one): nothing is ever scheduled.
    for (std::int64_t none : {0, -5}) {
        manager->configDefine()->setExpireTime(none);
        manager->startAutoLogoutTime();
        EXPECT_FALSE(manager->isRunLogoutTime());
    }
    clock->advance(100000s);
    main.drain();
    EXPECT_EQ(logouts, 1);
    main.setClock(nullptr);
}

TEST_F(SharedState, WatchListKeepsOneEntryPerFile)
{
    TempDir dir;
    writeFile(dir / "a.txt", "v1");
    manager->addWatchFile("/FILE/docs/a.txt", "/My/docs/a.txt", (dir / "a.txt").string(), "t1", "1");
    manager->addWatchFile("/FILE/docs/a.txt", "/My/docs/a.txt", (dir / "a.txt").string(), "t2", "0");
    auto info = manager->getWatchInfoByUk("a.txt");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->stringOr("timestamp", ""), "t2");
    EXPECT_FALSE(manager->isModified("a.txt"));
    manager->addWatchFile("/FILE/missing", "/missing", (dir / "missing").string(), std::nullopt, std::nullopt);
    EXPECT_FALSE(manager->getWatchInfoByUk("missing"));
    manager->removeWatchFile("/FILE/docs/a.txt");
    EXPECT_FALSE(manager->getWatchInfoByUk("a.txt"));
}

TEST_F(SharedState, SavedEditIsUploadedOnceAndAFailedUploadIsReportedAndRetried)
{
    auto alerts = std::make_shared<RecordingAlertPresenter>();
    AlertPresenter::install(alerts);
    struct Upload {
        std::string local, remote, display;
        bool newFlag;
        std::optional<std::string> timestamp;
    };
    std::vector<Upload> uploads;
    int answer = 2;
    manager->setWatchedFileUploader([&](const std::string& local, const std::string& remote, int, const std::string& display, bool newFlag,
                                        const std::optional<std::string>& timestamp, const std::string&, const std::optional<std::string>&,
                                        AppDataManager::WatchedUploadEnd done) {
        uploads.push_back({local, remote, display, newFlag, timestamp});
        done(answer, std::nullopt);
    });
    manager->initFileStream();
    // The download cache keeps each copy in a folder named after its key.
    const std::string folder = Path::temporaryDirectory() + "/file_cache/report.txt";
    std::filesystem::create_directories(folder);
    const std::string copy = folder + "/report.txt";
    writeFile(copy, "original");
    manager->addWatchFile("/FILE/docs/report.txt", "/docs/report.txt", copy, "ts-1", "1");
    std::this_thread::sleep_for(20ms);

    writeFile(copy, "edited once");
    writeFile(copy, "edited twice");
    auto& main = MainQueue::shared();
    ASSERT_TRUE(main.runUntil([&] { return !uploads.empty(); }, 5s));
    main.runFor(300ms);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].local, copy);
    EXPECT_EQ(uploads[0].remote, "/FILE/docs/report.txt");
    EXPECT_EQ(uploads[0].display, "report.txt");
    EXPECT_FALSE(uploads[0].newFlag);
    EXPECT_EQ(uploads[0].timestamp, "ts-1");
    main.drain();
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_NE(alerts->alerts()[0].message.find("report.txt"), std::string::npos) << alerts->alerts()[0].message;
    // Still marked changed, so the next event sends it again.
    EXPECT_TRUE(manager->isModified("report.txt"));

    answer = 1;
    std::this_thread::sleep_for(20ms);
    writeFile(copy, "edited again");
    ASSERT_TRUE(main.runUntil([&] { return uploads.size() == 2; }, 5s));
    EXPECT_FALSE(manager->isModified("report.txt"));

    // After clearing the temporary area (at every logout) an edit made once
    // the file is opened again is still seen.
    manager->clearCache();
    std::this_thread::sleep_for(50ms);
    std::filesystem::create_directories(folder);
    writeFile(copy, "opened again");
    manager->addWatchFile("/FILE/docs/report.txt", "/docs/report.txt", copy, "ts-2", "1");
    std::this_thread::sleep_for(50ms);
    writeFile(copy, "edited after a new sign-in");
    ASSERT_TRUE(main.runUntil([&] { return uploads.size() == 3; }, 5s));
    EXPECT_EQ(uploads[2].timestamp, "ts-2");

    // A file nobody watches changes nothing.
    std::filesystem::create_directories(Path::temporaryDirectory() + "/file_cache/other");
    writeFile(Path::temporaryDirectory() + "/file_cache/other/x.txt", "x");
    main.runFor(1500ms);
    EXPECT_EQ(uploads.size(), 3u);
    AlertPresenter::install(nullptr);
}

// The download cache keeps one folder per server folder, so opened files of
// one folder share it: each saved copy goes up as its own entry, and an
// editor's swap file beside them goes nowhere.
TEST_F(SharedState, CopiesSharingAFolderGoUpAsTheirOwnEntries)
{
    std::vector<std::pair<std::string, std::string>> uploads;  // local, remote
    manager->setWatchedFileUploader([&](const std::string& local, const std::string& remote, int, const std::string&, bool,
                                        const std::optional<std::string>&, const std::string&, const std::optional<std::string>&,
                                        AppDataManager::WatchedUploadEnd done) {
        uploads.emplace_back(local, remote);
        done(1, std::nullopt);
    });
    manager->initFileStream();
    const std::string folder = Path::temporaryDirectory() + "/file_cache/u7";
    std::filesystem::create_directories(folder);
    writeFile(folder + "/a.txt", "a");
    writeFile(folder + "/b.txt", "b");
    manager->addWatchFile("/FILE/docs/a.txt", "/FILE/docs/a.txt", folder + "/a.txt", "1", "0");
    manager->addWatchFile("/FILE/docs/b.txt", "/FILE/docs/b.txt", folder + "/b.txt", "1", "0");
    std::this_thread::sleep_for(20ms);

    writeFile(folder + "/.b.txt.swp", "swap");
    writeFile(folder + "/b.txt", "b edited");
    auto& main = MainQueue::shared();
    ASSERT_TRUE(main.runUntil([&] { return !uploads.empty(); }, 5s));
    main.runFor(1500ms);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0], std::make_pair(folder + "/b.txt", std::string("/FILE/docs/b.txt")));
    manager->removeWatchFile("/FILE/docs/a.txt");
    manager->removeWatchFile("/FILE/docs/b.txt");
}

// Another program on the same application folder (the command line, a second
// client) starts its own shared state while copies are open in editors; a
// client clears only the copies it downloaded, and none whose edits have not
// reached the service.
TEST_F(SharedState, ClearingRemovesOnlyTheCopiesThisClientOwnsAndHasSent)
{
    const fs::path cache = fs::path(Path::temporaryDirectory()) / "file_cache";
    const fs::path theirs = cache / "F1" / "theirs.txt";
    const fs::path sent = cache / "F2" / "sent.txt";
    const fs::path unsent = cache / "F2" / "unsent.txt";
    for (const auto& copy : {theirs, sent, unsent}) {
        fs::create_directories(copy.parent_path());
        writeFile(copy, "opened");
    }
    AppDataManager another;
    EXPECT_TRUE(fs::exists(theirs));

    for (const auto& copy : {sent, unsent}) {
        manager->ownCacheFile(copy.string());
        manager->addWatchFile("/FILE/" + copy.filename().string(), "/" + copy.filename().string(), copy.string(), "1", "0");
    }
    writeFile(unsent, "edited");
    fs::last_write_time(unsent, fs::file_time_type::clock::now() + 10s);
    another.clearCache();
    manager->clearCache();
    EXPECT_EQ(readFile(theirs), "opened");
    EXPECT_FALSE(fs::exists(sent));
    EXPECT_EQ(readFile(unsent), "edited");
    EXPECT_TRUE(manager->hasUnsentEdits("/FILE/unsent.txt"));
}
