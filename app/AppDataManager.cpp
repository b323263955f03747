/*
 * Holds the client's shared state for the process: a configuration that is loaded and saved once
 * at construction, the storage executor built from it on first use, the root node of the tree
 * being shown, the automatic-logout timer, the password keyring and the list of watched downloaded
 * copies. A watched copy enters through addWatchFile with its modification time as a baseline. The
 * FileStreamWatcher started by initFileStream passes changed paths to handleChangedPaths, which
 * calls the installed uploader through sendIfChanged. watchedUploadEnded then records the outcome,
 * resends a save made during the upload and wakes idle waiters. mutex_ guards the executor, root
 * node and keyring; logoutMutex_ guards the timer; watchMutex_ guards the watch list, owned copies
 * and waiters, and is released before the uploader, the logout handler or waiters run.
 */
#include "app/AppDataManager.h"

#include "app/FileStreamWatcher.h"
#include "app/ProxySettings.h"
#include "local/DeviceIdentifier.h"
#include "local/KeptEdits.h"
#include "local/LocalCache.h"
#include "local/NSDateRFC1123.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/MainQueue.h"
#include "platform/PreferredLanguage.h"
#include "platform/UUID.h"
#include "protocol/RestStorageServiceAdaptor.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tarnwick {
namespace {

// Splits on slashes and drops empty pieces, keeping a leading "/" as its own first component;
// "/SHAREFOLDER/Team/a.txt" gives {"/", "SHAREFOLDER", "Team", "a.txt"}, "a//b/" gives {"a", "b"},
// and an empty path gives an empty vector.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    if (!path.empty() && path.front() == '/')
        parts.emplace_back("/");
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        // When no slash remains, slash equals size, so start passes the end and the loop stops.
        start = slash + 1;
    }
    return parts;
}

bool startsWith(const std::string& text, const char* prefix)
{
    // rfind from position 0 can only match at index 0, so this is true exactly when text begins
    // with prefix.
    return text.rfind(prefix, 0) == 0;
}

bool lockedByOther(const fileInformation& entry, const std::string& user)
{
    const std::string holder = entry.lockUserId();
    // No lock, or a lock held by the user themself, does not count as locked by another.
    return !holder.empty() && holder != user;
}

