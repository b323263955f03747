// The command line's downloads and uploads.
#include "cli/CommandLine.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "cli/EntryFormat.h"
#include "cli/FetchedFolder.h"
#include "cli/FileTimes.h"
#include "cli/HiddenNames.h"
#include "cli/MainQueueWait.h"
#include "cli/RemotePath.h"
#include "cli/TerminalQuestionPresenter.h"
#include "cli/TransferProgress.h"
#include "cli/TreeLines.h"
#include "cli/UploadPlan.h"
#include "engine/DownloadTarget.h"
#include "local/Digest.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/MainQueue.h"
#include "platform/QuestionPresenter.h"
#include "protocol/TransferStopFlag.h"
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

// Uses the error_code overload, so a missing, unreadable or broken path yields false instead of
// throwing.
bool isDirectory(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

// Splits the arguments into plain words and an optional edit permission. Everything after "--" is
// copied to words unexamined, so a local name such as "--edit-permission" can still be given. A
// later flag overwrites an earlier one. Example: {"a", "--edit-permission", "on", "b"} gives words
// {"a", "b"} and permission "on". Returns false when the flag has no value, or a value other than
// on or off; the caller then prints the usage.
bool CommandLine::takeEditPermission(const Args& args, std::optional<std::string>& permission, Args& words)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (args[i] != "--edit-permission") {
            words.push_back(args[i]);
            continue;
        }
        // A message is printed only when a wrong value is present; a flag at the very end fails
        // with the usage text alone.
        if (i + 1 >= args.size() || (args[i + 1] != "on" && args[i + 1] != "off")) {
            if (i + 1 < args.size())
                say("tarnwick-cli: " + Localization::format("cli_value_not_understood", {args[i], args[i + 1]}));
            return false;
        }
        // The pre-increment consumes the value, so it is not also taken as a word.
        permission = args[++i];
    }
    return true;
}

// Returns 1 to widen who may edit and 0 to keep it narrow. It returns nullopt only when the
// question gets an answer other than 0 or 1, and put turns that into status 4.
std::optional<int> CommandLine::editPermissionFor(const fileInformation& target, const std::optional<std::string>& given)
{
    // rfind with position 0 is a starts-with test; targets outside the "/SHAREFOLDER" tree never
    // take the flag.
    if (target.uk().rfind("/SHAREFOLDER", 0) != 0)
        return 0;
    // An explicit flag wins over any question, even in a dry run.
    if (given)
        return *given == "on" ? 1 : 0;
    // --yes answers whether to replace, never whether to widen who may
    // edit: only a person at a terminal is asked, else it stays narrow.
    if (!questions_ || !questions_->interactive() || dryRun_)
        return 0;
    // The presenter is forced to ask for this one question, so a --yes or --no mode cannot answer
    // it, and its mode is restored afterwards.
    const auto mode = questions_->mode();
    questions_->setMode(TerminalQuestionPresenter::Mode::ask);
    const int answer = QuestionPresenter::askOnMainQueue(Questions::editPermission());
    questions_->setMode(mode);
    // Answer 0 widens the permission (1), answer 1 keeps it narrow (0).
    if (answer == 0)
        return 1;
    if (answer == 1)
        return 0;
    return std::nullopt;
}

// Returns true only when replacing was approved. A dry run asks nothing and predicts a replace
// unless the mode is no, or predicts one when there is no presenter. A negative answer that Ctrl-C
// did not cause is counted in unanswered_.
bool CommandLine::mayReplace(const std::string& shown)
{
    if (dryRun_)
        return !questions_ || questions_->mode() != TerminalQuestionPresenter::Mode::no;
    const int answer = QuestionPresenter::askOnMainQueue(Questions::replaceNamed(shown));
    if (answer < 0 && !TransferStopFlag::isSet())
        ++unanswered_;
    return answer == 0;
}

