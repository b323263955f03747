// The command line's downloads and uploads.
#include "cli/CommandLine.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "cli/EntryFormat.h"
#include "cli/HiddenNames.h"
#include "cli/MainQueueWait.h"
#include "cli/RemotePath.h"
#include "cli/TransferProgress.h"
#include "engine/DownloadTarget.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/QuestionPresenter.h"
#include "storage/StorageServiceLogic.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

using Logic = StorageServiceLogic;

bool isDirectory(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

bool askOverwrite(const std::string& what)
{
    return QuestionPresenter::askOnMainQueue(Questions::replace(what)) == 0;
}

}  // namespace

int CommandLine::getFile(const Entry& entry, const std::string& destination)
{
    const bool toOutput = destination == "-";
    if (!toOutput) {
        if (isDirectory(destination)) {
            say("tarnwick-cli: " + destination + " is a folder");
            return 2;
        }
        std::error_code error;
        if (fs::is_symlink(destination, error) && !fs::exists(destination, error)) {
            say("tarnwick-cli: " + destination + ": not written through a link to nothing");
            return 2;
        }
        if (DownloadTarget::wouldReplace(destination) && !askOverwrite(destination))
            return 5;
    }
    // The download writes beside an existing file and takes its place only
    // once complete, follows a link to its file, and streams into a pipe or
    // device where it stands.
    const std::string local = toOutput ? std::string(DownloadTarget::standardOutput) : destination;
    auto progress = newProgress();
    progress->setName(entry->displayName());
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
        auto command = Logic::downloadFile(std::make_shared<std::string>(), entry->uk(), entry->fileSize(), entry->timestamp(), local, done);
        progress->add(command);
        progress->start();
    });
    progress->finish(result);
    return exitStatus(result);
}

int CommandLine::get(const Args& args)
{
    if (args.empty())
        return usage("get PATH... [DEST]");
    // One word alone is what to fetch, into the current folder.
    const std::string destination = args.size() == 1 ? std::string(".") : args.back();
    std::vector<Entry> entries;
    if (const int status = resolveEach(args.size() == 1 ? args : Args(args.begin(), args.end() - 1), entries); status != 0)
        return status;
    const bool intoFolder = destination != "-" && isDirectory(destination);
    if (entries.size() == 1 && entries[0]->isFile()) {
        const Entry& entry = entries[0];
        if (intoFolder && !Logic::isSafeLocalName(entry->displayName())) {
            say("tarnwick-cli: the server's name " + EntryFormat::printable(entry->displayName()) + " cannot be written here");
            return 2;
        }
        return getFile(entry, intoFolder ? destination + "/" + entry->displayName() : destination);
    }
    if (destination == "-") {
        say("tarnwick-cli: only one file can be written to standard output");
        return 2;
    }
    if (entries.size() > 1 && !intoFolder) {
        say("tarnwick-cli: " + destination + " is not a folder");
        return 2;
    }
    // Two items of one name would land on one local path, the second over
    // the first.
    std::set<std::string> names;
    for (const auto& entry : entries) {
        if (!names.insert(entry->displayName()).second) {
            say("tarnwick-cli: more than one item is named " + entry->displayName() + "; they cannot all go into " + destination);
            return 5;
        }
    }
    auto progress = newProgress();
    int result = 0;
    if (entries.size() == 1) {
        const Entry& folder = entries[0];
        if (intoFolder && !Logic::isSafeLocalName(folder->displayName())) {
            say("tarnwick-cli: the server's name " + EntryFormat::printable(folder->displayName()) + " cannot be written here");
            return 2;
        }
        const std::string local = intoFolder ? destination + "/" + folder->displayName() : destination;
        result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
            Logic::downloadFolderToPath(local, folder->uk(), progress->commands(), progress, done);
            progress->start();
        });
    } else {
        result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
            Logic::downloadItemsToPath(entries, destination, progress->commands(), progress, done);
            progress->start();
        });
    }
    progress->finish(result);
    // Each left-out entry has been named; the download is not whole.
    if (result == 1 && progress->skipped() > 0)
        result = 2;
    // A local file kept when asked leaves that item not downloaded, as a
    // single file declined does.
    if (result == 1 && progress->kept() > 0)
        result = 5;
    return exitStatus(result);
}

