#pragma once

#include "engine/CloudServiceCommand.h"
#include "model/fileInformation.h"
#include "platform/Dictionary.h"
#include "storage/CommandList.h"
#include "storage/CommandProgressObserver.h"
#include "storage/FileLockError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class XmlDocument;

// The storage operations the windows call. Each returns at once and works on
// a background queue: it makes commands with CommandFactory, runs them in
// mode 1 on the shared executor, shows alerts by localisation key, and calls
// the completion on the main queue while the worker waits for it.
class StorageServiceLogic {
public:
    using Command = std::shared_ptr<CloudServiceCommand>;
    using Entry = std::shared_ptr<fileInformation>;
    using EntryList = std::vector<Entry>;
    using Completion = std::function<void(int)>;
    // Encoded image bytes as received; no image when the body was empty.
    using Image = std::shared_ptr<const std::string>;

    // Sign-in, sign-out and password change. A sign-in the service refuses
    // for this device, though the password was right, reports 30.
    // `accepted`, when given, runs on the sign-in's worker as soon as the
    // service has accepted it, before the configuration is written and the
    // completion waits for the main thread: what follows a sign-in (the
    // first listing) can start without waiting for either.
    static int commonLogin(bool autoLogin, Completion comple, std::function<void()> accepted = {});
    // What a sign-in that ended with `result` tells the user, wherever it
    // was started; shows nothing for success, a stop and a refused device.
    static void showLoginAlert(int result);
    static int commonLogoutWithComple(Completion comple);
    static int commonChangePassword(Completion comple);

    // Listing.
    static int getFolderInfo(const Entry& folder, bool silentFlag, const std::shared_ptr<Dictionary>& option, Completion comple);
    // Tells the user why a folder could not be listed, for a window whose
    // listings run silently; nothing for a listing done or stopped.
    static void showListingAlert(int result);
    static bool filterFile(const fileInformation& entry);
    // An entry that filterFile hides only because its name begins with "."
    // (made by another client): a listing with the option "showHidden" = "1"
    // keeps it, so that it can be found and removed.
    static bool isRevealableHidden(const fileInformation& entry);
    static void setFileType(fileInformation& entry);
    static std::string correctPath(const std::string& path);
    // The listing order: folders first, the backup folder first of its
    // kind, then names compared as the user reads them, ignoring case.
    static bool orderedBefore(const fileInformation& a, const fileInformation& b);
    static void sortEntries(EntryList& entries);