// Picks the dry-run message key. The no mode says the file is kept. The ask mode adds the
// "_after_asking" suffix. A non-empty with names a second path. With no presenter the ask wording
// is used. Example: mode yes and with empty gives "cli_dry_run_replace".
std::string CommandLine::replaceLine(const std::string& shown, const std::string& with) const
{
    const auto mode = questions_ ? questions_->mode() : TerminalQuestionPresenter::Mode::ask;
    if (mode == TerminalQuestionPresenter::Mode::no)
        return Localization::format("cli_dry_run_keep", {EntryFormat::printable(shown)});
    const std::string asked = mode == TerminalQuestionPresenter::Mode::ask ? "_after_asking" : "";
    if (with.empty())
        return Localization::format("cli_dry_run_replace" + asked, {EntryFormat::printable(shown)});
    return Localization::format("cli_dry_run_replace_with" + asked, {EntryFormat::printable(shown), EntryFormat::printable(with)});
}

// With checksum_ off, the comparison is left to FileTimes::sameAs. With it on, sizes are compared
// first so a mismatch skips hashing. A failed stat or a missing local digest counts as different.
bool CommandLine::sameFile(const std::string& local, const fileInformation& entry) const
{
    if (!checksum_)
        return FileTimes::sameAs(local, entry);
    std::error_code error;
    const auto size = fs::file_size(local, error);
    if (error || size != entry.fileSize())
        return false;
    const auto mine = Digest::fileMD5(local);
    return mine && mine == Logic::remoteMD5(entry);
}

// Always returns 0 so callers can return its result directly; counts {"a", "b"} become "a", the
// separator, then "b".
int CommandLine::reportDryRun(const std::vector<std::string>& lines, const std::vector<std::string>& counts)
{
    for (const auto& line : lines)
        out_ << line << "\n";
    std::string summary;
    for (const auto& count : counts)
        summary += (summary.empty() ? "" : Localization::text("cli_summary_separator")) + count;
    out_ << Localization::format("cli_dry_run_summary", {summary}) << "\n";
    return 0;
}

// Only a count of exactly 1 takes "_one"; 0 and all larger counts take "_other". Example:
// "cli_files_to_fetch" with 3 gives "cli_files_to_fetch_other" filled with "3".
std::string CommandLine::counted(const std::string& key, std::size_t count)
{
    return Localization::format(key + (count == 1 ? "_one" : "_other"), {std::to_string(count)});
}

// Lines are printed in the order folders, new files, replacements, kept. Unreadable paths go
// through say instead. Status 5 when something is in the way or refused, otherwise 2 when anything
// was hidden or unreadable, otherwise 0.
int CommandLine::reportUploadPlan(const UploadPlan& plan)
{
    std::vector<std::string> lines;
    for (const auto& step : plan.folders)
        lines.push_back("mkdir " + EntryFormat::printable(step.shown));
    for (const auto& step : plan.newFiles)
        lines.push_back("put " + EntryFormat::printable(step.local) + " -> " + EntryFormat::printable(step.shown));
    for (const auto& step : plan.replacements)
        lines.push_back(replaceLine(step.shown));
    for (const auto& step : plan.kept)
        lines.push_back(replaceLine(step.shown));
    for (const auto& path : plan.unreadable)
        say("tarnwick-cli: " + Localization::format("cli_unreadable_would_not_be_uploaded", {EntryFormat::printable(path)}));
    reportDryRun(lines, {counted("cli_folders_to_make", plan.folders.size()), counted("cli_files_to_send", plan.newFiles.size()),
                         Localization::format("cli_count_to_replace", {std::to_string(plan.replacements.size())}),
                         Localization::format("cli_count_unchanged", {std::to_string(plan.same.size())})});
    if (!plan.inTheWay.empty() || !plan.refused.empty())
        return 5;
    return plan.hidden.empty() && plan.unreadable.empty() ? 0 : 2;
}

// An empty date leaves the file's time as the download set it.
void CommandLine::keepListedTime(const std::string& local, const std::string& date)
{
    // Only a file of the user's takes the time: never a device written into.
    std::error_code error;
    if (!date.empty() && fs::is_regular_file(local, error))
        FileTimes::setModification(local, date);
}

