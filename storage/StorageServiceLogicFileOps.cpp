// Copies, moves, renames and deletes on the server tree.
#include "storage/StorageServiceLogic.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "engine/CommandFactory.h"
#include "local/NSDateRFC1123.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/LimitedQueue.h"
#include "platform/Localization.h"
#include "platform/QuestionPresenter.h"
#include "storage/AlertTable.h"

#include <chrono>

namespace tarnwick {

namespace {

// An alert with only a title: its second text is empty and its third field is false.
AlertTable::Alert titled(const char* title)
{
    return {title, "", false};
}

// The rows all four tables share; each table adds its own.
std::map<std::int32_t, AlertTable::Alert> commonRows(std::map<std::int32_t, AlertTable::Alert> own)
{
    // Rows 1 and 4 carry AlertTable::none() and show nothing, so the success codes stay silent in
    // every table built here.
    std::map<std::int32_t, AlertTable::Alert> rows{
        {1, AlertTable::none()},
        {4, AlertTable::none()},
        {3, AlertTable::networkError()},
        {14, titled("message_upload_failed_name_may_be_changed")},
        {26, titled("message_error_bad_requst_400")},
        {27, titled("message_network_error_ex_css")},
    };
    // A table's own row replaces a common row with the same code rather than being skipped.
    for (auto& [code, alert] : own)
        rows[code] = alert;
    return rows;
}

// Codes with no row fall to the second argument, here the "share_file_failed" warning.
// showCopyOrMoveAlert handles code 9 before it reaches this table. A repeated conflict is passed
// in as -1, which also lands on that warning.
const AlertTable& copyOrMoveAlerts()
{
    static const AlertTable table(commonRows({{8, {"menu_file_copy", "message_space_max_please_delete_file_or_add_space", false}},
                                              {12, {"alert", "file_not_exist", false}},
                                              {29, AlertTable::none()},
                                              {23, titled("FileCopyDestErrorMessage")},
                                              {24, titled("FileCopyDestErrorMessage")}}),
                                  {"warning", "share_file_failed", false});
    return table;
}

// Code 5 here means the new name is already taken. Unlike in the copy table, code 9 is a plain
// "not exist" row.
const AlertTable& renameAlerts()
{
    static const AlertTable table(commonRows({{5, titled("message_have_file")},
                                              {29, AlertTable::none()},
                                              {9, {"alert", "file_not_exist", false}},
                                              {23, titled("message_copying_can_not_rename")},
                                              {24, titled("FileCopyDestErrorMessage")}}),
                                  {"warning", "share_file_failed", false});
    return table;
}

// Used for single files only. A folder delete uses deleteFolderAlerts, because its refusal code 29
// must produce a message.
const AlertTable& deleteFileAlerts()
{
    static const AlertTable table(commonRows({{9, {"alert", "file_not_exist", false}},
                                              {29, AlertTable::none()},
                                              {23, titled("message_copying_can_not_delete")},
                                              {24, titled("FileCopyDestErrorMessage")}}),
                                  {"warning", "delete_file_failed", false});
    return table;
}

// Code 29 is what listDeleteTree returns when any entry in the tree may not be deleted. Here it
// gets a message, where the other tables keep it silent.
const AlertTable& deleteFolderAlerts()
{
    static const AlertTable table(commonRows({{5, titled("message_folder_exist")}, {29, titled("folder_no_permission_can_not_delete")}}),
                                  {"warning", "download_file_failed", false});
    return table;
}

// Result 9 names the entry whose destination went away; the table holds the rest.
void showCopyOrMoveAlert(int result, const std::string& displayName)
{
    // The entry's display name is appended directly to the localized text, with no separator added
    // here.
    if (result == 9) {
        AlertView::alertWithTitle("alert", Localization::text("message_dest_file_deleted_please_check") + displayName).show();
        return;
    }
    copyOrMoveAlerts().show(result);
}

int askOverwrite(const std::string& informativeText)
{
    // Callers treat 0 as consent to overwrite and any other answer as a refusal.
    return QuestionPresenter::askOnMainQueue(Questions::replace(informativeText));
}

bool mayOverwrite(const fileInformation& entry)
{
    // Either flag equal to exactly 1 is enough; other values refuse.
    return entry.canEdit() == 1 || entry.editpermission() == 1;
}

void setOverwrite(const StorageServiceLogic::Command& command)
{
    // Creates the option dictionary if the command has none. commandRes is reset so that the value
    // read after the next run belongs to that run and not to the earlier conflict.
    if (!command->inputParameter->cmdOption)
        command->inputParameter->cmdOption = std::make_shared<Dictionary>();
    command->inputParameter->cmdOption->set("overwrite", std::string("YES"));
    command->commandRes = 0;
}

}  // namespace

// Builds the copy or move command with its options but does not run it. A copy targets the
// destination folder itself, while a move targets the full new path: destFolder "/FOLDER/a" with
// displayName "b.txt" gives "/FOLDER/a/b.txt". accessFlag is set in the options for both kinds,
// and a copy also passes it in the command's own dictionary. Only a copy stamps the owner fields
// and a creation date, which is the current time as RFC 1123 text.
StorageServiceLogic::Command StorageServiceLogic::makeCopyOrMove(bool copy, const std::string& destFolder, const std::string& source,
                                                                 const std::string& displayName, int accessFlg)
{
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    Command command;
    if (copy) {
        const std::string destination = correctPath(Path::urlPathFromPath(destFolder));
        command =
            CommandFactory::makeCpCommand(source, destination, std::make_shared<Dictionary>(Dictionary{{"accessFlag", std::int64_t{accessFlg}}}));
    } else {
        command = CommandFactory::makeMvCommand(source, correctPath(Path::urlPathFromPath(destFolder + "/" + displayName)));
    }
    command->applicationType = "file";
    auto option = options(command);
    option->set("accessFlag", std::int64_t{accessFlg});
    option->set("authorname", config.fullName());
    option->set("author", config.userName());
    if (copy) {
        option->set("ownername", config.fullName());
        option->set("owner", config.userName());
        option->set("creationdate", NSDateRFC1123::rfc1123String(std::chrono::system_clock::now()));
    }
    return command;
}

// The folder argument is unused. Returns the first entry whose display name matches exactly, or
// nullopt when listed is null or nothing matches.
std::optional<StorageServiceLogic::Entry> StorageServiceLogic::findListed(const std::string&, const std::string& displayName, const EntryList* listed)
{
    if (!listed)
        return std::nullopt;
    for (const auto& entry : *listed)
        if (entry->displayName() == displayName)
            return entry;
    return std::nullopt;
}

// Handles code 5 for a single entry. The destination is listed again, and the listing's own result
// is ignored. If no entry has that name, it alerts and returns 9. Without edit rights, or when the
// user declines, it returns 5; the decline shows no alert. Otherwise the same command is rerun
// with overwrite set, and its new result is returned.
int StorageServiceLogic::resolveConflict(const Command& command, const std::string& destFolder, const std::string& displayName)
{
    int listResult = 0;
    const EntryList listed = listFolder(destFolder, listResult);
    const auto existing = findListed(destFolder, displayName, &listed);
    if (!existing) {
        AlertView::alertWithTitle("alert", Localization::text("message_copy_or_move_failed") + displayName).show();
        return 9;
    }
    if (!mayOverwrite(**existing)) {
        AlertView::alertWithTitle("alert", Localization::text("message_can_not_update_for_can_not_edit") + displayName).show();
        return 5;
    }
    // A single entry is asked about with empty informative text, because the name is not repeated
    // in the question.
    if (askOverwrite("") != 0)
        return 5;
    setOverwrite(command);
    run(command);
    const int result = command->commandRes;
    // A second conflict is not asked about again.
    showCopyOrMoveAlert(result == 5 ? -1 : result, displayName);
    return result;
}

// Runs one copy or move synchronously on the calling thread. Only code 5 leads to the overwrite
// dialogue; every other code goes straight to the alert table.
int StorageServiceLogic::copyOrMoveEntry(bool copy, const std::string& destFolder, const std::string& source, const std::string& displayName,
                                         int accessFlg)
{
    auto command = makeCopyOrMove(copy, destFolder, source, displayName, accessFlg);
    run(command);
    const int result = command->commandRes;
    if (result == 5)
        return resolveConflict(command, destFolder, displayName);
    showCopyOrMoveAlert(result, displayName);
    return result;
}

// Returns 0 at once. The real result arrives through comple once the queued work is done. All
// arguments are captured by value, so the caller's strings need not outlive the call.
int StorageServiceLogic::moveFile(const std::string& destFolder, const std::string& sourceFile, const std::string& displayName, int accessFlg,
                                  Completion comple)
{
    LimitedQueue::global().async([=] { completeWith(comple, copyOrMoveEntry(false, destFolder, sourceFile, displayName, accessFlg)); });
    return 0;
}

// Same flow as moveFile, with copy set to true.
int StorageServiceLogic::copyFile(const std::string& destFolder, const std::string& sourceFile, const std::string& displayName, int accessFlg,
                                  Completion comple)
{
    LimitedQueue::global().async([=] { completeWith(comple, copyOrMoveEntry(true, destFolder, sourceFile, displayName, accessFlg)); });
    return 0;
}

// newPath is the full new path, not a bare name. A name clash is not offered for overwrite: every
// result, including 5, goes to the rename table.
int StorageServiceLogic::renameFile(const std::string& newPath, const std::string& sourceFilePath, bool isFolder, Completion comple)
{
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    auto command = CommandFactory::makeMvCommand(sourceFilePath, correctPath(Path::urlPathFromPath(newPath)));
    command->applicationType = isFolder ? "folder" : "file";
    auto option = options(command);
    option->set("authorname", config.fullName());
    option->set("author", config.userName());
    LimitedQueue::global().async([command, comple] {
        run(command);
        renameAlerts().show(command->commandRes);
        completeWith(comple, command->commandRes);
    });
    return 0;
}

namespace {

// Puts a newline between names without a trailing one: {"a","b"} gives "a\nb", and an empty list
// gives "".
std::string joinLines(const std::vector<std::string>& names)
{
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : "\n") + name;
    return joined;
}

}  // namespace