int CommandLine::put(const Args& args)
{
    std::optional<std::string> permission;
    Args words;
    bool understood = true;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (args[i] == "--edit-permission") {
            understood = understood && i + 1 < args.size() && (args[i + 1] == "on" || args[i + 1] == "off");
            if (i + 1 < args.size())
                permission = args[++i];
            continue;
        }
        words.push_back(args[i]);
    }
    if (!understood || words.size() < 2)
        return usage("put [--edit-permission on|off] LOCAL... FOLDER");
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        std::string local = words[i];
        while (local.size() > 1 && local.back() == '/')
            local.pop_back();
        if (HiddenNames::isHidden(fs::path(local).filename().string())) {
            say("tarnwick-cli: " + local + ": not uploaded: " + HiddenNames::reason());
            return 2;
        }
        std::error_code error;
        const auto status = fs::status(local, error);
        if (fs::is_directory(status)) {
            folders.push_back(local);
        } else if (fs::is_regular_file(status) && access(local.c_str(), R_OK) == 0) {
            files.push_back(local);
        } else {
            say("tarnwick-cli: " + local + ": not a readable file or folder");
            return 2;
        }
    }
    int status = 0;
    const Entry target = resolve(words.back(), status);
    if (!target)
        return status;
    const auto fileForm = Path::fileFormOfFolder(target->uk());
    if (!target->isFolder() || target->isReadOnly() || !fileForm || target->uk() == "/SHAREFOLDER" || Path::isFavoriteFolder(target->uk())) {
        say("tarnwick-cli: " + words.back() + ": not a folder that can take files");
        return 2;
    }
    // The edit permission: as given, else asked for shared folders.
    std::optional<std::string> editpermission;
    if (permission) {
        if (*permission == "on")
            editpermission = "1";
    } else {
        const auto flag = askEditPermission(*target);
        if (!flag)
            return 4;
        if (*flag == 1)
            editpermission = "1";
    }
    const int listed = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::getFolderInfo(target, true, nullptr, done); });
    if (listed != 1)
        return exitStatus(listed);

    auto progress = newProgress();
    std::vector<Dictionary> newFiles;
    struct Replacement {
        std::string local;
        Entry current;
    };
    std::vector<Replacement> replacements;
    // A declined overwrite skips that file; a failure ends the upload.
    bool declined = false;
    int result = 1;
    for (const auto& local : files) {
        const std::string name = fs::path(local).filename().string();
        if (const Entry current = RemotePath::childNamed(*target, name)) {
            if (current->isFolder()) {
                AlertView::alertWithTitle("message_folder_exist", name).show();
                declined = true;
            } else if (refuseLockedByOther(*current, words.back() + "/" + name)) {
                declined = true;
            } else if (askOverwrite(name)) {
                replacements.push_back({local, current});
            } else {
                declined = true;
            }
            continue;
        }
        newFiles.push_back(Dictionary{{"filePath", local}, {"serverPath", *fileForm}});
    }
    std::vector<Dictionary> newFolders;
    for (const auto& local : folders)
        newFolders.push_back(Dictionary{{"filePath", local}, {"serverPath", target->uk()}});

    auto keep = [&result](int code) {
        if (result == 1)
            result = code;
    };
    if (!newFiles.empty()) {
        keep(MainQueueWait::forResult([&](MainQueueWait::Done done) {
            for (const auto& command : Logic::uploadFiles(newFiles, editpermission, done))
                progress->add(command);
            progress->start();
        }));
    }
    if (!replacements.empty() && result == 1) {
        // New versions of the listed files, each tied to the version it replaces.
        std::vector<Dictionary> versions;
        for (const auto& replacement : replacements) {
            const std::string name = replacement.current->displayName();
            versions.push_back(Dictionary{{"filePath", replacement.local},
                                          {"serverPath", *fileForm + "/" + name},
                                          {"displayName", name},
                                          {"timestamp", replacement.current->timestamp()}});
        }
        keep(MainQueueWait::forResult([&](MainQueueWait::Done done) {
            for (const auto& command : Logic::uploadNewVersions(versions, editpermission, done))
                progress->add(command);
            progress->start();
        }));
    }
    bool leftOut = false;
    std::vector<std::string> unreadable;
    if (!newFolders.empty() && result == 1) {
        for (const auto& local : folders) {
            for (const auto& hidden : HiddenNames::below(local)) {
                say("tarnwick-cli: skipped " + EntryFormat::printable(hidden) + ": " + HiddenNames::reason());
                leftOut = true;
            }
        }
        keep(MainQueueWait::forResult([&](MainQueueWait::Done done) {
            for (const auto& command : Logic::uploadFolders(newFolders, editpermission, done, &unreadable))
                progress->add(command);
            progress->start();
        }));
    }
    progress->finish(result);
    for (const auto& path : unreadable)
        say("tarnwick-cli: " + EntryFormat::printable(path) + ": cannot be read, not uploaded");
    if (result != 1 && result != 4)
        AlertView::alertWithTitle("download_file_failed").show();
    MainQueue::shared().drain();
    if (result == 1 && !declined && leftOut)
        return 2;
    return exitStatus(result == 1 && declined ? 5 : result);
}

}  // namespace tarnwick
