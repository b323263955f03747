#pragma once

#include "engine/CloudService.h"
#include "local/ConfigInfo.h"
#include "local/Settings.h"
#include "model/fileInformation.h"
#include "platform/DelayedCall.h"
#include "platform/Dictionary.h"
#include "platform/NotificationCenter.h"
#include "platform/PasswordKeyring.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

class FileStreamWatcher;

// The one shared-state object: configuration, policy listener, executor,
// the tree being shown, the side list, the print list, the watch list and
// the automatic-logout timer.
class AppDataManager {
public:
    // One side-list group: its title and its (item title, root type) pairs.
    using SiderGroup = std::pair<std::string, std::vector<std::pair<std::string, int>>>;
    // The end of a watched file's upload: its result and, after a success,
    // the version stamp the service gave the file, when its reply named one.
    using WatchedUploadEnd = std::function<void(int, std::optional<std::string>)>;
    // Uploads an edited copy over its server file; the storage operations
    // install theirs (local file, server path, upload type, display name,
    // new flag, timestamp, creation date, edit permission, completion).
    using WatchedFileUploader =
        std::function<void(const std::string&, const std::string&, int, const std::string&, bool, const std::optional<std::string>&,
                           const std::string&, const std::optional<std::string>&, WatchedUploadEnd)>;

    static AppDataManager& shardAppDataManager();

    // Made by shardAppDataManager() for the process, or by tests for themselves.
    AppDataManager();
    ~AppDataManager();
    AppDataManager(const AppDataManager&) = delete;
    AppDataManager& operator=(const AppDataManager&) = delete;

    std::shared_ptr<CloudService> cloudSrv();
    void initCloudService();
    // The installation identifier, made and saved the first time it is needed.
    void makeBaseUUIDIfNone();
    // A first start has no device identifier: one is made and kept, as the
    // automatic registration would, so the first sign-in can go through
    // wherever the company lets devices register themselves. Returns
    // whether one was made.
    bool makeDeviceIDIfNone();
    // The same identifier made in memory only, for a caller that writes the
    // configuration itself next. Returns whether one was made.
    bool assignDeviceIDIfNone();
    // A page of the authentication server on the scheme the client speaks
    // to it; a full http or https address is taken as it is.
    std::string authenticationAddress(const std::string& page) const;
    const std::shared_ptr<ConfigInfo>& configDefine() const { return configDefine_; }
    // One run's choice of transfers at once and of retries, over the stored
    // settings; applies to executors made afterwards.
    void overrideTransfers(std::optional<std::int64_t> transfers, std::optional<std::int64_t> retries);

    int rootNodeType() const;
    void setRootNodeType(int type);
    std::shared_ptr<fileInformation> rootNode() const;
    static std::shared_ptr<fileInformation> createRootNodeByType(int type);
    static const std::vector<SiderGroup>& siderNodes();
    std::vector<Dictionary>& netPrintList() { return netPrintList_; }
    std::string systemVersion() const { return systemVersion_; }

    // Automatic logout.
    void startAutoLogoutTime();
    void stopAutoLogoutTime();
    void doLogout();
    void onNotificationServerAccessCompleted();
    bool isRunLogoutTime() const;
    // What "log out" means where the client runs (the file window, the
    // command line); called on the main queue.
    void setLogoutHandler(std::function<void()> handler);

    // The system proxy for HTTPS or HTTP.
    static void detectHttpsProxyReturningHostname(std::optional<std::string>& host, int& port, std::optional<std::string>& user,
                                                  std::optional<std::string>& password);
    static void detectHttpProxyReturningHostname(std::optional<std::string>& host, int& port, std::optional<std::string>& user,
                                                 std::optional<std::string>& password);

    // Clears the temporary area: what no program uses any more, and the
    // copies this process downloaded, except those holding edits that have
    // not reached the service. Only the desktop client calls it, at its exit
    // and after a sign-out.
    void clearCache();
    // A copy this process downloaded into the download cache.
    void ownCacheFile(const std::string& localPath);
    // After a sign-out: the access key and user key of the ended session are
    // dropped from the configuration, and so is the password where the
    // company does not let clients keep it beyond the session. Saves.
    void forgetSignIn();

    // The desktop keyring for the password; without one the configuration
    // file keeps it.
    void setPasswordKeyring(std::shared_ptr<PasswordKeyring> keyring);
    // Fills in the password of the configuration's account from the keyring
    // where the company lets clients keep it; a password an earlier version
    // left in the file moves into the keyring. After a refusal the password
    // stays empty, so the login window asks for it. Main queue only.
    void takeKeptPassword();
    // After a sign-in: the keyring keeps the password where the company
    // allows it and forgets it where it does not. Main queue only.
    void keepPassword();
    // At a sign-out the keyring forgets the password. Main queue only.
    void forgetKeptPassword();
    // A keyring was asked and none answered: the file keeps the password.
    bool keyringUnavailable() const;

