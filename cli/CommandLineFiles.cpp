// The command line's listing, search and operations on entries.
#include "cli/CommandLine.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "cli/CommandHelp.h"
#include "cli/EntryFormat.h"
#include "cli/HeldAlerts.h"
#include "cli/EntryJson.h"
#include "cli/HiddenNames.h"
#include "cli/JsonArray.h"
#include "cli/JsonObject.h"
#include "cli/ListingPrinter.h"
#include "cli/MainQueueWait.h"
#include "cli/RemotePath.h"
#include "cli/TerminalQuestionPresenter.h"
#include "local/NSDateRFC1123.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/QuestionPresenter.h"
#include "protocol/TransferStopFlag.h"
#include "storage/StorageServiceLogic.h"

#include <algorithm>
#include <ctime>
#include <set>

namespace tarnwick {

namespace {

using Logic = StorageServiceLogic;

// Splits "--name value" options off the words; false on an unknown option
// or one without its value.
bool takeOptions(const CommandLine::Args& args, const std::vector<std::string>& flags, const std::vector<std::string>& valued,
                 std::map<std::string, std::string>& options, CommandLine::Args& words)
{
    // Walks the words once: a word that does not start with '-', or is just "-", is kept as a
    // word, and everything after "--" is kept as words even if it starts with '-'. For example
    // {"-l", "x", "--sort", "size"} gives options {"-l": "1", "--sort": "size"} and words {"x"}. A
    // repeated option overwrites its earlier value.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") {
            words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (word.size() < 2 || word[0] != '-') {
            words.push_back(word);
            continue;
        }
        if (std::find(flags.begin(), flags.end(), word) != flags.end()) {
            options[word] = "1";
        } else if (std::find(valued.begin(), valued.end(), word) != valued.end() && i + 1 < args.size()) {
            // A valued option takes the next word whatever it is, so "--sort -r" sets the order to
            // "-r" and leaves -r unset. A valued option that is the last word falls through to the
            // failure below.
            options[word] = args[++i];
        } else {
            // An unknown option fails the whole parse, and so does a word such as "-5" that starts
            // with '-'.
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> wholeNumber(const std::string& text)
{
    // Only plain digits are accepted: no sign, no space, no empty text. At most nine digits means
    // the largest value is 999999999, so std::stoll can never overflow. Leading zeros pass, so
    // "007" gives 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

std::string parentKey(const std::string& uk)
{
    // Everything before the last slash: "/FOLDER/a/b" gives "/FOLDER/a". A key whose only slash is
    // the first character, such as "/FOLDER", gives "". A key with no slash comes back whole.
    const size_t slash = uk.rfind('/');
    return slash == std::string::npos ? uk : uk.substr(0, slash);
}

bool isRoot(const fileInformation& entry)
{
    // The keys of the two trees' roots, the same two that ls without a path prints.
    return entry.uk() == "/FOLDER" || entry.uk() == "/SHAREFOLDER";
}

// The window offers rename and delete only where these hold; the roots are
// never rows, so they can be neither renamed nor deleted.
bool mayRename(const fileInformation& entry, const std::string& user, bool forDelete)
{
    // These entries are refused whatever forDelete says: a root, a favorite folder, or a name
    // ending in ".fvrt".
    if (isRoot(entry) || Path::isFavoriteFolder(entry.uk()) || entry.displayName().ends_with(".fvrt"))
        return false;
    // The ordinary rule for both rename and delete: the entry is not read-only for this user, it
    // is a folder or a file the user owns, and it is not a backup folder.
    if (!AppDataManager::isFileReadOnly(entry, user) && (entry.isFolder() || AppDataManager::isOwnerFile(entry, user)) &&
        !Path::isBackupFolder(entry))
        return true;
    // Beyond the ordinary rule, only a delete of an entry whose isManager() holds can still pass.
    if (!forDelete || !entry.isManager())
        return false;
    // For such an entry, anything but a top-level shared folder may be deleted.
    const bool sharedFolder = entry.isFolder() && AppDataManager::isShareFile(entry);
    // Top-level shared folders cannot be deleted.
    return !sharedFolder || !AppDataManager::isTopLevelSharedFolder(entry);
}

Dictionary selectionRecord(const fileInformation& entry)
{
    // The uk and displayname pair that copyFiles and moveFiles take for each entry when several
    // are sent at once.
    return Dictionary{{"uk", entry.uk()}, {"displayname", entry.displayName()}};
}

}  // namespace

int CommandLine::ls(const Args& args)
{
    std::map<std::string, std::string> options;
    Args words;
    const char* synopsis = "ls [-l] [-a] [-R] [-r] [--sort name|size|time] [--bytes] [--json] [PATH...]";
    if (!takeOptions(args, {"-l", "-a", "-R", "-r", "--bytes", "--json"}, {"--sort"}, options, words))
        return usage(synopsis);
    // orderNamed gives nothing for an unknown name. That is caught next, before signing in, so a
    // mistyped order reaches the server for nothing. Without --sort, entries keep the order in
    // which they were listed.
    const auto order = options.count("--sort") ? ListingPrinter::orderNamed(options["--sort"]) : ListingPrinter::Order::listed;
    if (!order) {
        say("tarnwick-cli: ls: " + Localization::format("cli_sort_takes", {options["--sort"]}));
        return usage(synopsis);
    }
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    ListingPrinter::Options form;
    // --json wins over -l when both are given.
    form.form = options.count("--json") ? ListingPrinter::Form::json
                : options.count("-l")   ? ListingPrinter::Form::details
                                        : ListingPrinter::Form::names;
    form.order = *order;
    form.reverse = options.count("-r") > 0;
    form.exactBytes = options.count("--bytes") > 0;
    form.user = AppDataManager::shardAppDataManager().configDefine()->userName();
    ListingPrinter printer(out_, form);
    const bool hidden = options.count("-a") > 0;
    const bool recursive = options.count("-R") > 0;
    // With no path, the two roots are printed, and with -R everything below them too.
    if (words.empty()) {
        // The two trees the window's side list starts from.
        auto& shared = AppDataManager::shardAppDataManager();
        // setRootNodeType decides which root rootNode() returns, so it must be set before each
        // rootNode() call. The loop leaves the shared manager on type 6, the type makeFolder also
        // reads as Shared Folder.
        for (const auto& [type, key] : {std::pair{1, "folder_name_myfolder2"}, std::pair{6, "folder_name_sharefolder2"}}) {
            shared.setRootNodeType(type);
            const std::string word = Localization::text(key);
            printer.print(*shared.rootNode(), word);
            if (recursive) {
                if (const int status = listFolder(shared.rootNode(), word + "/", printer, hidden, true); status != 0) {
                    // A failed listing still finishes the printer, marked unsuccessful, so what
                    // was printed before it is closed off.
                    printer.finish(false);
                    return status;
                }
            }
        }
        printer.finish(true);
        return 0;
    }
    int status = 0;
    for (const auto& word : words) {
        RemotePath::Expanded expanded;
        // expand reports its own failure. The first path that fails ends the command, and the
        // paths before it stay printed.
        if ((status = expand(word, expanded)) != 0)
            break;
        // Several paths name their entries by the path typed.
        const std::string prefix = words.size() > 1 ? word.substr(0, word.find_last_not_of('/') + 1) + "/" : std::string();
        // This relies on expand giving a nonzero status whenever the path names nothing, so a zero
        // status means at least one entry.
        const Entry& only = expanded.entries.front();
        // A single folder named directly, not by a wildcard, shows its contents. A file, several
        // entries or any pattern match shows the entries themselves, sorted, and with -R each
        // folder among them is followed by what is below it.
        if (!expanded.byPattern && expanded.entries.size() == 1 && only->isFolder()) {
            status = listFolder(only, prefix, printer, hidden, recursive);
        } else {
            auto entries = expanded.entries;
            printer.sort(entries);
            for (const auto& entry : entries) {
                printer.print(*entry, entry->displayName());
                if (recursive && entry->isFolder() && (status = listFolder(entry, entry->displayName() + "/", printer, hidden, true)) != 0)
                    break;
            }
        }
        if (status != 0)
            break;
    }
    printer.finish(status == 0);
    return status;
}

int CommandLine::listFolder(const Entry& folder, const std::string& prefix, ListingPrinter& printer, bool hidden, bool recursive)
{
    // Only with -a is the listing asked to include hidden names. Otherwise no listing is passed to
    // getFolderInfo.
    const auto listing = hidden ? RemotePath::showingHidden() : nullptr;
    // Blocks until getFolderInfo calls done. A result of 1 is success; any other result becomes
    // the exit status.
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::getFolderInfo(folder, false, listing, done); });
    if (result != 1)
        return exitStatus(result);
    // The children are sorted the printer's way before anything is printed, so each level of a
    // recursive listing follows the same order.
    auto children = folder->childrensSnapshot();
    printer.sort(children);
    for (const auto& child : children) {
        const std::string shown = prefix + child->displayName();
        printer.print(*child, shown);
        if (!recursive || !child->isFolder())
            continue;
        // The walk is depth first: a folder's subtree follows its own line, with its path plus "/"
        // as the prefix. The first failure anywhere below ends the whole walk.
        if (const int status = listFolder(child, shown + "/", printer, hidden, true); status != 0)
            return status;
    }
    return 0;
}

int CommandLine::search(const Args& args)
{
    std::map<std::string, std::string> options;
    Args words;
    // Exactly two words must remain after the options: the folder and the keyword.
    if (!takeOptions(args, {"--author", "--json"}, {}, options, words) || words.size() != 2)
        return usage("search [--author] [--json] FOLDER KEYWORD");
    int status = 0;
    // resolve signs in first and reports its own failure. An empty entry means status already
    // holds the exit status.
    const Entry folder = resolve(words[0], status);
    if (!folder)
        return status;
    if (!folder->isFolder()) {
        say("tarnwick-cli: " + Localization::format("cli_not_a_folder", {EntryFormat::printable(words[0])}));
        return 2;
    }
    std::optional<Logic::EntryList> found;
    const int result = MainQueueWait::forResult<std::optional<Logic::EntryList>>(
        [&](std::function<void(int, std::optional<Logic::EntryList>)> done) {
            // The flag passed to searchFolder is true unless --author is given.
            Logic::searchFolder(folder->uk(), words[1], !options.count("--author"), done);
        },
        found);
    if (result != 1)
        return exitStatus(result);
    const std::string user = AppDataManager::shardAppDataManager().configDefine()->userName();
    JsonArray array(out_);
    // No result at all reads as an empty list. In JSON the array is still closed below, so the
    // output stays a whole array.
    for (const auto& item : found.value_or(Logic::EntryList{})) {
        if (options.count("--json"))
            array.add(EntryJson::of(*item, user));
        else
            out_ << EntryFormat::printable(RemotePath::displayPath(*item)) << (item->isFolder() ? "/" : "") << "\n";
    }
    if (options.count("--json"))
        array.close();
    return 0;
}

int CommandLine::mkdir(const Args& args)
{
    std::map<std::string, std::string> options;
    Args words;
    // Any option other than -p, or no path at all, is a usage error.
    if (!takeOptions(args, {"-p"}, {}, options, words) || words.empty())
        return usage("mkdir [-p] [--dry-run] PATH...");
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    // Each path is tried; the first failure is the command's.
    std::vector<std::string> planned;
    int first = 0;
    // Each path is tried even after one fails, and only the first nonzero status is kept. For
    // example, with paths a, b and c where b fails, a and c are still made and b's status is
    // returned.
    for (const auto& path : words) {
        const int status = makeFolder(path, options.count("-p") > 0, planned);
        if (first == 0)
            first = status;
    }
    // A dry run reports its plan only when every path succeeded. Otherwise the first failure's
    // status is returned and the plan is dropped.
    if (dryRun_ && first == 0)
        return reportDryRun(planned, {counted("cli_folders_to_make", planned.size())});
    return first;
}

int CommandLine::makeFolder(const std::string& path, bool parents, std::vector<std::string>& planned)
{
    // namesARoot has already said what a path must begin with.
    if (!namesARoot(path))
        return 2;
    // The parse is used without a check, relying on namesARoot having accepted the path.
    const auto parsed = RemotePath::parse(path);
    if (parents) {
        // Down from the root: folders there are taken, missing ones made.
        // A dry run makes nothing, so below the first missing folder every
        // step is one more to make.
        std::string step = parsed->rootType == 6 ? "Shared Folder" : "My Folder";
        bool missing = false;
        for (const auto& name : parsed->components) {
            step += "/" + name;
            // Set only in a dry run, after the first planned folder. Steps below it cannot
            // resolve, since nothing was made, so each one is planned without a lookup. A dry run
            // of "My Folder/a/b" with a missing plans "mkdir My Folder/a" and then "mkdir My
            // Folder/a/b".
            if (missing) {
                planned.push_back("mkdir " + EntryFormat::printable(step));
                continue;
            }
            const auto found = RemotePath::resolve(step);
            // An existing folder is accepted, so -p on a path that already exists returns 0 and
            // makes nothing.
            if (found.result == 1 && found.entry->isFolder())
                continue;
            // Any failure other than 9, the result treated as missing, is passed through as it
            // stands.
            if (found.result == 1) {
                say("tarnwick-cli: " + Localization::format("cli_step_is_a_file", {path, step}));
                return 2;
            }
            if (found.result != 9)
                return exitStatus(found.result);
            // Each missing step is made on its own, with the non-parents branch and its checks.
            if (const int status = makeFolder(step, false, planned); status != 0)
                return status;
            missing = dryRun_;
        }
        return 0;
    }
    std::string name;
    // Fills name with the last component of the path and gives the parent entry, if one is found.
    const auto parent = RemotePath::resolveParent(path, name);
    if (parent.result != 1) {
        // Any other failure is the service's, told by its status.
        if (parent.result == 9)
            say("tarnwick-cli: " + Localization::format("cli_parent_folder_not_found", {EntryFormat::printable(path)}));
        return exitStatus(parent.result);
    }
    const Entry& folder = parent.entry;
    // No folder is made in a read-only parent, directly in the shared root, or in a backup or
    // favorite folder.
    if (folder->isReadOnly() || folder->uk() == "/SHAREFOLDER" || Path::isBackupFolder(*folder) || Path::isFavoriteFolder(folder->uk())) {
        say("tarnwick-cli: " + Localization::format("cli_no_folder_there", {path}));
        return 2;
    }
    if (!Path::checkFileName(name)) {
        // The main queue is drained so that whatever checkFileName queued there runs before the
        // command returns.
        MainQueue::shared().drain();
        return 2;
    }
    if (HiddenNames::isHidden(name)) {
        say("tarnwick-cli: " + Localization::format("cli_hidden_no_folder_made", {path, HiddenNames::reason()}));
        return 2;
    }
    if (dryRun_) {
        // The folder's own listing, fetched here, says whether the name is taken.
        const auto existing = RemotePath::resolve(path);
        if (existing.result == 1) {
            say("tarnwick-cli: " + Localization::format("cli_already_exists", {path}));
            return 5;
        }
        if (existing.result != 9)
            return exitStatus(existing.result);
        planned.push_back("mkdir " + EntryFormat::printable(path));
        return 0;
    }
    // The parent's key and the new name are joined, then converted by urlPathFromPath, to give the
    // key the service is asked to make.
    const std::string key = Path::urlPathFromPath(folder->uk() + "/" + name);
    return exitStatus(MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::makeFolder(key, done); }));
}