// Modification time with nanoseconds, or none when the file cannot be read.
std::optional<std::int64_t> modificationTime(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // Seconds and nanoseconds are combined so that two saves in the same second still compare as
    // newer; 5 s and 200 ns give 5000000200.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::string lastComponent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // Without a slash the whole path is returned; "/a/b.txt" gives "b.txt", and a trailing slash
    // gives an empty string.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives the VERSION_ID value from /etc/os-release, or an empty string when the file or the line is
// missing.
std::string readSystemVersion()
{
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        // 11 is the length of "VERSION_ID="; one pair of surrounding double quotes is then
        // stripped, so VERSION_ID="x" gives x.
        std::string value = line.substr(11);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

AppDataManager& AppDataManager::shardAppDataManager()
{
    // Never released: workers may still use it while the process ends.
    static auto* shared = new AppDataManager();
    // A function-local static is initialised once even when several threads make the first call
    // together.
    return *shared;
}

AppDataManager::AppDataManager() : configDefine_(std::make_shared<ConfigInfo>())
{
    configDefine_->load();
    // A first start gives the installation its identity here, in the one
    // write it makes anyway, instead of writing the file again (and waiting
    // for the disk again) when the executor is first built.
    if (configDefine_->baseUUID().empty())
        configDefine_->setBaseUUID(createUUID());
    configDefine_->save();
    // Settings gets the shared configuration and a callback that hops to the main queue, so
    // startAutoLogoutTime runs there, as the timer's rearming and logout do.
    settings_ = std::make_unique<Settings>(configDefine_, [this] { MainQueue::shared().async([this] { startAutoLogoutTime(); }); });
    // The client starts on root type 1, the "/FOLDER" root of createRootNodeByType.
    setRootNodeType(1);
    // The returned token is kept so the destructor can unregister this observer.
    accessObserver_ = NotificationCenter::defaultCenter().addObserver("NotificationServerAccessCompleted", [this](const Notification&) {
        // Every request ends here; without a running timer there is nothing
        // to restart, and waking the main queue each time is not free.
        {
            std::lock_guard lock(logoutMutex_);
            // This check happens on the posting thread; onNotificationServerAccessCompleted checks
            // the flag again on the main queue, because the timer may have stopped in between.
            if (!isRunLogoutTime_)
                return;
        }
        MainQueue::shared().async([this] { onNotificationServerAccessCompleted(); });
    });
    systemVersion_ = readSystemVersion();
    // Nothing is cleared here: the command line and a second client share
    // the temporary area with a client whose copies are open in editors.
}

AppDataManager::~AppDataManager()
{
    // Both the observer and the pending logout capture this, so they are removed before the object
    // goes.
    NotificationCenter::defaultCenter().removeObserver(accessObserver_);
    logoutCall_.cancel();
}

// ---- identity -----------------------------------------------------------------

void AppDataManager::makeBaseUUIDIfNone()
{
    // When an identifier exists nothing is written, so repeated calls cost no disk write.
    if (!configDefine_->baseUUID().empty())
        return;
    configDefine_->setBaseUUID(createUUID());
    configDefine_->save();
}

bool AppDataManager::makeDeviceIDIfNone()
{
    // The file is saved only when an identifier was actually made.
    if (!assignDeviceIDIfNone())
        return false;
    configDefine_->save();
    return true;
}

bool AppDataManager::assignDeviceIDIfNone()
{
    if (!configDefine_->deviceID().empty())
        return false;
    // The device identifier is derived from the installation identifier, so that one must exist
    // first; when it is missing, makeBaseUUIDIfNone saves the file itself.
    makeBaseUUIDIfNone();
    configDefine_->setDeviceID(makeDeviceIdentifier("dc09", configDefine_->baseUUID()));
    return true;
}

std::string AppDataManager::authenticationAddress(const std::string& page) const
{
    // A full address passes unchanged; anything else is appended to the authentication URL built
    // from the login server settings.
    if (page.starts_with("https://") || page.starts_with("http://"))
        return page;
    StorageServiceConfig address;
    address.useHttps = configDefine_->useHttps() != 0;
    address.loginIP = configDefine_->loginServerIP();
    address.loginPort = static_cast<int>(configDefine_->loginServerPort());
    return address.authenticationUrl() + page;
}

// ---- executor -----------------------------------------------------------------

std::shared_ptr<CloudService> AppDataManager::cloudSrv()
{
    {
        // The lock is dropped before initCloudService because that method takes mutex_ itself; two
        // threads arriving together may each build an executor, and both return the one stored
        // last.
        std::lock_guard lock(mutex_);
        if (cloudSrv_)
            return cloudSrv_;
    }
    initCloudService();
    std::lock_guard lock(mutex_);
    return cloudSrv_;
}

// The overrides are only read by initCloudService, so the current executor keeps its settings
// until the next one is built.
void AppDataManager::overrideTransfers(std::optional<std::int64_t> transfers, std::optional<std::int64_t> retries)
{
    std::lock_guard lock(mutex_);
    transfersOverride_ = transfers;
    retriesOverride_ = retries;
}

// Each call builds a fresh configuration from the stored settings and replaces cloudSrv_; holders
// of the previous shared pointer keep the old executor.
void AppDataManager::initCloudService()
{
    auto config = std::make_shared<StorageServiceConfig>();
    const ConfigInfo& stored = *configDefine_;
    config->useHttps = stored.useHttps() != 0;
    makeBaseUUIDIfNone();
    config->baseUUID = stored.baseUUID();
    config->connectUrl = config->httpType() + "://" + stored.serverIP() + ":" + std::to_string(stored.serverPort());
    config->useProxy = stored.useProxy() != 0;
    // The proxy fields are filled only when the proxy is enabled; otherwise they keep the defaults
    // of StorageServiceConfig.
    if (config->useProxy) {
        config->proxyHost = stored.proxyIP();
        config->proxyPort = static_cast<int>(stored.proxyPort());
        config->proxyUser = stored.proxyUser();
        config->proxyPass = stored.proxyPass();
    }
    config->loginIP = stored.loginServerIP();
    config->loginPort = static_cast<int>(stored.loginServerPort());
    config->osLanguage = PreferredLanguage::current();
    // 1048576 is 1024 × 1024 bytes, and maxCacheSize below is 100 times that.
    config->maxUploadSize = 1048576;
    config->maxDownloadSize = 1048576;
    config->useCache = 0;
    config->maxCacheSize = 104857600;
    // The password travels in a header, so certificates are checked unless
    // the operator knowingly turned it off; a private authority can be named.
    config->sslValidate = stored.sslValidate() != 0;
    config->caCertificatePath = stored.caCertificatePath();
    // Settings beyond sensible bounds fall back to one transfer, no retries.
    config->transfers = static_cast<int>(std::clamp<std::int64_t>(transfersOverride_.value_or(stored.transfers()), 1, 16));
    config->retries = static_cast<int>(std::clamp<std::int64_t>(retriesOverride_.value_or(stored.retries()), 0, 10));

    auto adaptor = std::make_shared<RestStorageServiceAdaptor>(config);
    adaptor->setNoticeVersionPath(Path::fullPathOfTempFile("info_ver", LocalCache::kInfoCategory));
    auto service = std::make_shared<CloudService>(adaptor);
    // The executor is built outside the lock; only the replacement of the stored pointer is
    // guarded.
    std::lock_guard lock(mutex_);
    cloudSrv_ = std::move(service);
}

// ---- tree and side list -----------------------------------------------------

int AppDataManager::rootNodeType() const
{
    std::lock_guard lock(mutex_);
    return rootNodeType_;
}

void AppDataManager::setRootNodeType(int type)
{
    // The node is built before the lock is taken, so readers of rootNodeType and rootNode always
    // see a type and node that belong together.
    auto node = createRootNodeByType(type);
    std::lock_guard lock(mutex_);
    rootNodeType_ = type;
    rootNode_ = std::move(node);
}

std::shared_ptr<fileInformation> AppDataManager::rootNode() const
{
    std::lock_guard lock(mutex_);
    return rootNode_;
}

std::shared_ptr<fileInformation> AppDataManager::createRootNodeByType(int type)
{
    // Indexed by type minus one; each pair is the node's uk and its full path, so type 3 gives uk
    // "/FOLDER/Memo" and full path "/Memo".
    static const std::pair<const char*, const char*> roots[] = {
        {"/FOLDER", ""},
        {"/FOLDER/Photos", "/Photos"},
        {"/FOLDER/Memo", "/Memo"},
        {"/FOLDER/Recorder", "/Recorder"},
        {"/FOLDER/.Favorite.", "/.Favorite"},
        {"/SHAREFOLDER", ""},
    };
    auto node = std::make_shared<fileInformation>();
    // A nonzero file type is what isShareFile and isTopLevelSharedFolder treat as a folder.
    node->setFileType(1);
    // Types outside 1 to 6, such as 0 or 7, get uk "/" and an empty full path.
    const bool known = type >= 1 && type <= 6;
    node->setUk(known ? roots[type - 1].first : "/");
    node->setFullPath(known ? roots[type - 1].second : "");
    node->setIndexColumnAt(-1);
    return node;
}

const std::vector<AppDataManager::SiderGroup>& AppDataManager::siderNodes()
{
    // The root types 1 to 6 in these items are the indexes into createRootNodeByType's table.
    static const std::vector<SiderGroup> groups = {
        {"マイ フォルダ", {{"マイフォルダ", 1}, {"写真", 2}, {"メモ", 3}, {"録音", 4}, {"お気に入り", 5}}},
        {"共有 ", {{"共有", 6}}},
    };
    return groups;
}

// ---- automatic logout ---------------------------------------------------------

void AppDataManager::setLogoutHandler(std::function<void()> handler)
{
    std::lock_guard lock(logoutMutex_);
    logoutHandler_ = std::move(handler);
}

bool AppDataManager::isRunLogoutTime() const
{
    std::lock_guard lock(const_cast<std::mutex&>(logoutMutex_));
    return isRunLogoutTime_;
}

void AppDataManager::startAutoLogoutTime()
{
    const bool on = configDefine_->isAutoSignOut() != 0;
    const auto seconds = configDefine_->expireTime();
    std::lock_guard lock(logoutMutex_);
    // A negative time from the server means no timer, like zero.
    if (!on || seconds <= 0 || isRunLogoutTime_)
        return;
    // The logout runs on the main queue after the configured number of seconds.
    logoutCall_ = MainQueue::shared().after(std::chrono::seconds(seconds), [this] { doLogout(); });
    isRunLogoutTime_ = true;
}

void AppDataManager::stopAutoLogoutTime()
{
    std::lock_guard lock(logoutMutex_);
    // Stopping only cancels and clears the flag; the logout handler is not called.
    logoutCall_.cancel();
    isRunLogoutTime_ = false;
}

// Each completed server access restarts the full countdown: with an expiry of 600 seconds, logout
// happens 600 seconds after the last request.
void AppDataManager::onNotificationServerAccessCompleted()
{
    const bool on = configDefine_->isAutoSignOut() != 0;
    const auto seconds = configDefine_->expireTime();
    std::lock_guard lock(logoutMutex_);
    logoutCall_.cancel();
    if (!isRunLogoutTime_)
        return;
    // If automatic sign-out was turned off or the time became nonpositive while the timer ran, the
    // timer stops here instead of being rearmed.
    if (on && seconds > 0)
        logoutCall_ = MainQueue::shared().after(std::chrono::seconds(seconds), [this] { doLogout(); });
    else
        isRunLogoutTime_ = false;
}

void AppDataManager::doLogout()
{
    if (configDefine_->isAutoSignOut() == 0)
        return;
    // The handler is copied under logoutMutex_ and called after the lock is released, so a handler
    // that calls stopAutoLogoutTime or setLogoutHandler does not block on this non-recursive
    // mutex.
    std::function<void()> handler;
    {
        std::lock_guard lock(logoutMutex_);
        handler = logoutHandler_;
        isRunLogoutTime_ = false;
    }
    if (handler)
        handler();
}

// ---- proxy and cache ----------------------------------------------------------

namespace {

void detectProxy(bool https, std::optional<std::string>& host, int& port, std::optional<std::string>& user, std::optional<std::string>& password)
{
    // Each out-parameter is overwritten with the detected value for the scheme given by https.
    const auto proxy = ProxySettings::detect(https);
    host = proxy.host;
    port = proxy.port;
    user = proxy.user;
    password = proxy.password;
}

}  // namespace

void AppDataManager::detectHttpsProxyReturningHostname(std::optional<std::string>& host, int& port, std::optional<std::string>& user,
                                                       std::optional<std::string>& password)
{
    detectProxy(true, host, port, user, password);
}

void AppDataManager::detectHttpProxyReturningHostname(std::optional<std::string>& host, int& port, std::optional<std::string>& user,
                                                      std::optional<std::string>& password)
{
    detectProxy(false, host, port, user, password);
}

void AppDataManager::clearCache()
{
    // Watched copies that hold unsent edits survive this loop; every other owned copy is dropped
    // from the lists and deleted after watchMutex_ is released, so the file removal does not hold
    // the watch lock.
    LocalCache::clearCache();
    std::vector<std::string> doomed;
    {
        std::lock_guard lock(watchMutex_);
        // The iterator advances by hand because erase returns the next element when a copy is
        // dropped.
        for (auto it = ownedCopies_.begin(); it != ownedCopies_.end();) {
            const std::string path = *it;
            auto entry =
                std::find_if(fileStreams_.begin(), fileStreams_.end(), [&](const Dictionary& e) { return e.stringOr("localPath", "") == path; });
            if (entry != fileStreams_.end()) {
                const auto now = modificationTime(path);
                // A copy is kept while its upload runs or while its modification time is newer
                // than the last uploaded one; a copy that cannot be read and is not uploading is
                // deleted.
                if (entry->integerOr("uploading", 0) != 0 || (now && *now > entry->integerOr("lastModified", 0))) {
                    ++it;
                    continue;
                }
                fileStreams_.erase(entry);
            }
            doomed.push_back(path);
            it = ownedCopies_.erase(it);
        }
    }
    for (const auto& path : doomed)
        LocalCache::removeCopy(path);
}

void AppDataManager::ownCacheFile(const std::string& localPath)
{
    std::lock_guard lock(watchMutex_);
    // A set, so registering the same path twice keeps one entry.
    ownedCopies_.insert(localPath);
}

void AppDataManager::forgetSignIn()
{
    auto& config = *configDefine_;
    config.setAuthorization("");
    config.setUserKey("");
    // The password is cleared only when savePasswordServer is 0; the save that follows writes all
    // three changes at once.
    if (config.savePasswordServer() == 0)
        config.setUserPass("");
    config.save();
}

namespace {

std::string keyringAccount(const ConfigInfo& config)
{
    // The keyring account is the user name and company code joined by "@", such as "u@c".
    return config.userName() + "@" + config.companyCode();
}

}  // namespace

void AppDataManager::setPasswordKeyring(std::shared_ptr<PasswordKeyring> keyring)
{
    std::lock_guard lock(mutex_);
    keyring_ = std::move(keyring);
    // A newly installed keyring counts as available until an answer says otherwise.
    keyringUnavailable_ = false;
}

std::shared_ptr<PasswordKeyring> AppDataManager::passwordKeyring() const
{
    std::lock_guard lock(mutex_);
    return keyring_;
}

bool AppDataManager::keyringUnavailable() const
{
    std::lock_guard lock(mutex_);
    return keyringUnavailable_;
}

// Whatever the keyring answered, short of not answering at all, the
// password is its business and the file's element stays empty.
void AppDataManager::noteKeyringAnswer(PasswordKeyring::Answer answer)
{
    // Only the unavailable answer leaves the password in the file (flag 0); every other answer,
    // including not found, sets the flag to 1.
    const bool unavailable = answer == PasswordKeyring::Answer::unavailable;
    {
        std::lock_guard lock(mutex_);
        keyringUnavailable_ = unavailable;
    }
    configDefine_->setPasswordInKeyring(unavailable ? 0 : 1);
}

void AppDataManager::takeKeptPassword()
{
    auto keyring = passwordKeyring();
    auto& config = *configDefine_;
    // Nothing happens without a keyring, without a user name, or where savePasswordServer is 0.
    if (!keyring || config.savePasswordServer() == 0 || config.userName().empty())
        return;
    const std::string account = keyringAccount(config);
    std::string password;
    auto answer = keyring->read(account, password);
    // A password found only in the file is written into the keyring, and that write's answer then
    // decides the rest.
    if (answer == PasswordKeyring::Answer::notFound && !config.userPass().empty()) {
        password = config.userPass();
        answer = keyring->write(account, password);
    }
    noteKeyringAnswer(answer);
    // When no keyring answered, the configuration is left as it was, so a password in the file
    // stays there.
    if (answer == PasswordKeyring::Answer::unavailable)
        return;
    // The password is taken over only on a done answer; after any other answer it is emptied, so
    // the login window asks for it.
    config.setUserPass(answer == PasswordKeyring::Answer::done ? password : std::string());
    config.save();
}

void AppDataManager::keepPassword()
{
    auto keyring = passwordKeyring();
    auto& config = *configDefine_;
    if (!keyring || config.userName().empty())
        return;
    const std::string account = keyringAccount(config);
    const std::string password = config.userPass();
    // The password is written only when the company allows it and one was entered; otherwise the
    // keyring's entry is removed, and the answer is recorded either way.
    const bool mayKeep = config.savePasswordServer() != 0 && !password.empty();
    noteKeyringAnswer(mayKeep ? keyring->write(account, password) : keyring->remove(account));
    config.save();
}

void AppDataManager::forgetKeptPassword()
{
    auto keyring = passwordKeyring();
    auto& config = *configDefine_;
    if (!keyring || config.userName().empty())
        return;
    // The password in memory is cleared only when a keyring answered; this method does not save
    // the configuration.
    if (keyring->remove(keyringAccount(config)) == PasswordKeyring::Answer::unavailable)
        return;
    config.setUserPass("");
}

// ---- watched files ------------------------------------------------------------

void AppDataManager::initFileStream()
{
    // Returns early when a watcher exists, so the watcher is built only once; the cache directory
    // is created before the watcher is given it.
    if (watcher_)
        return;
    const std::string cache = Path::temporaryDirectory() + "/" + LocalCache::kFileCacheCategory;
    Path::createIfNotExistDir(cache);
    watcher_ = std::make_unique<FileStreamWatcher>(cache, std::chrono::milliseconds(1000),
                                                   [this](const std::vector<std::string>& paths) { handleChangedPaths(paths); });
}

void AppDataManager::addWatchFile(const std::string& uk, const std::string& serverPath, const std::string& localPath,
                                  const std::optional<std::string>& timestamp, const std::optional<std::string>& editpermission)
{
    std::lock_guard lock(watchMutex_);
    // At most one entry per uk: a copy added again replaces the old entry.
    std::erase_if(fileStreams_, [&](const Dictionary& entry) { return entry.stringOr("uk", "") == uk; });
    const auto modified = modificationTime(localPath);
    // When the local copy cannot be read, the old entry is gone and nothing is added.
    if (!modified)
        return;
    // The copy's present modification time is the baseline, so the file as downloaded is never
    // taken for an edit.
    Dictionary entry{{"uk", uk}, {"serverPath", serverPath}, {"localPath", localPath}, {"lastModified", *modified}};
    entry.set("timestamp", timestamp ? Value(*timestamp) : Value());
    entry.set("editpermission", editpermission ? Value(*editpermission) : Value());
    fileStreams_.push_back(std::move(entry));
}

void AppDataManager::removeWatchFile(const std::string& uk)
{
    std::lock_guard lock(watchMutex_);
    // Only the first match is removed; addWatchFile keeps each uk unique, so there is at most one.
    auto it = std::find_if(fileStreams_.begin(), fileStreams_.end(), [&](const Dictionary& entry) { return entry.stringOr("uk", "") == uk; });
    if (it != fileStreams_.end())
        fileStreams_.erase(it);
}

std::optional<Dictionary> AppDataManager::getWatchInfoByUk(const std::string& folderName)
{
    std::lock_guard lock(watchMutex_);
    for (const auto& entry : fileStreams_)
        if (lastComponent(entry.stringOr("uk", "")) == folderName)
            return entry;
    return std::nullopt;
}

bool AppDataManager::isModified(const std::string& folderName)
{
    std::lock_guard lock(watchMutex_);
    for (const auto& entry : fileStreams_) {
        if (lastComponent(entry.stringOr("uk", "")) != folderName)
            continue;
        const auto now = modificationTime(entry.stringOr("localPath", ""));
        // The first entry whose uk ends in folderName decides; a copy that cannot be read counts
        // as unmodified.
        return now && *now > entry.integerOr("lastModified", 0);
    }
    return false;
}

void AppDataManager::setWatchedFileUploader(WatchedFileUploader uploader)
{
    std::lock_guard lock(watchMutex_);
    uploader_ = std::move(uploader);
}

void AppDataManager::handleChangedPaths(const std::vector<std::string>& paths)
{
    // batchMutex_ keeps batches from separate calls from interleaving their sends.
    std::lock_guard batch(batchMutex_);
    for (const auto& path : paths)
        sendIfChanged(path);
}

void AppDataManager::sendIfChanged(const std::string& path)
{
    // A watched copy is found by its own path. Its folder names the server
    // folder it came from, so several opened files share it, and an
    // editor's swap or backup file beside the copy must never be sent up in
    // the copy's place.
    const auto modified = modificationTime(path);
    // A path that cannot be read, such as one deleted since the event, is ignored.
    if (!modified)
        return;
    WatchedFileUploader uploader;
    Dictionary entry;
    std::int64_t previous = 0;
    {
        std::lock_guard lock(watchMutex_);
        // The match is on the exact local path, so a swap or backup file beside the copy finds no
        // entry.
        auto it = std::find_if(fileStreams_.begin(), fileStreams_.end(), [&](const Dictionary& e) { return e.stringOr("localPath", "") == path; });
        if (it == fileStreams_.end())
            return;
        previous = it->integerOr("lastModified", 0);
        // Only a time newer than the baseline counts; a baseline of 100 and a file time of 100
        // send nothing.
        if (*modified <= previous)
            return;
        // Sent now, it would name the version this upload replaces and be
        // refused as a conflict with our own save.
        if (it->integerOr("uploading", 0) != 0) {
            it->set("again", std::int64_t{1});
            return;
        }
        uploader = uploader_;
        // Without an installed uploader the entry is left as it was, so the edit still counts as
        // unsent.
        if (!uploader)
            return;
        // The baseline moves to the new time before the upload starts; watchedUploadEnded puts
        // back previous when the upload fails.
        it->set("lastModified", *modified);
        it->set("uploading", std::int64_t{1});
        // A copy of the entry is taken so the uploader runs after watchMutex_ is released.
        entry = *it;
    }
    const std::string uk = entry.stringOr("uk", "");
    const std::string displayName = lastComponent(entry.stringOr("serverPath", ""));
    // Upload type 0 and the new flag false send the copy over its existing server file; the
    // creation date is the present time in RFC 1123 form.
    uploader(path, uk, 0, displayName, false, entry.string("timestamp"), NSDateRFC1123::rfc1123String(std::chrono::system_clock::now()),
             entry.string("editpermission"), [this, uk, path, displayName, previous](int result, std::optional<std::string> stored) {
                 watchedUploadEnded(uk, path, displayName, previous, result, stored);
             });
}

// Clears the upload mark of the uk's entry, records the outcome, notifies, resends a save made
// meanwhile and wakes idle waiters once no watched upload runs.
void AppDataManager::watchedUploadEnded(const std::string& uk, const std::string& path, const std::string& displayName, std::int64_t previous,
                                        int result, const std::optional<std::string>& stored)
{
    bool again = false;
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(watchMutex_);
        for (auto& e : fileStreams_) {
            if (e.stringOr("uk", "") != uk)
                continue;
            e.set("uploading", std::int64_t{0});
            again = e.integerOr("again", 0) != 0;
            e.set("again", std::int64_t{0});
            // The edit is still only on this machine: keep the copy marked
            // as changed so the next save or event sends it again.
            if (result != 1)
                e.set("lastModified", previous);
            // A reply without a stamp made no new version (the bytes were
            // there already): the one named so far still stands.
            else if (stored)
                e.set("timestamp", *stored);
        }
    }
    // Result 1 is success throughout this code.
    if (result == 1) {
        NotificationCenter::defaultCenter().post("NOTIFICATION_WATCH_FILE_UPLOADED", {}, Dictionary{{"watchInfo", uk}, {"name", displayName}});
    } else if (again && result != 14) {
        // A save made while this upload ran goes up now and says how it
        // went: an editor writing in place spoils the bytes of the upload
        // before it, and that failure is not the user's work being lost.
        // Someone else's version (14) is told at once: saving again will
        // not mend it.
    } else {
        reportFailedUpload(displayName, result);
        // The desktop tells it too: the window may be hidden or elsewhere.
        NotificationCenter::defaultCenter().post("NOTIFICATION_WATCH_FILE_UPLOAD_FAILED", {},
                                                 Dictionary{{"watchInfo", uk}, {"name", displayName}, {"result", std::int64_t{result}}});
    }
    // The resend happens after watchMutex_ is released, since sendIfChanged takes that lock
    // itself.
    if (again)
        sendIfChanged(path);
    {
        std::lock_guard lock(watchMutex_);
        // Waiters are swapped out only when no watched upload at all is running, so each waiter is
        // called once, outside the lock.
        const bool busy = std::any_of(fileStreams_.begin(), fileStreams_.end(), [](const Dictionary& e) { return e.integerOr("uploading", 0) != 0; });
        if (!busy)
            waiters.swap(idleWaiters_);
    }
    for (auto& waiter : waiters)
        waiter();
}

void AppDataManager::reportFailedUpload(const std::string& displayName, int result)
{
    // A refusal because the file changed on the service is not mended by
    // saving again; the user must hear that it is someone else's version.
    const char* key = result == 14 ? "custom_watch_file_conflict" : "custom_watch_file_upload_failed";
    AlertView::alertWithMessage(Localization::format(key, {displayName})).show();
}

std::vector<Dictionary> AppDataManager::unsentEdits()
{
    std::lock_guard lock(watchMutex_);
    std::vector<Dictionary> unsent;
    for (const auto& entry : fileStreams_) {
        const auto now = modificationTime(entry.stringOr("localPath", ""));
        // A copy counts when its upload is under way or its file time is newer than the baseline;
        // copies are returned so callers work without the lock.
        if (entry.integerOr("uploading", 0) != 0 || (now && *now > entry.integerOr("lastModified", 0)))
            unsent.push_back(entry);
    }
    return unsent;
}

bool AppDataManager::hasUnsentEdits(const std::string& uk)
{
    // The full list is rebuilt on each call.
    const auto unsent = unsentEdits();
    return std::any_of(unsent.begin(), unsent.end(), [&](const Dictionary& e) { return e.stringOr("uk", "") == uk; });
}

void AppDataManager::sendUnsentEdits(std::function<void()> done)
{
    for (const auto& entry : unsentEdits())
        sendIfChanged(entry.stringOr("localPath", ""));
    {
        std::lock_guard lock(watchMutex_);
        const bool busy = std::any_of(fileStreams_.begin(), fileStreams_.end(), [](const Dictionary& e) { return e.integerOr("uploading", 0) != 0; });
        // Any watched upload under way, including ones started earlier, makes done wait in
        // idleWaiters_ for watchedUploadEnded to call it.
        if (busy) {
            idleWaiters_.push_back(std::move(done));
            return;
        }
    }
    // Otherwise done still goes through the main queue, so it is never called before this method
    // returns.
    MainQueue::shared().async(std::move(done));
}

bool AppDataManager::keepUnsentEdits()
{
    auto kept = KeptEdits::inTemporaryArea();
    bool all = true;
    for (const auto& entry : unsentEdits()) {
        const std::string uk = entry.stringOr("uk", "");
        const std::string copy = entry.stringOr("localPath", "");
        // An edit that could not be kept stays watched and makes the result false; the loop goes
        // on with the rest.
        if (!kept.keep(copy, uk, entry.stringOr("serverPath", ""), entry.string("timestamp"), entry.string("editpermission"))) {
            all = false;
            continue;
        }
        std::lock_guard lock(watchMutex_);
        std::erase_if(fileStreams_, [&](const Dictionary& e) { return e.stringOr("uk", "") == uk; });
        // Dropping the copy from ownedCopies_ stops clearCache from deleting the file now held as
        // a kept edit.
        ownedCopies_.erase(copy);
    }
    return all;
}

void AppDataManager::discardUnsentEdits()
{
    // Only the watch entries go; the copies stay owned, so the next clearCache deletes them.
    for (const auto& entry : unsentEdits())
        removeWatchFile(entry.stringOr("uk", ""));
}

void AppDataManager::sendKeptEdits(std::function<void(std::size_t)> done)
{
    WatchedFileUploader uploader;
    {
        std::lock_guard lock(watchMutex_);
        uploader = uploader_;
    }
    auto edits = KeptEdits::inTemporaryArea().list();
    // With nothing to do, done gets the number of kept edits, zero or all of them, since none was
    // sent.
    if (!uploader || edits.empty()) {
        MainQueue::shared().async([done, left = edits.size()] { done(left); });
        return;
    }
    // One after another, as saves go: each waits for the one before.
    auto next = std::make_shared<std::function<void(std::size_t, std::size_t)>>();
    *next = [uploader, edits, done, next](std::size_t at, std::size_t failed) {
        if (at == edits.size()) {
            // failed equals the edits still kept, since only sent ones are removed; with three
            // edits and the second failing, done gets 1.
            done(failed);
            // The chain holds itself; it is let go once this call is over.
            MainQueue::shared().async([next] { *next = nullptr; });
            return;
        }
        const auto& edit = edits[at];
        const std::string displayName = lastComponent(edit.serverPath);
        uploader(edit.copy, edit.uk, 0, displayName, false, edit.timestamp, NSDateRFC1123::rfc1123String(std::chrono::system_clock::now()),
                 edit.editpermission, [edit, displayName, at, failed, next](int result, std::optional<std::string>) {
                     if (result == 1) {
                         KeptEdits::remove(edit);
                         NotificationCenter::defaultCenter().post("NOTIFICATION_WATCH_FILE_UPLOADED", {}, Dictionary{{"watchInfo", edit.uk}});
                     } else {
                         reportFailedUpload(displayName, result);
                     }
                     // The check skips the next step once the chain has been cleared.
                     if (*next)
                         (*next)(at + 1, failed + (result == 1 ? 0 : 1));
                 });
    };
    (*next)(0, 0);
}

// ---- helpers on entries ---------------------------------------------------------

std::string AppDataManager::getFileTypeString(const fileInformation& entry)
{
    return fileInformation::getFileTypeString(entry);
}

std::string AppDataManager::formatFileSize(std::int64_t bytes)
{
    return fileInformation::formatFileSize(bytes);
}

std::string AppDataManager::createUUID()
{
    // Qualified with the namespace so the free function is called instead of this static member
    // recursing into itself.
    return tarnwick::createUUID();
}

bool AppDataManager::isShareFile(const fileInformation& entry)
{
    const std::string uk = entry.uk();
    // Folders (nonzero type) are shared under "/SHAREFOLDER", files under "/SHAREFILE".
    return entry.fileType() != 0 ? startsWith(uk, "/SHAREFOLDER") : startsWith(uk, "/SHAREFILE");
}

bool AppDataManager::isTopLevelSharedFolder(const fileInformation& entry)
{
    // "/Team" gives {"/", "Team"}, two components, so it qualifies; "/Team/sub" gives three and
    // does not.
    return entry.fileType() != 0 && pathComponents(entry.fullPath()).size() == 2;
}

bool AppDataManager::isOwnerFile(const fileInformation& entry, const std::string& user)
{
    // Entries outside the shared area always belong to the user.
    if (!isShareFile(entry))
        return true;
    return entry.owner() == user || entry.isManager();
}

// The checks run in order: offline or backup entries are always read-only, private ones never;
// then a lock by someone else, a top-level shared folder and the shared root itself are read-only.
bool AppDataManager::isFileReadOnly(const fileInformation& entry, const std::string& user)
{
    if (entry.isOffLineMode() || Path::isBackupFolder(entry))
        return true;
    if (!isShareFile(entry))
        return false;
    if (lockedByOther(entry, user))
        return true;
    if (isTopLevelSharedFolder(entry))
        return true;
    if (entry.uk() == "/SHAREFOLDER")
        return true;
    // Managers skip these checks; a shared file owned by "a", viewed by "b", with canEdit 0 and
    // editpermission 1 stays writable.
    if (!entry.isManager()) {
        if (entry.isReadOnly())
            return true;
        if (entry.fileType() == 0 && entry.owner() != user && entry.canEdit() != 1 && entry.editpermission() != 1)
            return true;
    }
    return false;
}

bool AppDataManager::canMove(const fileInformation& entry, const std::string& user)
{
    if (entry.isOffLineMode() || Path::isBackupFolder(entry))
        return false;
    if (!isShareFile(entry))
        return true;
    // Managers may move any shared entry, even a top-level shared folder, since this check comes
    // before that one.
    if (entry.isManager())
        return true;
    if (isTopLevelSharedFolder(entry))
        return false;
    // Others may move only an entry that is not read-only, that they own and that no one else has
    // locked.
    return !entry.isReadOnly() && entry.owner() == user && !lockedByOther(entry, user);
}

bool AppDataManager::needCopyBySrc(const Dictionary& source, const fileInformation& target, std::uint64_t keyFlag)
{
    const std::string uk = source.stringOr("uk", "");
    const bool option = (keyFlag & optionKeyFlag) != 0;
    // A private file dropped on a private target is copied only when Option is held, and moved
    // otherwise.
    if (startsWith(uk, "/FILE/") && !isShareFile(target))
        return option;
    if (startsWith(uk, "/SHAREFILE/") && isShareFile(target)) {
        const auto from = pathComponents(source.stringOr("fullpath", ""));
        const auto to = pathComponents(target.fullPath());
        // Index 1 is the first name below "/", so "/Team/a" to "/Team/b" stays in one shared
        // folder and copies only with Option.
        if (from.size() >= 2 && to.size() >= 2 && from[1] == to[1])
            return option;
    }
    // Every other drop copies unless Command is held.
    return (keyFlag & commandKeyFlag) == 0;
}

}  // namespace tarnwick