// Works in three passes. First every record runs once, with 1 and 4 counting as done, 5 as a
// conflict and anything else as a failure. Then one listing of the destination sorts the conflicts
// into overwritable ones and failures. Finally one question covers every overwritable name. If the
// user declines, those names are not added to failed and their commands keep 5.
int StorageServiceLogic::runSelection(bool copy, const std::string& destFolder, const std::vector<Dictionary>& sourceFiles, int accessFlg)
{
    struct Item {
        std::string name;
        Command cmd;
    };
    std::vector<Item> conflicts;
    std::vector<std::string> failed;
    // Every command in selection order; the first that did not end with 1
    // (a conflict nobody agreed to overwrite stays 5) is the outcome.
    std::vector<Command> ran;
    for (const auto& record : sourceFiles) {
        // Missing fields become empty strings; the command is still built and run with them.
        const std::string name = record.stringOr("displayname", "");
        auto command = makeCopyOrMove(copy, destFolder, record.stringOr("uk", ""), name, accessFlg);
        run(command);
        ran.push_back(command);
        const int result = command->commandRes;
        if (result == 1 || result == 4)
            continue;
        if (result == 5)
            conflicts.push_back({name, command});
        else
            failed.push_back(name);
    }
    // The destination is listed once for all conflicts rather than once per entry.
    std::vector<Item> overwritable;
    if (!conflicts.empty()) {
        int listResult = 0;
        const EntryList listed = listFolder(destFolder, listResult);
        for (const auto& item : conflicts) {
            const auto existing = findListed(destFolder, item.name, &listed);
            if (existing && mayOverwrite(**existing))
                overwritable.push_back(item);
            else
                failed.push_back(item.name);
        }
    }
    if (!overwritable.empty()) {
        std::vector<std::string> names;
        for (const auto& item : overwritable)
            names.push_back(item.name);
        if (askOverwrite(joinLines(names)) == 0) {
            for (const auto& item : overwritable) {
                setOverwrite(item.cmd);
                run(item.cmd);
                const int result = item.cmd->commandRes;
                // 4 counts as done here, as it does in the first pass.
                if (result != 1 && result != 4)
                    failed.push_back(item.name);
            }
        }
    }
    // All failures share one alert listing their names line by line.
    if (!failed.empty())
        AlertView::alertWithTitle("FileCopyNomalErrorMessage", joinLines(failed)).show();
    // The retried commands are the same objects held in ran, so their rerun result is what counts.
    // Results [1, 4, 1] return 4, even though 4 was never treated as a failure.
    for (const auto& command : ran) {
        if (command->commandRes != 1)
            return command->commandRes;
    }
    return 1;
}

