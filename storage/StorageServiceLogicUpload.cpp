// Uploads of single files, lists of files and folder trees.
#include "storage/StorageServiceLogic.h"

#include "app/AppDataManager.h"
#include "engine/CommandFactory.h"
#include "local/NSDateRFC1123.h"
#include "model/Path.h"
#include "platform/LimitedQueue.h"
#include "platform/SerialQueue.h"
#include "storage/TransferBatch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tarnwick {

namespace {

// Single-file and watched-file uploads share this serial queue, so they go up one at a time in the
// order queued; list and folder uploads use the limited queue instead.
SerialQueue& uploadQueue()
{
    // Leaked on purpose, as the thumbnail queue: an upload may be waiting for
    // the main queue when the process exits.
    static auto* queue = new SerialQueue("uploadWatchFileQueue");
    return *queue;
}

std::string now()
{
    return NSDateRFC1123::rfc1123String(std::chrono::system_clock::now());
}

// A file whose size can't be read counts as 0 bytes rather than failing the command.
std::uint64_t sizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Takes the part after the last slash: "/docs/a.txt" gives "a.txt", but "/docs/" gives an empty
// name, which is why makeUploadCmds trims trailing slashes first.
std::string lastComponent(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Tells TransferBatch which commands create folders.
bool makesFolder(const std::shared_ptr<CloudServiceCommand>& command)
{
    return command->applicationType == "folder";
}

// A command with no local file, such as a folder command, counts as readable. Otherwise the path
// must be a regular file this process can read, so a directory or a missing file fails here.
bool sourceReadable(const CloudServiceCommand& command)
{
    const std::string& local = command.inputParameter->localFileName;
    std::error_code error;
    return local.empty() || (std::filesystem::is_regular_file(local, error) && ::access(local.c_str(), R_OK) == 0);
}

// Copies a digest the caller already knows onto the command, but only when the record has both md5
// and size; one without the other is ignored.
void knownDigest(CloudServiceCommand& command, const Dictionary& record)
{
    const auto digest = record.string("md5");
    const auto size = record.integer("size");
    if (!digest || !size)
        return;
    command.inputParameter->localFileMD5 = *digest;
    command.inputParameter->localFileMD5Size = *size;
}

}  // namespace

// Builds the put for a file that does not yet exist on the server, with postOrPut 1 and upload
// type 0. Owner, author, creation date and modify date all come from the signed-in user and the
// current time. timestamp and editpermission are added only when given.
StorageServiceLogic::Command StorageServiceLogic::makeNewFilePut(const std::string& localFile, const std::string& escapedRemote,
                                                                 const std::string& displayName, const std::optional<std::string>& timestamp,
                                                                 const std::optional<std::string>& editpermission)
{
    auto command = CommandFactory::makePutCommand(localFile, escapedRemote, nullptr);
    command->inputParameter->displayName = displayName;
    command->applicationType = "file";
    command->userInfo = 0;
    command->postOrPut = 1;
    command->totleFileSize = sizeOf(localFile);
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    auto option = options(command);
    const std::string date = now();
    option->set("ownername", config.fullName());
    option->set("owner", config.userName());
    option->set("authorname", config.fullName());
    option->set("author", config.userName());
    option->set("creationdate", date);
    option->set("modifydate", date);
    if (timestamp)
        option->set("timestamp", *timestamp);
    if (editpermission)
        option->set("editpermission", *editpermission);
    return command;
}

// The folder command has no local file and an empty body. It is marked "folder" so makesFolder
// picks it out, and sourceReadable lets it through because its local name is empty.
StorageServiceLogic::Command StorageServiceLogic::makeFolderCommand(const std::string& escapedPath)
{
    auto command = CommandFactory::makePutCommand("", escapedPath, std::make_shared<std::string>());
    command->inputParameter->displayName = escapedPath;
    command->applicationType = "folder";
    command->postOrPut = 1;
    command->totleFileSize = 100;
    options(command)->set("cmdType", std::string("makeFolder"));
    return command;
}

// For example, "/tmp/a.txt" with datePath "/docs" goes to "/docs/a.txt", escaped, as a new file of
// upload type 0 dated now.
StorageServiceLogic::Command StorageServiceLogic::uploadFileByFile(const std::string& localFile, const std::string& datePath, Completion comple)
{
    const std::string name = lastComponent(localFile);
    return uploadFileByFile(localFile, Path::urlPathFromPath(datePath + "/" + name), 0, name, true, std::nullopt, now(), std::nullopt,
                            std::move(comple));
}

// newFlag chooses between a new file (postOrPut 1, owner and creation date set) and a new version
// (postOrPut 0, only author set). A non-empty createDate then overrides the creation date and also
// sets the modify date, so a new version with an empty createDate carries no date at all.
StorageServiceLogic::Command StorageServiceLogic::makeFilePut(const std::string& localFile, const std::string& datePath, int uploadType,
                                                              const std::string& displayName, bool newFlag,
                                                              const std::optional<std::string>& timestamp, const std::string& createDate,
                                                              const std::optional<std::string>& editpermission)
{
    auto command = CommandFactory::makePutCommand(localFile, datePath, nullptr);
    command->inputParameter->displayName = displayName;
    command->applicationType = "file";
    command->userInfo = uploadType;
    command->postOrPut = newFlag ? 1 : 0;
    command->totleFileSize = sizeOf(localFile);
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    auto option = options(command);
    if (newFlag) {
        option->set("ownername", config.fullName());
        option->set("owner", config.userName());
        option->set("creationdate", now());
    }
    option->set("authorname", config.fullName());
    option->set("author", config.userName());
    if (!createDate.empty()) {
        option->set("creationdate", createDate);
        option->set("modifydate", createDate);
    }
    if (timestamp)
        option->set("timestamp", *timestamp);
    if (editpermission)
        option->set("editpermission", *editpermission);
    return command;
}

// Returns the command before it runs, so the caller holds it while the serial upload queue works
// through it; comple gets the command's raw result.
StorageServiceLogic::Command StorageServiceLogic::uploadFileByFile(const std::string& localFile, const std::string& datePath, int uploadType,
                                                                   const std::string& displayName, bool newFlag,
                                                                   const std::optional<std::string>& timestamp, const std::string& createDate,
                                                                   const std::optional<std::string>& editpermission, Completion comple)
{
    auto command = makeFilePut(localFile, datePath, uploadType, displayName, newFlag, timestamp, createDate, editpermission);
    uploadQueue().async([command, comple] {
        run(command);
        completeWith(comple, command->commandRes);
    });
    return command;
}

// Each record becomes a new version (newFlag false, no create date) at its escaped serverPath. All
// of them then run through runInOrder on the limited queue, and comple gets the single result.
std::vector<StorageServiceLogic::Command> StorageServiceLogic::uploadNewVersions(const std::vector<Dictionary>& files,
                                                                                 const std::optional<std::string>& editpermission, Completion comple)
{
    std::vector<Command> commands;
    for (const auto& record : files) {
        const std::string name = record.stringOr("displayName", "");
        commands.push_back(makeFilePut(record.stringOr("filePath", ""), Path::urlPathFromPath(record.stringOr("serverPath", "")), 0, name, false,
                                       record.string("timestamp"), "", editpermission));
        // The local file's own time, where the caller keeps it, instead of now.
        if (const auto date = record.string("modifydate"))
            options(commands.back())->set("modifydate", *date);
        knownDigest(*commands.back(), record);
    }
    LimitedQueue::global().async([commands, comple] { completeWith(comple, runInOrder(commands)); });
    return commands;
}

// Hands AppDataManager a function that it calls to upload a watched file. Each call queues one
// command on the serial upload queue and reports back on the main queue.
void StorageServiceLogic::installWatchedFileUploader()
{
    AppDataManager::shardAppDataManager().setWatchedFileUploader(
        [](const std::string& localFile, const std::string& serverPath, int uploadType, const std::string& displayName, bool newFlag,
           const std::optional<std::string>& timestamp, const std::string& createDate, const std::optional<std::string>& editpermission,
           AppDataManager::WatchedUploadEnd comple) {
            // The watch list keeps the entry's plain key; the upload takes an escaped address.
            auto command =
                makeFilePut(localFile, Path::urlPathFromPath(serverPath), uploadType, displayName, newFlag, timestamp, createDate, editpermission);
            uploadQueue().async([command, comple] {
                run(command);
                const int result = command->commandRes;
                // The version this upload made is the one its reply named:
                // a listing afterwards could already show a colleague's.
                const auto stored = result == 1 ? command->storedTimestamp : std::nullopt;
                completeOnMain([comple, result, stored] {
                    if (comple)
                        comple(result, stored);
                });
            });
        });
}

// Runs commands in stretches. Every readable command up to the next unreadable one goes to a
// TransferBatch, which runs up to transfersAtOnce of them together. The unreadable command then
// runs alone, so its failure comes in its place, and the first result other than 1 stops the loop.
// For example, with A, B unreadable and C, A runs in a batch, B fails alone and C never starts. An
// empty list returns 1.
int StorageServiceLogic::runInOrder(const std::vector<Command>& commands)
{
    const int transfers = transfersAtOnce();
    int result = 1;
    std::size_t start = 0;
    while (result == 1 && start < commands.size()) {
        // A file that cannot be read fails at once, before the files after
        // it have started, as when they went up one after another.
        std::size_t end = start;
        while (end < commands.size() && sourceReadable(*commands[end]))
            ++end;
        TransferBatch batch(run, nullptr, makesFolder);
        result = batch.run(
            std::vector<Command>(commands.begin() + static_cast<std::ptrdiff_t>(start), commands.begin() + static_cast<std::ptrdiff_t>(end)),
            transfers);
        if (result == 1 && end < commands.size()) {
            run(commands[end]);
            result = commands[end]->commandRes;
            ++end;
        }
        start = end;
    }
    // Commands that never started still hold 0 and are set to 4 here, as C in the example would
    // be.
    if (result != 1) {
        for (const auto& command : commands)
            if (command->commandRes == 0)
                command->commandRes = 4;
    }
    return result;
}

// Works like uploadNewVersions, but each file is new. Its remote path is serverPath plus the
// file's own name, escaped, and an optional uptype is passed to the server as given.
std::vector<StorageServiceLogic::Command> StorageServiceLogic::uploadFiles(const std::vector<Dictionary>& files,
                                                                           const std::optional<std::string>& editpermission, Completion comple)
{
    std::vector<Command> commands;
    for (const auto& record : files) {
        const std::string local = record.stringOr("filePath", "");
        const std::string name = lastComponent(local);
        const std::string remote = Path::urlPathFromPath(record.stringOr("serverPath", "") + "/" + name);
        commands.push_back(makeNewFilePut(local, remote, name, record.string("timestamp"), editpermission));
        if (const auto uptype = record.string("uptype"))
            options(commands.back())->set("uptype", *uptype);
        // The local file's own time, where the caller keeps it, instead of now.
        if (const auto date = record.string("modifydate"))
            options(commands.back())->set("modifydate", *date);
        knownDigest(*commands.back(), record);
    }
    LimitedQueue::global().async([commands, comple] { completeWith(comple, runInOrder(commands)); });
    return commands;
}

// Builds the commands for one folder tree: first a command creating serverPath/name, then all the
// commands of each subfolder, and a put for each readable file. Paths that can't be listed or read
// are added to unreadable when it is given and are otherwise dropped silently.
std::vector<StorageServiceLogic::Command> StorageServiceLogic::makeUploadCmds(const std::string& localFolder,
                                                                              const std::optional<std::string>& editpermission,
                                                                              const std::string& serverPath, std::vector<std::string>* unreadable)
{
    auto skip = [unreadable](const std::string& path) {
        if (unreadable)
            unreadable->push_back(path);
    };
    std::string folder = localFolder;
    // Trailing slashes are trimmed so lastComponent returns the folder's name; a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string name = lastComponent(folder);
    std::vector<Command> commands{makeFolderCommand(Path::urlPathFromPath(serverPath + "/" + name))};

    std::vector<std::filesystem::directory_entry> items;
    std::error_code error;
    // The iterator stops at the first error. Entries read before it are still uploaded, and the
    // folder itself is reported as unreadable.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        items.push_back(*it);
    if (error)
        skip(folder);
    for (const auto& item : items) {
        const std::string itemName = item.path().filename().string();
        // Names starting with a dot are left out, whether files or folders.
        if (startsWith(itemName, "."))
            continue;
        std::error_code kindError;
        // A linked folder could lead back into the tree and never end.
        if (item.is_symlink(kindError) && item.is_directory(kindError))
            continue;
        if (item.is_directory(kindError)) {
            // The subfolder lands under serverPath/name, so "/home/u/pics" sent to "/docs" puts
            // "pics/trip" at "/docs/pics/trip".
            auto inner = makeUploadCmds(item.path().string(), editpermission, serverPath + "/" + name, unreadable);
            commands.insert(commands.end(), inner.begin(), inner.end());
            continue;
        }
        // One entry that cannot be read must not end the upload of the rest,
        // and a pipe or device would never end.
        if (!item.is_regular_file(kindError) || ::access(item.path().c_str(), R_OK) != 0) {
            skip(item.path().string());
            continue;
        }
        // Files go under the file form of serverPath rather than under serverPath itself. When
        // there is no file form, the loop ends and later entries of this folder are left out,
        // while commands already added stay.
        const auto fileFolder = Path::fileFormOfFolder(serverPath);
        if (!fileFolder)
            break;
        commands.push_back(makeNewFilePut(item.path().string(), Path::urlPathFromPath(*fileFolder + "/" + name + "/" + itemName), itemName,
                                          std::nullopt, editpermission));
    }
    return commands;
}

// Lists the commands for every folder in record order, then runs them all through runInOrder on
// the limited queue. Skipped paths are gathered even when the caller passes no list.
std::vector<StorageServiceLogic::Command> StorageServiceLogic::uploadFolders(const std::vector<Dictionary>& folders,
                                                                             const std::optional<std::string>& editpermission, Completion comple,
                                                                             std::vector<std::string>* unreadable)
{
    std::vector<Command> commands;
    std::vector<std::string> skipped;
    for (const auto& record : folders) {
        auto part = makeUploadCmds(record.stringOr("filePath", ""), editpermission, record.stringOr("serverPath", ""), &skipped);
        commands.insert(commands.end(), part.begin(), part.end());
    }
    const bool complete = skipped.empty();
    if (unreadable)
        unreadable->insert(unreadable->end(), skipped.begin(), skipped.end());
    LimitedQueue::global().async([commands, comple, complete] {
        const int result = runInOrder(commands);
        // When every command succeeded but some entry was skipped, comple gets 2 instead of 1; any
        // failure passes through exactly as runInOrder returned it.
        completeWith(comple, result == 1 && !complete ? 2 : result);
    });
    return commands;
}

}  // namespace tarnwick