    // Downloads.
    static Command downloadFileToFile(const Entry& entry, std::function<void(int, std::string)> comple);
    static Command downloadFileToData(const Entry& entry, std::function<void(int, std::shared_ptr<std::string>)> comple);
    static Command downloadFile(const std::shared_ptr<std::string>& buffer, const std::string& filePath, std::uint64_t targetFileSize,
                                const std::optional<std::string>& timestamp, const std::optional<std::string>& localFile, Completion comple);
    static Command downloadFile(const std::shared_ptr<std::string>& buffer, const std::string& filePath, std::uint64_t targetFileSize,
                                const std::optional<std::string>& timestamp, const std::optional<std::string>& localFile, bool showError,
                                Completion comple);
    // What a download of one file that ended with `result` tells the user;
    // downloadFile shows it unless told not to.
    static void showDownloadAlert(int result);
    // The MD5 of the listed version's bytes, read from the service into a
    // temporary file and dropped after; none when it could not be read.
    // Runs on the caller's thread.
    static std::optional<std::string> remoteMD5(const fileInformation& entry);
    static int downloadThumbnailImageWithQueue(const Entry& entry, int sizeOption, std::function<void(int, Image)> comple);
    static int downloadThumbnailImage(const Entry& entry, int sizeOption, std::function<void(int, Image)> comple);
    // How a folder download meets what an earlier run left behind. Without
    // one, a folder already on disk is not entered and a file already there
    // is asked about. With one, existing folders are merged into and
    // `fetchOver` decides for each local file already at a listed file's
    // place whether it is fetched again. `dryRun` makes nothing and fetches
    // nothing: the action list then tells what would be fetched, and
    // `wouldMake` hears of each local folder that would be made.
    struct TreeMerge {
        std::function<bool(const fileInformation& entry, const std::string& localPath)> fetchOver;
        std::function<void(const std::string& localPath)> wouldMake;
        bool dryRun = false;
    };
    static int downloadItemsToPath(const EntryList& items, const std::string& localPath, const std::shared_ptr<CommandList>& progressWith,
                                   const std::shared_ptr<CommandProgressObserver>& progressDelegate, Completion comple,
                                   const std::shared_ptr<const TreeMerge>& merge = nullptr);
    static int downloadFolderToPath(const std::string& localPath, const std::string& datePath, const std::shared_ptr<CommandList>& progressWith,
                                    const std::shared_ptr<CommandProgressObserver>& progressDelegate, Completion comple,
                                    const std::shared_ptr<const TreeMerge>& merge = nullptr);
    // False for a server name that would leave the local directory it is
    // written into ("", ".", "..", or holding "/" or a NUL).
    static bool isSafeLocalName(const std::string& name);
    // Runs on the caller's thread: walks the tree, makes the directories
    // and collects the get commands without transferring anything. A folder
    // that cannot be listed, after the transfer's tries, ends the walk with
    // the listing's result; its local path then goes to `unlisted`.
    static int downloadFolderContent(const std::string& localPath, const std::string& datePath, const std::shared_ptr<CommandList>& progressWith,
                                     const std::shared_ptr<CommandList>& actionWith, const std::shared_ptr<CommandProgressObserver>& progressDelegate,
                                     std::string* unlisted = nullptr, const TreeMerge* merge = nullptr);
    // The option of a folder download's get command that carries the
    // listed modification date of its file.
    static constexpr const char* listedModification = "listedModification";

    // Uploads. Records hold "filePath", "serverPath" and optionally "timestamp";
    // a file record's "uptype" "1" has the service refuse a name already taken,
    // and its "modifydate" (RFC 1123) is sent as the file's modification date.
    // A record's "md5" with the "size" it covers is the file's digest as the
    // caller already has it, so the file is not read for it again.
    static Command uploadFileByFile(const std::string& localFile, const std::string& datePath, Completion comple);
    static Command uploadFileByFile(const std::string& localFile, const std::string& datePath, int uploadType, const std::string& displayName,
                                    bool newFlag, const std::optional<std::string>& timestamp, const std::string& createDate,
                                    const std::optional<std::string>& editpermission, Completion comple);
    static std::vector<Command> uploadFiles(const std::vector<Dictionary>& files, const std::optional<std::string>& editpermission,
                                            Completion comple);
    // New versions of listed files, several at once, ending with the first
    // failure. Records hold "filePath", the entry's plain key "serverPath",
    // its "displayName" and the "timestamp" of the version replaced.
    static std::vector<Command> uploadNewVersions(const std::vector<Dictionary>& files, const std::optional<std::string>& editpermission,
                                                  Completion comple);
    // Entries that cannot be read (a dangling link, a file without read
    // permission, a folder that cannot be listed, a device or pipe) get no
    // command; their local paths go to `unreadable` when it is given.
    static std::vector<Command> makeUploadCmds(const std::string& localFolder, const std::optional<std::string>& editpermission,
                                               const std::string& serverPath, std::vector<std::string>* unreadable = nullptr);
    // The rest of the trees still goes up when entries are unreadable; the
    // completion then receives 2 even when every command succeeded.
    static std::vector<Command> uploadFolders(const std::vector<Dictionary>& folders, const std::optional<std::string>& editpermission,
                                              Completion comple, std::vector<std::string>* unreadable = nullptr);
    // Makes uploadFileByFile the re-upload of watched edited files.
    static void installWatchedFileUploader();