int CommandLine::rm(const Args& args)
{
    if (args.empty())
        return usage("rm [--dry-run] PATH...");
    std::vector<Entry> entries;
    // resolveEach reports the first path that names nothing. No entry is touched when any path
    // fails.
    if (const int status = resolveEach(args, entries); status != 0)
        return status;
    // Nothing goes unless every entry may.
    const std::string user = AppDataManager::shardAppDataManager().configDefine()->userName();
    // Every entry is checked before anything is deleted, so one locked or protected entry stops
    // the whole command with nothing removed.
    for (const auto& entry : entries) {
        if (refuseLockedByOther(*entry, RemotePath::displayPath(*entry)))
            return 5;
        if (!mayRename(*entry, user, true)) {
            say("tarnwick-cli: " + Localization::format("cli_cannot_be_deleted", {EntryFormat::printable(RemotePath::displayPath(*entry))}));
            return 2;
        }
    }
    if (dryRun_) {
        std::vector<std::string> lines;
        for (const auto& entry : entries) {
            const std::string shown = EntryFormat::printable(RemotePath::displayPath(*entry));
            // In a dry run a folder is shown as a whole folder, because the deletion takes
            // everything inside it.
            lines.push_back("rm " + (entry->isFolder() ? Localization::format("cli_dry_run_whole_folder", {shown}) : shown));
        }
        return reportDryRun(lines, {Localization::format("cli_count_to_delete", {std::to_string(lines.size())})});
    }
    int first = 0;
    for (const auto& entry : entries) {
        // Each entry gets its own question, asked on the main queue. 0 keeps the entry, 1 deletes
        // it, and any other answer is a cancel.
        const int answer = QuestionPresenter::askOnMainQueue(Questions::deleteEntry(entry->displayName()));
        if (answer == 0) {
            say("tarnwick-cli: " + Localization::format("cli_kept_not_deleted", {EntryFormat::printable(RemotePath::displayPath(*entry))}));
            continue;
        }
        // A cancelled question stops the command; what was asked before stands.
        if (answer != 1)
            return first != 0 ? first : 4;
        const int status = exitStatus(MainQueueWait::forResult([&](MainQueueWait::Done done) {
            // Folders and files take different calls: a folder is passed as the entry, a file by
            // its key.
            if (entry->isFolder())
                Logic::deleteFolder(entry, done);
            else
                Logic::deleteFile(entry->uk(), done);
        }));
        // A failed deletion does not stop the rest. The first failure is the command's status.
        if (first == 0)
            first = status;
    }
    return first;
}