int StorageServiceLogic::moveFiles(const std::string& destFolder, const std::vector<Dictionary>& sourceFiles, int accessFlg, Completion comple)
{
    LimitedQueue::global().async([=] { completeWith(comple, runSelection(false, destFolder, sourceFiles, accessFlg)); });
    return 0;
}

int StorageServiceLogic::copyFiles(const std::string& destFolder, const std::vector<Dictionary>& sourceFiles, int accessFlg, Completion comple)
{
    LimitedQueue::global().async([=] { completeWith(comple, runSelection(true, destFolder, sourceFiles, accessFlg)); });
    return 0;
}

int StorageServiceLogic::deleteFile(const std::string& path, Completion comple)
{
    // Windows hand over the entry's plain key; the address needs it escaped,
    // or a name with a space could never be deleted.
    auto command = CommandFactory::makeRmCommand("", Path::urlPathFromPath(path));
    // The application type is left empty for a delete.
    command->applicationType = "";
    LimitedQueue::global().async([command, comple] {
        run(command);
        deleteFileAlerts().show(command->commandRes);
        completeWith(comple, command->commandRes);
    });
    return 0;
}

// The folder handle is captured by value. Listing, checking and removal all run on the background
// queue.
int StorageServiceLogic::deleteFolder(const Entry& folder, Completion comple)
{
    LimitedQueue::global().async([folder, comple] {
        const int result = deleteFolderContent(folder);
        deleteFolderAlerts().show(result);
        completeWith(comple, result);
    });
    return 0;
}

