// Downloads of single files, thumbnails, selections and folder trees.
#include "storage/StorageServiceLogic.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "engine/CommandFactory.h"
#include "engine/DownloadTarget.h"
#include "local/Digest.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/LimitedQueue.h"
#include "platform/Localization.h"
#include "platform/QuestionPresenter.h"
#include "platform/SystemLog.h"
#include "storage/AlertTable.h"
#include "storage/TransferBatch.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <unistd.h>

namespace tarnwick {

namespace {

const AlertTable& singleFileAlerts()
{
    static const AlertTable table(
        {
            {3, AlertTable::networkError()},
            {4, AlertTable::none()},
            {7, {"message_file_updating_please_try_again", "", false}},
            {9, {"alert", "file_not_exist", false}},
            {16, {"", "message_device_failed", false}},
            {23, {"FileCopySourceErrorMessage", "", false}},
            {24, {"FileCopyDestErrorMessage", "", false}},
            {26, {"message_error_bad_requst_400", "", false}},
            {27, {"message_network_error_ex_css", "", false}},
        },
        {"warning", "download_file_failed", false});
    return table;
}

const AlertTable& folderAlerts()
{
    static const AlertTable table(
        {
            {1, AlertTable::none()},
            {4, AlertTable::none()},
            {3, AlertTable::networkError()},
            {5, {"message_folder_exist", "", false}},
            {7, {"message_file_updating_please_try_again", "", false}},
            {14, {"message_upload_failed_name_may_be_changed", "", false}},
            {26, {"message_error_bad_requst_400", "", false}},
            {27, {"message_network_error_ex_css", "", false}},
        },
        {"warning", "download_file_failed", false});
    return table;
}

// The alert of a failed folder or item download; a folder that could not be
// listed is named, as the user would otherwise not know what is missing.
void showFolderFailure(int result, const std::string& unlisted)
{
    const auto& alert = folderAlerts().alertFor(result);
    if (alert.silent)
        return;
    if (unlisted.empty())
        folderAlerts().show(result);
    else
        AlertView::alertWithTitle(alert.title, Localization::format("custom_folder_not_listed", {unlisted})).show();
}

// Named rather than a temporary: GCC 12 reports a false "maybe uninitialized" for a temporary nullopt here.
const std::optional<std::string>& noTimestamp()
{
    static const std::optional<std::string> none;
    return none;
}

LimitedQueue& thumbnailQueue()
{
    // Leaked on purpose: a thumbnail task may be waiting for the main queue,
    // which no longer runs once the process exits, so joining it would hang.
    static auto* queue = new LimitedQueue("thumbnailQueue", 30);
    return *queue;
}

StorageServiceLogic::Image imageFrom(const std::shared_ptr<std::string>& bytes)
{
    if (!bytes || bytes->empty())
        return nullptr;
    return std::make_shared<const std::string>(*bytes);
}

// Leaves out an entry whose name would be written outside its folder, and
// tells the watcher so that the user hears which one.
void skipUnsafeName(const std::shared_ptr<CommandProgressObserver>& observer, const std::string& localFolder, const std::string& name)
{
    SystemLog::error("skipped a listed name that would leave %s", localFolder.c_str());
    if (observer)
        observer->skippedEntry(localFolder, name);
}

// Whether the listed file is fetched over what is at `local` already;
// nothing there is fetched without asking.
bool fetchOver(const StorageServiceLogic::TreeMerge& merge, const fileInformation& entry, const std::string& local)
{
    std::error_code error;
    if (std::filesystem::symlink_status(local, error).type() == std::filesystem::file_type::not_found)
        return true;
    return merge.fetchOver && merge.fetchOver(entry, local);
}

}  // namespace

StorageServiceLogic::Command StorageServiceLogic::makeDownloadCommand(const std::string& localFile, const std::string& escapedRemote,
                                                                      std::uint64_t size, const std::optional<std::string>& timestamp)
{
    auto command = CommandFactory::makeGetCommand(localFile, escapedRemote, std::make_shared<std::string>());
    command->applicationType = "file";
    command->totleFileSize = size;
    auto option = options(command);
    option->set("totalSize", static_cast<std::int64_t>(size));
    if (timestamp && !timestamp->empty())
        option->set("timestamp", *timestamp);
    return command;
}

StorageServiceLogic::Command StorageServiceLogic::downloadFile(const std::shared_ptr<std::string>& buffer, const std::string& filePath,
                                                               std::uint64_t targetFileSize, const std::optional<std::string>& timestamp,
                                                               const std::optional<std::string>& localFile, Completion comple)
{
    return downloadFile(buffer, filePath, targetFileSize, timestamp, localFile, true, std::move(comple));
}

StorageServiceLogic::Command StorageServiceLogic::downloadFile(const std::shared_ptr<std::string>& buffer, const std::string& filePath,
                                                               std::uint64_t targetFileSize, const std::optional<std::string>& timestamp,
                                                               const std::optional<std::string>& localFile, bool showError, Completion comple)
{
    auto command = makeDownloadCommand(localFile.value_or(""), Path::urlPathFromPath(filePath), targetFileSize, timestamp);
    command->outputParameter->memoryData = buffer ? buffer : std::make_shared<std::string>();
    LimitedQueue::global().async([command, filePath, showError, comple] {
        run(command);
        const int result = command->commandRes;
        const bool quietPdf = result == 7 && Path::isPdfPath(filePath);
        if (result != 1 && showError && !quietPdf)
            showDownloadAlert(result);
        completeWith(comple, result);
    });
    return command;
}

void StorageServiceLogic::showDownloadAlert(int result)
{
    singleFileAlerts().show(result);
}

StorageServiceLogic::Command StorageServiceLogic::downloadFileToFile(const Entry& entry, std::function<void(int, std::string)> comple)
{
    auto refuse = [&] {
        // Still hands back a command to watch.
        auto refused = makeDownloadCommand("", Path::urlPathFromPath(entry->uk()), entry->fileSize(), entry->timestamp());
        refused->commandRes = 2;
        LimitedQueue::global().async([comple] {
            completeOnMain([comple] {
                if (comple)
                    comple(2, std::string());
            });
        });
        return refused;
    };
    const std::string local = Path::fullPathOfTempFile(entry->displayName(), "file_cache/" + entry->folderid());
    // The name or folder id would leave the cache folder: refuse rather
    // than write elsewhere.
    if (local.empty())
        return refuse();
    // A copy holding edits the service does not have is the only one: the
    // server's bytes never replace it unasked.
    auto& manager = AppDataManager::shardAppDataManager();
    const auto unsent = manager.unsentEdits();
    if (std::any_of(unsent.begin(), unsent.end(), [&](const Dictionary& e) { return e.stringOr("localPath", "") == local; }))
        return refuse();
    std::error_code ignored;
    std::filesystem::remove(local, ignored);
    manager.ownCacheFile(local);
    return downloadFile(std::make_shared<std::string>(), entry->uk(), entry->fileSize(), entry->timestamp(), local, [comple, local](int result) {
        if (comple)
            comple(result, local);
    });
}

std::optional<std::string> StorageServiceLogic::remoteMD5(const fileInformation& entry)
{
    // A folder of its own, so that the download never meets a file of the
    // user's or another run's.
    std::error_code error;
    std::string folder = (std::filesystem::temp_directory_path(error) / "tarnwick-digest-XXXXXX").string();
    if (error || !::mkdtemp(folder.data()))
        return std::nullopt;
    const std::string local = folder + "/file";
    auto command = makeDownloadCommand(local, Path::urlPathFromPath(entry.uk()), entry.fileSize(), entry.timestamp());
    run(command);
    const auto digest = command->commandRes == 1 ? Digest::fileMD5(local) : std::nullopt;
    std::filesystem::remove_all(folder, error);
    return digest;
}

StorageServiceLogic::Command StorageServiceLogic::downloadFileToData(const Entry& entry,
                                                                     std::function<void(int, std::shared_ptr<std::string>)> comple)
{
    auto buffer = std::make_shared<std::string>();
    return downloadFile(buffer, entry->uk(), entry->fileSize(), entry->timestamp(), noTimestamp(), [comple, buffer](int result) {
        if (comple)
            comple(result, buffer);
    });
}

namespace {

// The thumbnail address: the entry's path and the size query, escaped once
// as a whole so that "%" in a name reaches the server as the name holds it.
std::string thumbnailPath(const fileInformation& entry, int size)
{
    const std::string edge = std::to_string(size);
    return Path::urlPathFromPath(entry.uk() + "?thumbnail=" + edge + "x" + edge);
}

}  // namespace

int StorageServiceLogic::downloadThumbnailImageWithQueue(const Entry& entry, int sizeOption, std::function<void(int, Image)> comple)
{
    auto command = makeDownloadCommand("", thumbnailPath(*entry, sizeOption), entry->fileSize(), entry->timestamp());
    auto buffer = command->outputParameter->memoryData;
    thumbnailQueue().async([command, buffer, comple] {
        run(command);
        const int result = command->commandRes;
        const Image image = imageFrom(buffer);
        completeOnMain([comple, result, image] {
            if (comple)
                comple(result, image);
        });
    });
    return 0;
}

int StorageServiceLogic::downloadThumbnailImage(const Entry& entry, int sizeOption, std::function<void(int, Image)> comple)
{
    auto command = makeDownloadCommand("", thumbnailPath(*entry, sizeOption), entry->fileSize(), entry->timestamp());
    auto buffer = command->outputParameter->memoryData;
    LimitedQueue::global().async([command, buffer, comple] {
        run(command);
        const int result = command->commandRes;
        const Image image = imageFrom(buffer);
        completeOnMain([comple, result, image] {
            if (comple)
                comple(result, image);
        });
    });
    return 0;
}

bool StorageServiceLogic::isSafeLocalName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

int StorageServiceLogic::downloadFolderContent(const std::string& localPath, const std::string& datePath,
                                               const std::shared_ptr<CommandList>& progressWith, const std::shared_ptr<CommandList>& actionWith,
                                               const std::shared_ptr<CommandProgressObserver>& progressDelegate, std::string* unlisted,
                                               const TreeMerge* merge)
{
    std::error_code error;
    const auto kind = std::filesystem::symlink_status(localPath, error).type();
    if (kind == std::filesystem::file_type::not_found) {
        if (merge && merge->wouldMake)
            merge->wouldMake(localPath);
        if ((!merge || !merge->dryRun) && (!std::filesystem::create_directories(localPath, error) || error))
            return 2;
    } else if (!merge || kind != std::filesystem::file_type::directory) {
        // A linked folder is not entered: it could lead anywhere.
        return 5;
    }
    auto listing = CommandFactory::makeLsCommand(Path::urlPathFromPath(datePath));
    // Part of the transfer: a passing failure gets the transfer's tries.
    options(listing)->set("retry", "YES");
    CommandProgressObserver::addObserver(progressDelegate, listing, "downloadFolder");
    if (progressWith)
        progressWith->append(listing);
    run(listing);
    CommandProgressObserver::notify(listing);
    if (listing->commandRes != 1) {
        // Going on without the folder's entries would report a tree with
        // files missing as downloaded.
        if (listing->commandRes != 4 && unlisted)
            *unlisted = localPath;
        return listing->commandRes;
    }
    EntryList kept;
    if (listing->outputParameter->fileInfo) {
        for (const auto& entry : *listing->outputParameter->fileInfo) {
            if (!isSafeLocalName(entry->displayName())) {
                skipUnsafeName(progressDelegate, localPath, entry->displayName());
                continue;
            }
            if (!filterFile(*entry))
                continue;
            setFileType(*entry);
            kept.push_back(entry);
        }
    }
    for (const auto& entry : kept) {
        const std::string local = localPath + "/" + entry->displayName();
        if (entry->isFolder()) {
            // A folder already on disk is left as it is; any other failure
            // below ends the walk.
            const int walked =
                downloadFolderContent(local, datePath + "/" + entry->displayName(), progressWith, actionWith, progressDelegate, unlisted, merge);
            if (walked != 1 && walked != 5)
                return walked;
            continue;
        }
        if (merge && !fetchOver(*merge, *entry, local))
            continue;
        // The listed version's stamp: a file replaced while the tree comes
        // down fails rather than mixing ranges of two versions.
        auto get = makeDownloadCommand(local, Path::urlPathFromPath(entry->uk()), entry->fileSize(), entry->timestamp());
        options(get)->set(listedModification, entry->lastModifiedTime());
        CommandProgressObserver::addObserver(progressDelegate, get, "downloadFolder");
        if (progressWith && !(merge && merge->dryRun))
            progressWith->append(get);
        if (actionWith)
            actionWith->append(get);
    }
    return 1;
}

int StorageServiceLogic::runActions(const std::vector<Command>& actions)
{
    // The folders were made while the tree was listed: any file may start.
    TransferBatch batch(run, CommandProgressObserver::notify, nullptr);
    return batch.run(actions, transfersAtOnce());
}

int StorageServiceLogic::downloadFolderToPath(const std::string& localPath, const std::string& datePath,
                                              const std::shared_ptr<CommandList>& progressWith,
                                              const std::shared_ptr<CommandProgressObserver>& progressDelegate, Completion comple,
                                              const std::shared_ptr<const TreeMerge>& merge)
{
    LimitedQueue::global().async([localPath, datePath, progressWith, progressDelegate, comple, merge] {
        auto actions = merge && merge->dryRun && progressWith ? progressWith : std::make_shared<CommandList>();
        std::string unlisted;
        int result = downloadFolderContent(localPath, datePath, progressWith, actions, progressDelegate, &unlisted, merge.get());
        if (result == 1 && !(merge && merge->dryRun))
            result = runActions(actions->snapshot());
        showFolderFailure(result, unlisted);
        completeWith(comple, result);
    });
    return 0;
}

int StorageServiceLogic::downloadItemsToPath(const EntryList& items, const std::string& localPath, const std::shared_ptr<CommandList>& progressWith,
                                             const std::shared_ptr<CommandProgressObserver>& progressDelegate, Completion comple,
                                             const std::shared_ptr<const TreeMerge>& merge)
{
    LimitedQueue::global().async([items, localPath, progressWith, progressDelegate, comple, merge] {
        // Two items of one name (search hits from two folders) would land on
        // one local path, the second over the first: nothing is fetched.
        std::set<std::string> names;
        for (const auto& entry : items) {
            if (!names.insert(entry->displayName()).second) {
                AlertView::alertWithMessage(Localization::format("custom_same_name_in_selection", {entry->displayName()})).show();
                completeWith(comple, 5);
                return;
            }
        }
        const bool dryRun = merge && merge->dryRun;
        auto actions = dryRun && progressWith ? progressWith : std::make_shared<CommandList>();
        std::string unlisted;
        int result = 1;
        for (const auto& entry : items) {
            if (!isSafeLocalName(entry->displayName())) {
                skipUnsafeName(progressDelegate, localPath, entry->displayName());
                continue;
            }
            const std::string local = localPath + "/" + entry->displayName();
            if (entry->isFolder()) {
                result = downloadFolderContent(local, entry->uk(), progressWith, actions, progressDelegate, &unlisted, merge.get());
                if (result != 1)
                    break;
                continue;
            }
            if (merge) {
                if (!fetchOver(*merge, *entry, local))
                    continue;
            } else if (DownloadTarget::wouldReplace(local) && QuestionPresenter::askOnMainQueue(Questions::replace(local)) != 0) {
                // A file of the user's at that name goes only when the user says so.
                if (progressDelegate)
                    progressDelegate->keptEntry(local);
                continue;
            }
            auto get = makeDownloadCommand(local, Path::urlPathFromPath(entry->uk()), entry->fileSize(), entry->timestamp());
            options(get)->set(listedModification, entry->lastModifiedTime());
            CommandProgressObserver::addObserver(progressDelegate, get, "downloadFolder");
            if (progressWith && !dryRun)
                progressWith->append(get);
            actions->append(get);
        }
        if (result == 1 && !dryRun)
            result = runActions(actions->snapshot());
        showFolderFailure(result, unlisted);
        completeWith(comple, result);
    });
    return 0;
}

}  // namespace tarnwick