int CommandLine::rename(const Args& args)
{
    if (args.size() != 2)
        return usage("rename PATH NEWNAME");
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    if (!namesARoot(args[0]))
        return 2;
    // A result of 9 is read as a missing part, which explainMissing names. Any other failed result
    // is passed through as it stands.
    const auto resolved = RemotePath::resolve(args[0]);
    if (resolved.result != 1) {
        // Any other failure is the service's, told by its status.
        if (resolved.result == 9)
            explainMissing(args[0]);
        return exitStatus(resolved.result);
    }
    const Entry& entry = resolved.entry;
    // A lock held by another user is refused with 5 before the rename checks, which are run with
    // forDelete false.
    if (refuseLockedByOther(*entry, args[0]))
        return 5;
    if (!mayRename(*entry, AppDataManager::shardAppDataManager().configDefine()->userName(), false)) {
        say("tarnwick-cli: " + Localization::format("cli_cannot_be_renamed", {args[0]}));
        return 2;
    }
    // The name typed is the name given, extension and all; the window's rule
    // that a file keeps its type belongs to its name field, which shows it.
    const std::string& name = args[1];
    if (!Path::checkFileName(name)) {
        // Drained for the same reason as in makeFolder: whatever checkFileName queued there runs
        // before the command returns.
        MainQueue::shared().drain();
        return 2;
    }
    if (HiddenNames::isHidden(name)) {
        say("tarnwick-cli: " + Localization::format("cli_hidden_not_renamed", {args[0], HiddenNames::reason()}));
        return 2;
    }
    // The new key is the parent's key plus the new name. A folder, or a file with no resolved
    // parent, takes its parent from its own key: "/FOLDER/a/b" renamed to c becomes "/FOLDER/a/c".
    // A file otherwise takes the resolved parent's key.
    const std::string parent = entry->isFolder() || !resolved.parent ? parentKey(entry->uk()) : resolved.parent->uk();
    return exitStatus(
        MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::renameFile(parent + "/" + name, entry->uk(), entry->isFolder(), done); }));
}