// Fetches one file to destination, or to standard output when destination is "-". A folder or a
// dangling link as destination gives 2. An existing matching file counts as done. A refused
// replace gives 0 after saying the file was kept, or 4 if Ctrl-C ended the question. A dry run
// reports instead of downloading.
int CommandLine::getFile(const Entry& entry, const std::string& destination)
{
    const bool toOutput = destination == "-";
    if (!toOutput) {
        if (isDirectory(destination)) {
            say("tarnwick-cli: " + Localization::format("cli_is_a_folder", {destination}));
            return 2;
        }
        std::error_code error;
        // is_symlink looks at the link itself while exists follows it, so this catches a link
        // whose target is gone.
        if (fs::is_symlink(destination, error) && !fs::exists(destination, error)) {
            say("tarnwick-cli: " + Localization::format("cli_not_through_dangling_link", {destination}));
            return 2;
        }
        if (DownloadTarget::wouldReplace(destination)) {
            // An identical local file is left alone: 0, or a dry-run summary with one unchanged
            // file.
            if (sameFile(destination, *entry))
                return dryRun_ ? reportDryRun({}, {counted("cli_files_unchanged", 1)}) : 0;
            if (dryRun_)
                return reportDryRun({replaceLine(destination)}, {counted("cli_files_to_replace", 1)});
            if (!mayReplace(destination)) {
                if (TransferStopFlag::isSet())
                    return 4;
                say("tarnwick-cli: " + Localization::format("cli_kept_not_replaced", {EntryFormat::printable(destination)}));
                return 0;
            }
        } else if (dryRun_) {
            return reportDryRun({"get " + EntryFormat::printable(destination)}, {counted("cli_files_to_fetch", 1)});
        }
    } else if (dryRun_) {
        return reportDryRun({"get " + Localization::format("cli_dry_run_to_standard_output", {EntryFormat::printable(entry->displayName())})},
                            {counted("cli_files_to_fetch", 1)});
    }
    // The download writes beside an existing file and takes its place only
    // once complete, follows a link to its file, and streams into a pipe or
    // device where it stands.
    const std::string local = toOutput ? std::string(DownloadTarget::standardOutput) : destination;
    auto progress = newProgress();
    progress->setName(entry->displayName());
    Logic::Command command;
    // The command is kept outside the lambda so its localWriteError can be read after the wait.
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
        command = Logic::downloadFile(std::make_shared<std::string>(), entry->uk(), entry->fileSize(), entry->timestamp(), local, !toOutput, done);
        progress->add(command);
        progress->start();
    });
    progress->finish(result);
    // Standard output that will not take the bytes fails the command as any
    // output that cannot be written does, not as a failed transfer.
    if (toOutput && result != 1) {
        // A nonzero local write error means standard output refused the bytes, which is reported
        // as such instead of as a download alert.
        if (const int error = command->localWriteError; error != 0)
            return outputRefused(error);
        Logic::showDownloadAlert(result);
    }
    // The listed time is applied only after a successful download to a named file.
    if (result == 1 && !toOutput)
        keepListedTime(destination, entry->lastModifiedTime());
    return exitStatus(result);
}

