/*
 * Runs whole client commands against an in-process reference service, once per transport: plain
 * HTTP, HTTPS, and HTTP through a proxy that asks for credentials. Client builds the config,
 * adaptor and CloudService the way the application does, and each of its helpers wraps a
 * CommandFactory command, runs it through doCommand and hands back the command or its commandRes.
 * EndToEnd::SetUp starts the service with an empty faults file, adds a company, two users and a
 * share, starts the proxy when needed and signs alice in. A test can rewrite the faults file later
 * to make the service fail requests. Throughout, a commandRes of 1 is treated as success.
 */
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "local/Digest.h"
#include "model/fileInformation.h"
#include "platform/NotificationCenter.h"
#include "protocol/CredentialString.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"
#include "support/TinyProxy.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Only https sets useHttps, so the proxy case also talks plain HTTP to the service.
enum class Transport { http, https, proxy };

// One signed-in client: the adaptor and executor as the application builds
// them, pointed at the reference service.
class Client {
public:
    // proxyPort is read only for Transport::proxy; callers pass 0 otherwise.
    Client(const ReferenceService& service, Transport transport, int proxyPort)
    {
        config_ = std::make_shared<StorageServiceConfig>();
        config_->connectUrl = service.storageURL();
        const std::string auth = service.authURL();
        // The login port is the number after the last colon of the auth URL, so an auth URL ending
        // in ":8443" gives 8443; the host is fixed to loopback rather than taken from the URL.
        const auto colon = auth.rfind(':');
        config_->loginIP = "127.0.0.1";
        config_->loginPort = std::stoi(auth.substr(colon + 1));
        config_->useHttps = transport == Transport::https;
        // Validation stays on, with the service's own certificate as the CA, so the HTTPS case
        // really checks the chain.
        config_->caCertificatePath = service.certFile();
        config_->sslValidate = true;
        config_->osLanguage = "en-US";
        if (transport == Transport::proxy) {
            config_->useProxy = true;
            config_->proxyHost = "127.0.0.1";
            config_->proxyPort = proxyPort;
            // These must match the credentials EndToEnd::SetUp gives TinyProxy.
            config_->proxyUser = "proxyuser";
            config_->proxyPass = "proxypass";
        }
        adaptor_ = std::make_shared<RestStorageServiceAdaptor>(config_);
        service_ = std::make_shared<CloudService>(adaptor_);
    }

    // Returns the same shared command so callers can read commandRes and outputs straight after
    // doCommand returns.
    CommandFactory::Command run(CommandFactory::Command command)
    {
        service_->doCommand(1, command);
        return command;
    }

    int login(const std::string& user, const std::string& password)
    {
        // A failed connect returns its own code, and login is not tried.
        if (int connected = run(CommandFactory::makeConnectCommand())->commandRes; connected != 1)
            return connected;
        // The credential joins company, user, password and a fixed fourth field into one string.
        return run(CommandFactory::makeLoginCommand(CredentialString::join({"acme", user, password, "dc09" + std::string(32, 'A')})))->commandRes;
    }

    // The code comes back through result because the returned list alone cannot tell an empty
    // folder from a failed listing.
    FileList list(const std::string& folder, int* result = nullptr)
    {
        auto command = run(CommandFactory::makeLsCommand(folder));
        if (result)
            *result = command->commandRes;
        return *command->outputParameter->fileInfo;
    }

    // Lists the folder again on each call, so the answer reflects the server after the latest
    // command; returns nullptr when no display name matches.
    std::shared_ptr<fileInformation> find(const std::string& folder, const std::string& name)
    {
        for (const auto& entry : list(folder))
            if (entry->displayName() == name)
                return entry;
        return nullptr;
    }