int CommandLine::copyOrMove(bool copy, const Args& given)
{
    // The synopsis is read without a check, so the help table must hold both "cp" and "mv".
    const char* synopsis = CommandHelp::find(copy ? "cp" : "mv")->synopsis;
    std::optional<std::string> permission;
    Args args;
    if (!takeEditPermission(given, permission, args) || args.size() < 2)
        return usage(synopsis);
    int status = 0;
    // The last word is the target and every other word is a source. The target is resolved first,
    // so a bad target fails before any source is looked up.
    const Entry target = resolve(args.back(), status);
    if (!target)
        return status;
    // The target must be a writable folder, and not the shared root or a favorite folder.
    if (!target->isFolder() || target->isReadOnly() || target->uk() == "/SHAREFOLDER" || Path::isFavoriteFolder(target->uk())) {
        say("tarnwick-cli: " + Localization::format("cli_not_a_folder_for_files", {EntryFormat::printable(args.back())}));
        return 2;
    }
    auto& shared = AppDataManager::shardAppDataManager();
    std::vector<Entry> sources;
    if (const int found = resolveEach(Args(args.begin(), args.end() - 1), sources); found != 0)
        return found;
    for (const auto& source : sources) {
        // Every source is checked before anything moves. One that may not be moved ends the
        // command with 29 and nothing changed. Copies skip this check.
        if (!copy && !shared.canMove(*source)) {
            say("tarnwick-cli: " + Localization::format("cli_may_not_be_moved", {RemotePath::displayPath(*source)}));
            return 29;
        }
    }
    // The target's listing is fetched here, so childNamed below sees its current children.
    const int listed = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::getFolderInfo(target, true, nullptr, done); });
    if (listed != 1)
        return exitStatus(listed);
    // Each name already in the target is asked about by its path first; what
    // the user keeps is left out, so the operation's own question, which
    // names no file, finds only names the user agreed to replace.
    std::string shownTarget = args.back();
    // Trailing slashes are trimmed but a lone "/" is kept: "My Folder//" becomes "My Folder", and
    // each name is shown as "My Folder/name".
    while (shownTarget.size() > 1 && shownTarget.back() == '/')
        shownTarget.pop_back();
    std::vector<std::string> lines;
    bool replacing = false;
    for (auto it = sources.begin(); it != sources.end();) {
        const std::string shown = shownTarget + "/" + (*it)->displayName();
        const Entry existing = RemotePath::childNamed(*target, (*it)->displayName());
        // Only an existing file with the same name is asked about. A folder with the same name is
        // not asked about but still sets replacing below.
        if (existing && !existing->isFolder() && !mayReplace(shown)) {
            if (dryRun_)
                lines.push_back(replaceLine(shown));
            else
                say("tarnwick-cli: " + Localization::format("cli_kept_not_replaced", {EntryFormat::printable(shown)}));
            // A kept source leaves the list; erase returns the next position, so the iterator is
            // not advanced again.
            it = sources.erase(it);
            continue;
        }
        replacing = replacing || existing;
        const std::string source = RemotePath::displayPath(**it);
        if (existing && !existing->isFolder())
            lines.push_back(replaceLine(shown, source));
        else
            lines.push_back(std::string(copy ? "cp " : "mv ") + EntryFormat::printable(source) + " -> " + EntryFormat::printable(shown));
        ++it;
    }
    // A stop requested while the questions were asked ends the command with 4 before any change.
    if (TransferStopFlag::isSet())
        return 4;
    // The edit permission is settled after the replace questions. A cancelled question ends the
    // command with 4.
    const auto flag = editPermissionFor(*target, permission);
    if (!flag)
        return 4;
    if (dryRun_)
        return reportDryRun(lines, {Localization::format(copy ? "cli_count_to_copy" : "cli_count_to_move", {std::to_string(sources.size())})});
    // When the user kept every clashing file and nothing else is left, the command succeeds
    // without calling the service.
    if (sources.empty())
        return 0;
    const int access = *flag;
    // The presenter's mode and verbosity are saved, so they can be put back after the operation.
    const auto mode = questions_ ? questions_->mode() : TerminalQuestionPresenter::Mode::ask;
    const bool verbose = questions_ && questions_->verbose();
    // The user has already agreed to each replacement by its path, so the operation's own
    // question, which names no file, is answered yes without being printed.
    if (questions_ && replacing) {
        questions_->setMode(TerminalQuestionPresenter::Mode::yes);
        questions_->setVerbose(false);
    }
    int result = 0;
    // One source goes by its key and name. Several go together as records built by
    // selectionRecord.
    if (sources.size() == 1) {
        const Entry& source = sources[0];
        result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
            if (copy)
                Logic::copyFile(target->uk(), source->uk(), source->displayName(), access, done);
            else
                Logic::moveFile(target->uk(), source->uk(), source->displayName(), access, done);
        });
    } else {
        std::vector<Dictionary> records;
        for (const auto& source : sources)
            records.push_back(selectionRecord(*source));
        result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
            if (copy)
                Logic::copyFiles(target->uk(), records, access, done);
            else
                Logic::moveFiles(target->uk(), records, access, done);
        });
    }
    // The saved mode and verbosity are put back once the operation has returned, whatever its
    // result, so later commands in a shell ask again.
    if (questions_) {
        questions_->setMode(mode);
        questions_->setVerbose(verbose);
    }
    return exitStatus(result);
}