    // Copy, move, rename, delete. Selection records hold "uk" and "displayname".
    static int moveFile(const std::string& destFolder, const std::string& sourceFile, const std::string& displayName, int accessFlg,
                        Completion comple);
    static int copyFile(const std::string& destFolder, const std::string& sourceFile, const std::string& displayName, int accessFlg,
                        Completion comple);
    static int renameFile(const std::string& newPath, const std::string& sourceFilePath, bool isFolder, Completion comple);
    static int moveFiles(const std::string& destFolder, const std::vector<Dictionary>& sourceFiles, int accessFlg, Completion comple);
    static int copyFiles(const std::string& destFolder, const std::vector<Dictionary>& sourceFiles, int accessFlg, Completion comple);
    static int deleteFile(const std::string& path, Completion comple);
    static int deleteFolder(const Entry& folder, Completion comple);
    static int deleteFolderContent(const Entry& folder);

    // Locking, permission, search, publishing, folders, printing.
    static int lockFile(const Entry& entry, bool lockOrUnlock, std::function<void(int, std::optional<FileLockError>)> comple);
    static int chmodFile(const std::string& path, int accessFlag, Completion comple);
    static int searchFolder(const std::string& folder, const std::string& keyword, bool byFileName,
                            std::function<void(int, std::optional<EntryList>)> comple);
    // The escaped search request path, or nothing for a folder outside both trees.
    static std::optional<std::string> searchPath(const std::string& folder, const std::string& keyword, bool byFileName);
    static int publishFile(const std::string& path, std::int64_t period, std::int64_t times, std::int64_t needPassword,
                           std::function<void(int, Dictionary)> comple);
    static Dictionary parsePublishXMLData(const std::string& data);
    static int makeFolder(const std::string& path, Completion comple);
    static int netPrint(const std::string& path, const std::string& password, const std::string& day, Completion comple);
    // The text shown after a print request, from its two output messages.
    static std::string netPrintResultText(const std::string& outputMessage, const std::string& outputMessage2);
    static int getNetPrintInfo(std::function<void(int, std::optional<std::vector<Dictionary>>)> comple);
    // One record per "FileInfo" element of a print-list reply, keyed by the
    // element names; nothing when the elements cannot be selected.
    static std::optional<std::vector<Dictionary>> netPrintRecords(const XmlDocument& document);

private:
    // Makes a listing that succeeded the folder's children, as the user sees them.
    static void takeListing(fileInformation& folder, const CloudServiceCommand& command, bool showHidden);
    static int copyOrMoveEntry(bool copy, const std::string& destFolder, const std::string& source, const std::string& displayName, int accessFlg);
    static void run(const Command& command);
    static void completeOnMain(const std::function<void()>& call);
    static void completeWith(const Completion& comple, int result);
    static std::shared_ptr<Dictionary> options(const Command& command);
    static Command makeDownloadCommand(const std::string& localFile, const std::string& escapedRemote, std::uint64_t size,
                                       const std::optional<std::string>& timestamp);
    static Command makeNewFilePut(const std::string& localFile, const std::string& escapedRemote, const std::string& displayName,
                                  const std::optional<std::string>& timestamp, const std::optional<std::string>& editpermission);
    static Command makeFolderCommand(const std::string& escapedPath);
    static Command makeFilePut(const std::string& localFile, const std::string& datePath, int uploadType, const std::string& displayName,
                               bool newFlag, const std::optional<std::string>& timestamp, const std::string& createDate,
                               const std::optional<std::string>& editpermission);
    // Files at once, as configured; 1 when no service is set up.
    static int transfersAtOnce();
    static int runInOrder(const std::vector<Command>& commands);
    static int runActions(const std::vector<Command>& actions);
    static Command makeCopyOrMove(bool copy, const std::string& destFolder, const std::string& source, const std::string& displayName, int accessFlg);
    static int resolveConflict(const Command& command, const std::string& destFolder, const std::string& displayName);
    static int runSelection(bool copy, const std::string& destFolder, const std::vector<Dictionary>& sourceFiles, int accessFlg);
    static std::optional<Entry> findListed(const std::string& destFolder, const std::string& displayName, const EntryList* listed);
    static EntryList listFolder(const std::string& folderUk, int& result);
    struct DeleteTree;
    static bool mayDelete(const fileInformation& entry);
    static int listDeleteTree(DeleteTree& tree);
    static int removeDeleteTree(const DeleteTree& tree);
};

}  // namespace tarnwick