    // Watched files.
    void initFileStream();
    void addWatchFile(const std::string& uk, const std::string& serverPath, const std::string& localPath, const std::optional<std::string>& timestamp,
                      const std::optional<std::string>& editpermission);
    void removeWatchFile(const std::string& uk);
    std::optional<Dictionary> getWatchInfoByUk(const std::string& folderName);
    bool isModified(const std::string& folderName);
    void setWatchedFileUploader(WatchedFileUploader uploader);
    // One batch of changed paths below the download cache. The saves of one
    // file go up one after another: a save during its upload waits for it
    // and then names the version that upload made.
    void handleChangedPaths(const std::vector<std::string>& paths);

    // Edits not (yet) on the service: watch entries whose copy changed after
    // its last confirmed upload, or whose upload is under way.
    std::vector<Dictionary> unsentEdits();
    bool hasUnsentEdits(const std::string& uk);
    // Sends every unsent edit (each naming the version it was made on) and
    // calls `done` on the main queue once no upload of a watched file is
    // under way; failures are reported as with any save.
    void sendUnsentEdits(std::function<void()> done);
    // Moves every unsent edit into the kept edits and stops watching it.
    // False when one could not be moved; it is then still watched.
    bool keepUnsentEdits();
    // Stops watching the unsent edits, so that clearing removes them.
    void discardUnsentEdits();
    // Edits kept from an earlier session: sends each over its file, naming
    // the version it was made on; a sent one is removed, one that failed stays
    // (and is reported). `done` gets how many are still kept.
    void sendKeptEdits(std::function<void(std::size_t)> done);

    // Helpers on file entries; `user` is the signed-in user name.
    static std::string getFileTypeString(const fileInformation& entry);
    static std::string formatFileSize(std::int64_t bytes);
    static std::string createUUID();
    static bool isShareFile(const fileInformation& entry);
    // A folder whose path has two components, "/" and its name (the
    // folders directly below the shared root when it is a shared entry).
    static bool isTopLevelSharedFolder(const fileInformation& entry);
    static bool isOwnerFile(const fileInformation& entry, const std::string& user);
    static bool isFileReadOnly(const fileInformation& entry, const std::string& user);
    static bool canMove(const fileInformation& entry, const std::string& user);
    // Option (bit 19) and Command (bit 20) of the drop's modifier flags.
    static constexpr std::uint64_t optionKeyFlag = 1u << 19;
    static constexpr std::uint64_t commandKeyFlag = 1u << 20;
    static bool needCopyBySrc(const Dictionary& source, const fileInformation& target, std::uint64_t keyFlag);

    // The same for the signed-in user of the shared configuration.
    bool isOwnerFile(const fileInformation& entry) const { return isOwnerFile(entry, configDefine_->userName()); }
    bool isFileReadOnly(const fileInformation& entry) const { return isFileReadOnly(entry, configDefine_->userName()); }
    bool canMove(const fileInformation& entry) const { return canMove(entry, configDefine_->userName()); }

private:
    std::shared_ptr<ConfigInfo> configDefine_;
    std::optional<std::int64_t> transfersOverride_;
    std::optional<std::int64_t> retriesOverride_;
    std::unique_ptr<Settings> settings_;
    std::shared_ptr<CloudService> cloudSrv_;
    mutable std::mutex mutex_;
    int rootNodeType_ = 1;
    std::shared_ptr<fileInformation> rootNode_;
    std::vector<Dictionary> netPrintList_;
    std::string systemVersion_;
    std::shared_ptr<PasswordKeyring> keyring_;
    bool keyringUnavailable_ = false;

    std::shared_ptr<PasswordKeyring> passwordKeyring() const;
    void noteKeyringAnswer(PasswordKeyring::Answer answer);

    std::mutex logoutMutex_;
    bool isRunLogoutTime_ = false;
    DelayedCall logoutCall_;
    std::function<void()> logoutHandler_;

    // Starts the upload of the watched copy at `path` when it changed after
    // its last upload, or marks it to go again when one is under way.
    void sendIfChanged(const std::string& path);
    void watchedUploadEnded(const std::string& uk, const std::string& path, const std::string& displayName, std::int64_t previous, int result,
                            const std::optional<std::string>& stored);
    static void reportFailedUpload(const std::string& displayName, int result);

    std::mutex watchMutex_;
    std::vector<Dictionary> fileStreams_;
    std::set<std::string> ownedCopies_;
    std::vector<std::function<void()>> idleWaiters_;
    std::recursive_mutex batchMutex_;
    WatchedFileUploader uploader_;
    std::unique_ptr<FileStreamWatcher> watcher_;

    NotificationCenter::Token accessObserver_ = 0;
};

}  // namespace tarnwick