int CommandLine::lock(bool lock, const Args& args)
{
    if (args.size() != 1)
        return usage(lock ? "lock PATH" : "unlock PATH");
    int status = 0;
    const Entry entry = resolve(args[0], status);
    if (!entry)
        return status;
    // Only files can be locked or unlocked. A folder is refused with 2.
    if (entry->isFolder()) {
        say("tarnwick-cli: " + Localization::format(lock ? "cli_only_files_locked" : "cli_only_files_unlocked", {args[0]}));
        return 2;
    }
    std::optional<FileLockError> error;
    const int result = MainQueueWait::forResult<std::optional<FileLockError>>(
        [&](std::function<void(int, std::optional<FileLockError>)> done) { Logic::lockFile(entry, lock, done); }, error);
    if (result == 1) {
        // The service's success message is shown as an alert, and the queue is drained so it
        // appears before the command returns.
        AlertView::alertWithTitle(lock ? "message_have_locked" : "message_have_unlocked").show();
        MainQueue::shared().drain();
    }
    return exitStatus(result);
}

int CommandLine::chmod(const Args& args)
{
    // With two words but a value other than on or off, the value is named first and then the usage
    // is printed. A wrong number of words gives only the usage.
    if (args.size() == 2 && args[0] != "on" && args[0] != "off")
        say("tarnwick-cli: " + Localization::format("cli_value_not_understood", {"chmod", args[0]}));
    if (args.size() != 2 || (args[0] != "on" && args[0] != "off"))
        return usage("chmod on|off PATH");
    int status = 0;
    const Entry entry = resolve(args[1], status);
    if (!entry)
        return status;
    // on is sent as 1 and off as 0.
    const int flag = args[0] == "on" ? 1 : 0;
    return exitStatus(MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::chmodFile(entry->uk(), flag, done); }));
}