namespace {

// Counts runs of characters between slashes, so repeated or trailing slashes add nothing:
// "/SHAREFOLDER/x" and "//a//b/" both give 2, and "" gives 0.
size_t componentCount(const std::string& path)
{
    size_t count = 0;
    bool inside = false;
    for (char c : path) {
        if (c == '/') {
            inside = false;
            continue;
        }
        if (!inside)
            ++count;
        inside = true;
    }
    return count;
}

}  // namespace

// An entry can be deleted when it is writable, not a backup folder, and either owned or a folder.
// Failing that, only a manager may delete it. Even a manager may not delete a shared folder at the
// top of a share, meaning one whose full path has exactly two components.
bool StorageServiceLogic::mayDelete(const fileInformation& entry)
{
    const auto& manager = AppDataManager::shardAppDataManager();
    if (!manager.isFileReadOnly(entry) && !Path::isBackupFolder(entry) && (manager.isOwnerFile(entry) || entry.isFolder()))
        return true;
    if (!entry.isManager())
        return false;
    const bool shareTopFolder = AppDataManager::isShareFile(entry) && entry.isFolder() && componentCount(entry.fullPath()) == 2;
    return !shareTopFolder;
}

// One listed folder of a delete: its entries and, for each subfolder among
// them, its own listing, so the whole tree is checked before anything goes.
struct StorageServiceLogic::DeleteTree {
    // The listed folder itself, removed last by removeDeleteTree.
    Entry folder;
    // Direct children in listing order; removal walks them in this order.
    EntryList entries;
    // One subtree per folder in entries, in the same order. removeDeleteTree pairs them by
    // position.
    std::vector<DeleteTree> subfolders;
};

// Only code 4 from the listing stops at once. A folder's manager and read-only flags are copied
// onto its children before mayDelete runs, so restrictions pass downward. Every entry at a level
// is checked before any subfolder is listed, and the first non-1 result from a subtree is returned
// unchanged.
int StorageServiceLogic::listDeleteTree(DeleteTree& tree)
{
    auto listing = CommandFactory::makeLsCommand(Path::urlPathFromPath(tree.folder->uk()));
    run(listing);
    if (listing->commandRes == 4)
        return 4;
    if (listing->outputParameter->fileInfo)
        tree.entries = *listing->outputParameter->fileInfo;
    for (const auto& entry : tree.entries) {
        if (tree.folder->isManager())
            entry->setIsManager(true);
        if (tree.folder->isReadOnly())
            entry->setIsReadOnly(true);
        setFileType(*entry);
    }
    for (const auto& entry : tree.entries)
        if (!mayDelete(*entry))
            return 29;
    for (const auto& entry : tree.entries) {
        if (!entry->isFolder())
            continue;
        // The reference from back() is used only during this recursive call, before the next
        // push_back could move the vector's elements.
        tree.subfolders.push_back(DeleteTree{entry, {}, {}});
        if (const int result = listDeleteTree(tree.subfolders.back()); result != 1)
            return result;
    }
    return 1;
}

// Removes depth first: each file and subtree in listing order, then the folder itself. Only code 4
// aborts. Other failures on single entries are passed over, and the result returned is that of the
// folder's own removal.
int StorageServiceLogic::removeDeleteTree(const DeleteTree& tree)
{
    size_t nextFolder = 0;
    for (const auto& entry : tree.entries) {
        if (entry->isFolder()) {
            // nextFolder walks subfolders in step with the folder entries, which holds because
            // listDeleteTree appended them in the same order.
            if (removeDeleteTree(tree.subfolders[nextFolder++]) == 4)
                return 4;
            continue;
        }
        auto remove = CommandFactory::makeRmCommand("", Path::urlPathFromPath(entry->uk()));
        remove->applicationType = "";
        run(remove);
        if (remove->commandRes == 4)
            return 4;
    }
    auto removeFolder = CommandFactory::makeRmCommand("", Path::urlPathFromPath(tree.folder->uk()));
    removeFolder->applicationType = "";
    run(removeFolder);
    return removeFolder->commandRes;
}

int StorageServiceLogic::deleteFolderContent(const Entry& folder)
{
    // Every level is listed and checked first: a refused entry deep in the
    // tree must not leave the levels above it half deleted.
    DeleteTree tree{folder, {}, {}};
    if (const int result = listDeleteTree(tree); result != 1)
        return result;
    return removeDeleteTree(tree);
}

}  // namespace tarnwick