    int makeFolder(const std::string& path)
    {
        // A folder is made by a put with no local path, an empty memory buffer and cmdType
        // "makeFolder".
        auto command = CommandFactory::makePutCommand("", path, std::make_shared<std::string>());
        command->applicationType = "folder";
        command->postOrPut = 1;
        command->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"cmdType", std::string("makeFolder")}});
        return run(command)->commandRes;
    }

    CommandFactory::Command upload(const std::string& local, const std::string& remote)
    {
        // With a null memory buffer the put takes its bytes from the local file.
        auto command = CommandFactory::makePutCommand(local, remote, nullptr);
        command->applicationType = "file";
        command->postOrPut = 1;
        return run(command);
    }

    int lock(const std::string& uk, bool on, std::string* reply = nullptr)
    {
        std::string path = uk;
        // Maps the file key to its lock path by replacing the first "/FILE/" or "/SHAREFILE/".
        // "/SHAREFILE/Team/plan.txt" has no "/FILE/" in it, so only the second pair applies and it
        // becomes "/LOCKSHAREFILE/Team/plan.txt".
        for (auto [from, to] : {std::pair<std::string, std::string>{"/FILE/", "/LOCKFILE/"}, {"/SHAREFILE/", "/LOCKSHAREFILE/"}})
            if (auto at = path.find(from); at != std::string::npos)
                path.replace(at, from.size(), to);
        auto command = CommandFactory::makePutCommand("", path, std::make_shared<std::string>());
        command->applicationType = "file";
        command->userInfo = 10;
        // The lock headers carry the user id and name from the adaptor's account info on this
        // client's config, and a flag of "1" to lock or "0" to unlock.
        command->inputParameter->cmdOption =
            std::make_shared<Dictionary>(Dictionary{{"x-zks-lock-userid", config_->adapterInfo->acountInfo().UserId},
                                                    {"x-zks-lock-username", config_->adapterInfo->acountInfo().UserName},
                                                    {"x-zks-lock-flg", std::string(on ? "1" : "0")}});
        run(command);
        if (reply)
            *reply = command->commandRestringWhenErr;
        return command->commandRes;
    }

    const std::shared_ptr<StorageServiceConfig>& config() const { return config_; }

private:
    std::shared_ptr<StorageServiceConfig> config_;
    std::shared_ptr<RestStorageServiceAdaptor> adaptor_;
    std::shared_ptr<CloudService> service_;
};

class EndToEnd : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        ReferenceService::Options options;
        options.https = GetParam() == Transport::https;
        // The faults file exists and is empty before the service starts; tests write rules into it
        // and clear it again.
        faults = dir / "faults";
        writeFile(faults, "");
        options.faultsFile = faults.string();
        service = std::make_unique<ReferenceService>(options);
        ASSERT_TRUE(service->running());
        ASSERT_TRUE(service->addCompany("acme"));
        ASSERT_TRUE(service->addUser("acme", "alice", "alice-pw", "Alice Liddell", false, 0));
        ASSERT_TRUE(service->addUser("acme", "bob", "bob-pw", "Bob Builder"));
        ASSERT_TRUE(service->addShare("acme", "Team", {"alice", "bob"}));
        // Only the proxy case starts a proxy; the other cases pass port 0 to Client.
        if (GetParam() == Transport::proxy)
            proxy = std::make_unique<TinyProxy>("proxyuser", "proxypass");
        alice = std::make_unique<Client>(*service, GetParam(), proxy ? proxy->port() : 0);
        ASSERT_EQ(alice->login("alice", "alice-pw"), 1);
    }

    TempDir dir;
    std::filesystem::path faults;
    std::unique_ptr<ReferenceService> service;
    std::unique_ptr<TinyProxy> proxy;
    std::unique_ptr<Client> alice;
};

}  // namespace

TEST_P(EndToEnd, UploadInterruptedAndResumedThenDownloadedByteExact)
{
    ASSERT_EQ(alice->makeFolder("/FOLDER/docs"), 1);
    // Just over two mebibytes, so the upload takes more than one chunk.
    const std::string content = bytesOf(2 * 1048576 + 4321, 1);
    writeFile(dir / "up.bin", content);
    // Every try of the first chunk loses its connection half-way through.
    writeFile(faults, "POST /FILE/docs/up\\.bin\\?md5=.*&size= drop-request 500000\n");
    auto first = alice->upload((dir / "up.bin").string(), "/FILE/docs/up.bin");
    EXPECT_EQ(first->commandRes, 2);
    EXPECT_EQ(first->uploadedSize, 0);
    writeFile(faults, "");
    // A second run asks the server where it stopped and sends only the rest.
    auto resumed = alice->upload((dir / "up.bin").string(), "/FILE/docs/up.bin");
    ASSERT_EQ(resumed->commandRes, 1);

    const auto entry = alice->find("/FOLDER/docs", "up.bin");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fileSize(), content.size());
    EXPECT_EQ(entry->uk(), "/FILE/docs/up.bin");

    auto get = CommandFactory::makeGetCommand((dir / "down.bin").string(), entry->uk(), std::make_shared<std::string>());
    get->applicationType = "file";
    ASSERT_EQ(alice->run(get)->commandRes, 1);
    // Comparing MD5 digests catches any byte that is wrong, missing or extra in the download.
    EXPECT_EQ(Digest::fileMD5((dir / "down.bin").string()), Digest::MD5DigestString(content));
}