int CommandLine::publish(const Args& args)
{
    std::map<std::string, std::string> options;
    Args words;
    if (!takeOptions(args, {}, {"--days", "--count"}, options, words) || words.size() != 1)
        return usage("publish PATH [--days N] [--count N]");
    int status = 0;
    const Entry entry = resolve(words[0], status);
    if (!entry)
        return status;
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    // Only files are published, and only when the configuration's webPublishEnable is not 0. Both
    // cases give the same message.
    if (!entry->isFile() || config.webPublishEnable() == 0) {
        say("tarnwick-cli: " + Localization::format("cli_only_files_published", {words[0]}));
        return 2;
    }
    const std::int64_t limit = config.webPublishMaxFileSize();
    // The limit is counted in units of 1048576 bytes: a limit of 100 refuses files over 104857600
    // bytes. The configuration's value is cast to unsigned before it is multiplied.
    if (entry->fileSize() > static_cast<std::uint64_t>(limit) * 1048576u) {
        AlertView::alertWithMessage(Localization::format("custom_more_size_can_not_link_create", {std::to_string(limit)})).show();
        MainQueue::shared().drain();
        return 2;
    }
    // A value not given takes the configuration's preset. Given or preset, the value must be a
    // whole number from 1 to the maximum; for example, --days 0 or --days 2x is refused.
    auto choice = [&](const char* option, std::int64_t preset, std::int64_t maximum) -> std::optional<std::int64_t> {
        const auto given = options.count(option) ? wholeNumber(options[option]) : std::optional<std::int64_t>(preset);
        if (!given || *given < 1 || *given > maximum) {
            say("tarnwick-cli: " + Localization::format("cli_takes_number_up_to", {option, std::to_string(maximum)}));
            return std::nullopt;
        }
        return given;
    };
    // Both values are checked before either is used, so a bad --days and a bad --count are both
    // reported.
    const auto days = choice("--days", config.webPublishInitDay(), config.webPublishMaxDay());
    const auto count = choice("--count", config.webPublishInitCount(), config.webPublishMaxCount());
    if (!days || !count)
        return 2;
    Dictionary published;
    const int result = MainQueueWait::forResult<Dictionary>(
        [&](std::function<void(int, Dictionary)> done) { Logic::publishFile(entry->uk(), *days, *count, 1, done); }, published);
    if (result != 1)
        return exitStatus(result);
    std::string validity;
    // validDay is read as an RFC 1123 date. If it cannot be read, the line stays empty after its
    // label.
    if (const auto until = NSDateRFC1123::dateFromRFC1123(published.string("validDay"))) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(*until);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[64];
        // Each language writes a date its own way; the format is its table's.
        std::strftime(text, sizeof text, Localization::text("cli_valid_until_format").c_str(), &local);
        validity = text;
    }
    // Three tab-separated lines: the download address turned by authenticationAddress, its
    // password, and the validity date.
    out_ << "url\t" << EntryFormat::printable(AppDataManager::shardAppDataManager().authenticationAddress(published.stringOr("downloadUrl", "")))
         << "\n"
         << "password\t" << EntryFormat::printable(published.stringOr("downloadPassword", "")) << "\n"
         << "valid until\t" << validity << "\n";
    return 0;
}