// With one word the target is "." (get x fetches x into the current folder). Otherwise the last
// word is the destination and the rest are remote paths (get a b dir).
int CommandLine::get(const Args& args)
{
    if (args.empty())
        return usage("get [--checksum] [--dry-run] PATH... [DEST]");
    // One word alone is what to fetch, into the current folder.
    const std::string destination = args.size() == 1 ? std::string(".") : args.back();
    std::vector<Entry> entries;
    if (const int status = resolveEach(args.size() == 1 ? args : Args(args.begin(), args.end() - 1), entries); status != 0)
        return status;
    // Only an existing local folder counts, never "-".
    const bool intoFolder = destination != "-" && isDirectory(destination);
    // A single file goes into a folder under its own name, or to the destination path itself when
    // that is not a folder.
    if (entries.size() == 1 && entries[0]->isFile()) {
        const Entry& entry = entries[0];
        if (intoFolder && !Logic::isSafeLocalName(entry->displayName())) {
            say("tarnwick-cli: " + Localization::format("cli_name_not_local", {EntryFormat::printable(entry->displayName())}));
            return 2;
        }
        return getFile(entry, intoFolder ? destination + "/" + entry->displayName() : destination);
    }
    // Folders and several entries cannot go to standard output.
    if (destination == "-") {
        say("tarnwick-cli: " + Localization::text("cli_one_file_to_standard_output"));
        return 2;
    }
    // Several entries need an existing folder; a single remote folder may target a path that does
    // not exist yet.
    if (entries.size() > 1 && !intoFolder) {
        say("tarnwick-cli: " + Localization::format("cli_not_a_folder", {EntryFormat::printable(destination)}));
        return 2;
    }
    // Two items of one name would land on one local path, the second over
    // the first.
    std::set<std::string> names;
    for (const auto& entry : entries) {
        if (!names.insert(entry->displayName()).second) {
            say("tarnwick-cli: " +
                Localization::format("cli_same_name_twice", {EntryFormat::printable(entry->displayName()), EntryFormat::printable(destination)}));
            return 5;
        }
    }
    auto progress = newProgress();
    // What an earlier run left is merged into: files that match are not
    // fetched again, others only when the user says so.
    auto lines = std::make_shared<TreeLines>();
    // lines gathers dry-run lines and the blocked messages said at the end, shared with the
    // callbacks below.
    auto merge = std::make_shared<Logic::TreeMerge>();
    merge->dryRun = dryRun_;
    merge->wouldMake = [lines](const std::string& local) { lines->add("mkdir " + EntryFormat::printable(local)); };
    // Decides whether an existing local path is downloaded over, and returns true only then. A
    // non-regular path such as a folder or device is recorded as in the way. A matching file is
    // counted as the same. A dry run records a line but never fetches.
    merge->fetchOver = [this, lines, progress](const fileInformation& entry, const std::string& local) {
        std::error_code error;
        if (!fs::is_regular_file(local, error)) {
            lines->inTheWay("tarnwick-cli: " + Localization::format("cli_in_the_way_not_fetched", {EntryFormat::printable(local)}));
            return false;
        }
        if (sameFile(local, entry)) {
            lines->same();
            return false;
        }
        if (dryRun_) {
            // With --no the line says the file is kept, so it is not one to replace.
            if (questions_ && questions_->mode() == TerminalQuestionPresenter::Mode::no)
                lines->add(replaceLine(local));
            else
                lines->replace(replaceLine(local));
            return false;
        }
        if (mayReplace(local))
            return true;
        // A question cut off by Ctrl-C was not answered "keep".
        if (!TransferStopFlag::isSet())
            progress->keptEntry(local);
        return false;
    };
    int result = 0;
    // A single remote folder; several entries take the downloadItemsToPath branch.
    if (entries.size() == 1) {
        const Entry& folder = entries[0];
        if (intoFolder && !Logic::isSafeLocalName(folder->displayName())) {
            say("tarnwick-cli: " + Localization::format("cli_name_not_local", {EntryFormat::printable(folder->displayName())}));
            return 2;
        }
        // A folder of the folder's own name, or one an earlier run made as
        // its copy, that holds nothing of that name is merged into, not nested.
        std::error_code error;
        // Example: fetching remote "docs" into a local folder named docs, with no "docs" entry
        // inside, fills that folder instead of making docs/docs. symlink_status makes even a
        // dangling link of that name count as present.
        const bool earlierCopy = intoFolder && !fs::exists(fs::symlink_status(destination + "/" + folder->displayName(), error)) &&
                                 (fs::path(destination).filename() == folder->displayName() || FetchedFolder::isCopyOf(destination, folder->uk()));
        const std::string local = intoFolder && !earlierCopy ? destination + "/" + folder->displayName() : destination;
        // Made and marked before the first byte, so that even a run killed
        // outright leaves a copy that the next run knows.
        if (!intoFolder && !dryRun_ && !fs::exists(fs::symlink_status(destination, error)))
            FetchedFolder::make(destination, folder->uk());
        result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
            Logic::downloadFolderToPath(local, folder->uk(), progress->commands(), progress, done, merge);
            progress->start();
        });
    } else {
        result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
            Logic::downloadItemsToPath(entries, destination, progress->commands(), progress, done, merge);
            progress->start();
        });
    }
    // Ctrl-C at the last question leaves no transfer to end with the stop.
    if (TransferStopFlag::take() && result == 1)
        result = 4;
    progress->finish(result);
    std::vector<std::string> fetched;
    // Only commands that carry a listed modification option are looked at. In a dry run they
    // become the planned get lines. Otherwise a successful one gets its listed time.
    for (const auto& command : progress->commands()->snapshot()) {
        const auto listed = command->inputParameter->cmdOption ? command->inputParameter->cmdOption->string(Logic::listedModification) : std::nullopt;
        if (!listed)
            continue;
        if (dryRun_)
            fetched.push_back("get " + EntryFormat::printable(command->inputParameter->localFileName));
        else if (command->commandRes == 1)
            keepListedTime(command->inputParameter->localFileName, *listed);
    }
    for (const auto& line : lines->blocked())
        say(line);
    // The summary is printed only when the dry run itself succeeded.
    if (dryRun_ && result == 1) {
        auto planned = lines->lines();
        planned.insert(planned.end(), fetched.begin(), fetched.end());
        reportDryRun(planned, {counted("cli_files_to_fetch", fetched.size()),
                               Localization::format("cli_count_to_replace", {std::to_string(lines->replaceCount())}),
                               Localization::format("cli_count_unchanged", {std::to_string(lines->sameCount())})});
    }
    // Each left-out entry has been named; the download is not whole.
    if (result == 1 && progress->skipped() > 0)
        result = 2;
    if (result == 1 && !lines->blocked().empty())
        result = 5;
    // A local file kept when asked is the user's choice, not a failure.
    return exitStatus(result);
}