TEST_P(EndToEnd, CopyMoveRenameDeleteAndPermission)
{
    ASSERT_EQ(alice->makeFolder("/FOLDER/src"), 1);
    ASSERT_EQ(alice->makeFolder("/FOLDER/dst"), 1);
    writeFile(dir / "a.txt", "alpha");
    ASSERT_EQ(alice->upload((dir / "a.txt").string(), "/FILE/src/a.txt")->commandRes, 1);

    // Copy takes its options as a dictionary; accessFlag is passed as an int64.
    auto options = std::make_shared<Dictionary>(Dictionary{{"accessFlag", std::int64_t(1)}});
    auto copy = CommandFactory::makeCpCommand("/FILE/src/a.txt", "/FOLDER/dst", options);
    copy->applicationType = "file";
    ASSERT_EQ(alice->run(copy)->commandRes, 1);
    ASSERT_TRUE(alice->find("/FOLDER/dst", "a.txt"));

    // A rename is a move within the same folder; the old name must be gone and the new one
    // present.
    auto rename = CommandFactory::makeMvCommand("/FILE/dst/a.txt", "/FILE/dst/b.txt");
    rename->applicationType = "file";
    ASSERT_EQ(alice->run(rename)->commandRes, 1);
    EXPECT_FALSE(alice->find("/FOLDER/dst", "a.txt"));
    ASSERT_TRUE(alice->find("/FOLDER/dst", "b.txt"));

    // Moving a whole folder uses FOLDER keys and applicationType "folder", and it lands under src
    // as "moved".
    auto move = CommandFactory::makeMvCommand("/FOLDER/dst", "/FOLDER/src/moved");
    move->applicationType = "folder";
    ASSERT_EQ(alice->run(move)->commandRes, 1);
    ASSERT_TRUE(alice->find("/FOLDER/src", "moved"));

    auto chmod = CommandFactory::makeChmodCommand("/FILE/src/a.txt", std::make_shared<Dictionary>(Dictionary{{"accessFlag", std::int64_t(1)}}));
    chmod->applicationType = "file";
    ASSERT_EQ(alice->run(chmod)->commandRes, 1);
    // editpermission reads back the accessFlag of 1 that chmod set.
    EXPECT_EQ(alice->find("/FOLDER/src", "a.txt")->editpermission(), 1);

    auto remove = CommandFactory::makeRmCommand("", "/FILE/src/a.txt");
    remove->applicationType = "file";
    ASSERT_EQ(alice->run(remove)->commandRes, 1);
    EXPECT_FALSE(alice->find("/FOLDER/src", "a.txt"));
    int listed = 0;
    alice->list("/FOLDER/nowhere", &listed);
    // The test expects code 9 from listing a folder that does not exist.
    EXPECT_EQ(listed, 9);
}

TEST_P(EndToEnd, LockConflictBetweenTwoUsers)
{
    writeFile(dir / "plan.txt", "plan");
    ASSERT_EQ(alice->upload((dir / "plan.txt").string(), "/SHAREFILE/Team/plan.txt")->commandRes, 1);
    ASSERT_EQ(alice->lock("/SHAREFILE/Team/plan.txt", true), 1);
    const auto entry = alice->find("/SHAREFOLDER/Team", "plan.txt");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->lockUserId(), "alice");

    // Bob gets his own client over the same transport, so his session and lock headers are
    // separate from alice's.
    Client bob(*service, GetParam(), proxy ? proxy->port() : 0);
    ASSERT_EQ(bob.login("bob", "bob-pw"), 1);
    std::string refusal;
    EXPECT_EQ(bob.lock("/SHAREFILE/Team/plan.txt", true, &refusal), 5);
    // The refusal body must be a complete lock result that names the holder, alice.
    EXPECT_NE(refusal.find("</LockFileResult>"), std::string::npos);
    EXPECT_NE(refusal.find("alice"), std::string::npos);
    // Bob cannot replace the locked file either.
    writeFile(dir / "mine.txt", "mine");
    auto overwrite = CommandFactory::makePutCommand((dir / "mine.txt").string(), "/SHAREFILE/Team/plan.txt", nullptr);
    overwrite->applicationType = "file";
    // postOrPut 0 sends an overwrite of an existing entry, which must not succeed while alice
    // holds the lock.
    overwrite->postOrPut = 0;
    EXPECT_NE(bob.run(overwrite)->commandRes, 1);

    ASSERT_EQ(alice->lock("/SHAREFILE/Team/plan.txt", false), 1);
    // Once alice unlocks, the same lock request from bob succeeds.
    EXPECT_EQ(bob.lock("/SHAREFILE/Team/plan.txt", true), 1);
}