int CommandLine::print(const Args& args)
{
    std::map<std::string, std::string> options;
    Args words;
    if (!takeOptions(args, {}, {"--password", "--days"}, options, words) || words.size() != 1)
        return usage("print PATH [--password NNNN] [--days N]");
    if (options.count("--password")) {
        const std::string& password = options["--password"];
        // The password must be exactly four digits. An empty one gets its own alert asking for a
        // password at all.
        if (password.empty() || password.size() != 4 || password.find_first_not_of("0123456789") != std::string::npos) {
            AlertView::alertWithTitle(password.empty() ? "message_please_set_password" : "message_please_set_password_num").show();
            MainQueue::shared().drain();
            return 2;
        }
    }
    // The number of days defaults to 1 and must be at least 1; wholeNumber caps it at nine digits.
    const auto days = options.count("--days") ? wholeNumber(options["--days"]) : std::optional<std::int64_t>(1);
    if (!days || *days < 1) {
        say("tarnwick-cli: " + Localization::format("cli_takes_number_from", {"--days", "1"}));
        return 2;
    }
    int status = 0;
    const Entry entry = resolve(words[0], status);
    if (!entry)
        return status;
    if (!entry->isFile()) {
        say("tarnwick-cli: " + Localization::format("cli_not_a_file", {words[0]}));
        return 2;
    }
    std::optional<std::vector<Dictionary>> registered;
    const int listed = MainQueueWait::forResult<std::optional<std::vector<Dictionary>>>(
        [](std::function<void(int, std::optional<std::vector<Dictionary>>)> done) { Logic::getNetPrintInfo(done); }, registered);
    // When the registrations can be listed and there are already 50 or more, nothing is sent. When
    // the listing fails, printing goes ahead regardless.
    if (listed == 1 && registered && registered->size() >= 50) {
        AlertView::alertWithTitle("warn_netprint_over_50").show();
        MainQueue::shared().drain();
        return 2;
    }
    const std::string password = options.count("--password") ? options["--password"] : "";
    const std::string day = std::to_string(*days);
    // Alerts raised during the request are held back until release decides which of them stand.
    const auto held = HeldAlerts::hold();
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::netPrint(entry->uk(), password, day, done); });
    if (result != 1) {
        held->release(nullptr);
        return exitStatus(result);
    }
    // Registrations seen before the request tell the new one apart. If that first listing failed,
    // an empty list stands in for them.
    const int outcome = reportRegistration(*entry, listed == 1 ? registered.value_or(std::vector<Dictionary>{}) : std::vector<Dictionary>{});
    // The service's word that the print is registered is untrue of one it
    // then cannot print.
    held->release([outcome](const AlertView& alert) { return outcome != 0 && alert.title() == "word_netprint_result"; });
    return outcome;
}