// All words but the last are local files or folders; the last is the remote folder. Any bad local
// word stops the command with 2 before anything is resolved.
int CommandLine::put(const Args& args)
{
    std::optional<std::string> permission;
    Args words;
    if (!takeEditPermission(args, permission, words) || words.size() < 2)
        return usage("put [--edit-permission on|off] [--checksum] [--dry-run] LOCAL... FOLDER");
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        std::string local = words[i];
        // Trailing slashes are stripped so filename() sees the last name; a lone "/" is kept.
        while (local.size() > 1 && local.back() == '/')
            local.pop_back();
        if (HiddenNames::isHidden(fs::path(local).filename().string())) {
            say("tarnwick-cli: " + Localization::format("cli_hidden_not_uploaded", {local, HiddenNames::reason()}));
            return 2;
        }
        std::error_code error;
        // fs::status follows links, so a link counts as what it points to.
        const auto status = fs::status(local, error);
        if (fs::is_directory(status)) {
            folders.push_back(local);
        } else if (fs::is_regular_file(status) && access(local.c_str(), R_OK) == 0) {
            files.push_back(local);
        } else {
            say("tarnwick-cli: " + Localization::format("cli_not_readable_local", {local}));
            return 2;
        }
    }
    int status = 0;
    const Entry target = resolve(words.back(), status);
    if (!target)
        return status;
    const auto fileForm = Path::fileFormOfFolder(target->uk());
    // The target must be a writable folder with a file form, other than "/SHAREFOLDER" itself or a
    // favorite folder.
    if (!target->isFolder() || target->isReadOnly() || !fileForm || target->uk() == "/SHAREFOLDER" || Path::isFavoriteFolder(target->uk())) {
        say("tarnwick-cli: " + Localization::format("cli_not_a_folder_for_files", {EntryFormat::printable(words.back())}));
        return 2;
    }
    const auto flag = editPermissionFor(*target, permission);
    if (!flag)
        return 4;
    // Permission 0 sends no value at all, not "0".
    const auto editpermission = *flag == 1 ? std::optional<std::string>("1") : std::nullopt;
    // The target's listing is loaded before planning; a failure ends the command with its status.
    const int listed = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::getFolderInfo(target, true, nullptr, done); });
    if (listed != 1)
        return exitStatus(listed);

    std::string shownTarget = words.back();
    while (shownTarget.size() > 1 && shownTarget.back() == '/')
        shownTarget.pop_back();
    const auto same = [this](const std::string& local, const fileInformation& current) { return sameFile(local, current); };
    // A file locked by another user is refused with a message before any question is asked;
    // otherwise the user decides.
    const auto plan = UploadPlan::make(files, folders, target, shownTarget, same, [this](const std::string& shown, const fileInformation& current) {
        if (refuseLockedByOther(current, shown))
            return UploadPlan::Answer::refuse;
        return mayReplace(shown) ? UploadPlan::Answer::replace : UploadPlan::Answer::keep;
    });
    if (plan.result != 1)
        return exitStatus(plan.result);
    // Ctrl-C at a question stops the command before anything is sent.
    if (TransferStopFlag::isSet())
        return 4;
    for (const auto& path : plan.hidden)
        say("tarnwick-cli: " + Localization::format("cli_hidden_skipped", {EntryFormat::printable(path), HiddenNames::reason()}));
    // A local folder meeting a remote file gets a message; other clashes show an alert with the
    // file name.
    for (const auto& step : plan.inTheWay) {
        if (fs::is_directory(step.local))
            say("tarnwick-cli: " + Localization::format("cli_file_in_way_of_folder", {EntryFormat::printable(step.shown)}));
        else
            AlertView::alertWithTitle("message_folder_exist", fs::path(step.local).filename().string()).show();
    }
    // Drains the main queue so work queued so far finishes before the report or any transfer.
    MainQueue::shared().drain();
    if (dryRun_)
        return reportUploadPlan(plan);
    for (const auto& step : plan.kept)
        say("tarnwick-cli: " + Localization::format("cli_kept_not_replaced", {EntryFormat::printable(step.shown)}));

    // Starting at 1 lets a plan with no folders go straight to the files.
    int result = 1;
    // Parents come first: each folder is there before what goes into it.
    for (const auto& step : plan.folders) {
        result = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::makeFolder(Path::urlPathFromPath(step.folderKey), done); });
        if (result != 1)
            break;
    }
    auto progress = newProgress();
    std::vector<Dictionary> newFiles;
    for (const auto& step : plan.newFiles) {
        // A file goes to the file form of its planned folder, or to the target's own file form
        // when the folder key has none.
        newFiles.push_back(Dictionary{{"filePath", step.local}, {"serverPath", Path::fileFormOfFolder(step.folderKey).value_or(*fileForm)}});
        // modifydate is sent only when the local time could be read.
        if (const auto date = FileTimes::modification(step.local))
            newFiles.back().set("modifydate", *date);
    }
    if (!newFiles.empty() && result == 1) {
        result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
            for (const auto& command : Logic::uploadFiles(newFiles, editpermission, done))
                progress->add(command);
            progress->start();
        });
    }
    if (!plan.replacements.empty() && result == 1) {
        // New versions of the listed files, each tied to the version it replaces.
        std::vector<Dictionary> versions;
        for (const auto& step : plan.replacements) {
            const std::string name = step.current->displayName();
            const std::string folder = Path::fileFormOfFolder(step.folderKey).value_or(*fileForm);
            // timestamp ties the new version to the current listed version of that name.
            versions.push_back(Dictionary{
                {"filePath", step.local}, {"serverPath", folder + "/" + name}, {"displayName", name}, {"timestamp", step.current->timestamp()}});
            if (const auto date = FileTimes::modification(step.local))
                versions.back().set("modifydate", *date);
        }
        result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
            for (const auto& command : Logic::uploadNewVersions(versions, editpermission, done))
                progress->add(command);
            progress->start();
        });
    }
    progress->finish(result);
    for (const auto& path : plan.unreadable)
        say("tarnwick-cli: " + Localization::format("cli_unreadable_not_uploaded", {EntryFormat::printable(path)}));
    // Stopped (4) and successful runs name no files; otherwise each command that ended in a result
    // other than 0, 1 or 4 is named with its reason.
    if (result != 1 && result != 4) {
        // Of many files, the user learns which did not go up and why; the
        // ones never started after a failure are not named.
        for (const auto& command : progress->commands()->snapshot()) {
            const int failed = command->commandRes;
            if (failed != 0 && failed != 1 && failed != 4 && command->inputParameter)
                say("tarnwick-cli: " + EntryFormat::printable(command->inputParameter->localFileName) + ": " + reasonOf(failed));
        }
        AlertView::alertWithTitle("download_file_failed").show();
    }
    MainQueue::shared().drain();
    if (result != 1)
        return exitStatus(result);
    // In-the-way or refused entries give 5 ahead of the 2 for hidden or unreadable ones.
    if (!plan.inTheWay.empty() || !plan.refused.empty())
        return 5;
    // A file kept when asked is the user's choice, not a failure; entries
    // left out leave the upload not whole.
    return plan.hidden.empty() && plan.unreadable.empty() ? 0 : 2;
}

}  // namespace tarnwick