TEST_P(EndToEnd, SearchPublishAndPrint)
{
    ASSERT_EQ(alice->makeFolder("/FOLDER/reports"), 1);
    writeFile(dir / "r.pdf", "%PDF-1.4 small");
    // The remote key carries "%20", and the listing and search show it decoded as a space.
    ASSERT_EQ(alice->upload((dir / "r.pdf").string(), "/FILE/reports/quarterly%20report.pdf")->commandRes, 1);

    auto search = alice->run(CommandFactory::makeSearchCommand("/SEARCH/reports?filename=quarterly"));
    ASSERT_EQ(search->commandRes, 1);
    // The search must return exactly one match for "quarterly".
    ASSERT_EQ(search->outputParameter->fileInfo->size(), 1u);
    EXPECT_EQ(search->outputParameter->fileInfo->front()->displayName(), "quarterly report.pdf");

    auto publish = CommandFactory::makePublishCommand("", "/FILE/reports/quarterly%20report.pdf");
    publish->applicationType = "file";
    // Publish options are passed as strings, not integers.
    publish->inputParameter->cmdOption =
        std::make_shared<Dictionary>(Dictionary{{"period", std::string("7")}, {"times", std::string("3")}, {"needPassword", std::string("1")}});
    ASSERT_EQ(alice->run(publish)->commandRes, 1);
    EXPECT_FALSE(publish->outputParameter->memoryData->empty());

    auto print = alice->run(CommandFactory::makeNetPrintCommand("/FILE/reports/quarterly%20report.pdf", "1234", "7"));
    EXPECT_EQ(print->commandRes, 1);
    EXPECT_FALSE(print->outputParameter->cmdOption->stringOr("outputMessage", "").empty());
}

TEST_P(EndToEnd, PasswordChangeAndNotice)
{
    std::vector<std::string> notices;
    // The observer is registered before the listing because the notice reaches it during that
    // call; it is removed before the asserts so the lambda holding notices does not outlive them.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "NOTIFICATION_NOTIFICATION_CHANGED", [&](const Notification& note) { notices.push_back(note.userInfo.stringOr("Information", "")); });
    ASSERT_TRUE(service->notice("acme", "5", "Maintenance on Sunday"));
    alice->list("/FOLDER");
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front(), "Maintenance on Sunday");

    auto refused = alice->run(CommandFactory::makeChangePasswordCommand(CredentialString::join({"acme", "alice", "alice-pw", "x"})));
    // The test expects 15 when the new password is "x".
    EXPECT_EQ(refused->commandRes, 15);
    Client again(*service, GetParam(), proxy ? proxy->port() : 0);
    ASSERT_EQ(again.login("alice", "alice-pw"), 1);
    // The new password holds a comma, which join has to carry as part of one field.
    auto changed = again.run(CommandFactory::makeChangePasswordCommand(CredentialString::join({"acme", "alice", "alice-pw", "new,pass"})));
    ASSERT_EQ(changed->commandRes, 1);
    Client fresh(*service, GetParam(), proxy ? proxy->port() : 0);
    // Once the password has changed, signing in with the old one gives 16.
    EXPECT_EQ(fresh.login("alice", "alice-pw"), 16);
    Client withNew(*service, GetParam(), proxy ? proxy->port() : 0);
    EXPECT_EQ(withNew.login("alice", "new,pass"), 1);
}

// The name generator gives the suffixes Http, Https and ThroughProxy; default covers the proxy
// case.
INSTANTIATE_TEST_SUITE_P(Transports, EndToEnd, ::testing::Values(Transport::http, Transport::https, Transport::proxy), [](const auto& info) {
    switch (info.param) {
    case Transport::http: return std::string("Http");
    case Transport::https: return std::string("Https");
    default: return std::string("ThroughProxy");
    }
});