int CommandLine::reportRegistration(const fileInformation& file, const std::vector<Dictionary>& before)
{
    // The service can take a file and still not be able to print it: only
    // the registration in the list tells which.
    std::optional<std::vector<Dictionary>> after;
    const int listed = MainQueueWait::forResult<std::optional<std::vector<Dictionary>>>(
        [](std::function<void(int, std::optional<std::vector<Dictionary>>)> done) { Logic::getNetPrintInfo(done); }, after);
    std::set<std::string> known;
    // Registration keys seen before the request. Each record missing a key counts as "".
    for (const auto& record : before)
        known.insert(record.stringOr("Key", ""));
    std::optional<Dictionary> made;
    // A new key with the same file name is taken as the registration just made. If several match,
    // the last one wins.
    for (const auto& record : after.value_or(std::vector<Dictionary>{}))
        if (!known.count(record.stringOr("Key", "")) && record.stringOr("fileName", "") == file.displayName())
            made = record;
    if (!made) {
        say("tarnwick-cli: " + Localization::text("cli_print_not_listed"));
        // Not finding it is status 2 when the second listing worked. Otherwise it is the listing's
        // own status.
        return listed == 1 ? 2 : exitStatus(listed);
    }
    const std::string code = made->stringOr("resultCode", "");
    long long value = 1;
    try {
        // A code that cannot be read, such as "", keeps the value 1, and the registration counts
        // as unable to print.
        value = std::stoll(code);
    } catch (const std::exception&) {
    }
    // Codes of 1 and above mean the file cannot be printed. "0" or a negative code prints the
    // print number.
    if (value >= 1) {
        say("tarnwick-cli: " + EntryFormat::printable(Localization::format("custom_can_not_print", {code})));
        return 2;
    }
    out_ << EntryFormat::printable(Localization::format("custom_print_number", {made->stringOr("printID", "")})) << "\n";
    return 0;
}

int CommandLine::prints(const Args& args)
{
    // The only option taken is a single "--json". Anything else is a usage error.
    const bool json = args.size() == 1 && args[0] == "--json";
    if (!args.empty() && !json)
        return usage("prints [--json]");
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    std::optional<std::vector<Dictionary>> registered;
    const int result = MainQueueWait::forResult<std::optional<std::vector<Dictionary>>>(
        [](std::function<void(int, std::optional<std::vector<Dictionary>>)> done) { Logic::getNetPrintInfo(done); }, registered);
    if (result != 1)
        return exitStatus(result);
    JsonArray array(out_);
    for (const auto& record : registered.value_or(std::vector<Dictionary>{})) {
        long long code = 1;
        try {
            // A missing code reads as "1". Like an unreadable one, it marks the registration as
            // unable to print.
            code = std::stoll(record.stringOr("resultCode", "1"));
        } catch (const std::exception&) {
        }
        if (json) {
            array.add(JsonObject()
                          .text("Key", record.stringOr("Key", ""))
                          .text("FileName", record.stringOr("fileName", ""))
                          .flag("Printable", code < 1)
                          .text("PrintID", record.stringOr("printID", ""))
                          .text("ResultCode", record.stringOr("resultCode", ""))
                          .text("UploadDate", record.stringOr("uploadDate", ""))
                          .text("EndDate", record.stringOr("endDate", ""))
                          .str());
            continue;
        }
        const std::string state = code < 1 ? Localization::format("custom_print_number", {record.stringOr("printID", "")})
                                           : Localization::format("custom_can_not_print", {record.stringOr("resultCode", "")});
        // One tab-separated line per registration: key, file name, print number or reason, then
        // upload and end dates in local time.
        out_ << EntryFormat::printable(record.stringOr("Key", "")) << "\t" << EntryFormat::printable(record.stringOr("fileName", "")) << "\t"
             << EntryFormat::printable(state) << "\t" << EntryFormat::printable(EntryFormat::localTime(record.stringOr("uploadDate", ""))) << "\t"
             << EntryFormat::printable(EntryFormat::localTime(record.stringOr("endDate", ""))) << "\n";
    }
    if (json)
        array.close();
    return 0;
}

int CommandLine::printDelete(const Args& args)
{
    // The key must be one non-empty word without '/', because it is added to the "/NETPRINT/" path
    // below.
    if (args.size() != 1 || args[0].empty() || args[0].find('/') != std::string::npos)
        return usage("print-delete KEY");
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    std::optional<std::vector<Dictionary>> registered;
    const int listed = MainQueueWait::forResult<std::optional<std::vector<Dictionary>>>(
        [](std::function<void(int, std::optional<std::vector<Dictionary>>)> done) { Logic::getNetPrintInfo(done); }, registered);
    // When the list can be read, a key not in it is refused with 9. When it cannot be read, the
    // deletion is tried anyway.
    if (listed == 1 && registered) {
        const bool known =
            std::any_of(registered->begin(), registered->end(), [&args](const Dictionary& record) { return record.stringOr("Key", "") == args[0]; });
        if (!known) {
            say("tarnwick-cli: " + EntryFormat::printable(Localization::format("cli_no_such_print", {args[0]})));
            return 9;
        }
    }
    // A registration is deleted like a file, by its key under "/NETPRINT/".
    const std::string path = "/NETPRINT/" + args[0];
    return exitStatus(MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::deleteFile(path, done); }));
}

}  // namespace tarnwick
