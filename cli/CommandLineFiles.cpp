// The command line's listing, search and operations on entries.
#include "cli/CommandLine.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "cli/EntryFormat.h"
#include "cli/HiddenNames.h"
#include "cli/MainQueueWait.h"
#include "cli/RemotePath.h"
#include "local/NSDateRFC1123.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/QuestionPresenter.h"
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
            options[word] = args[++i];
        } else {
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> wholeNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

std::string parentKey(const std::string& uk)
{
    const size_t slash = uk.rfind('/');
    return slash == std::string::npos ? uk : uk.substr(0, slash);
}

bool isRoot(const fileInformation& entry)
{
    return entry.uk() == "/FOLDER" || entry.uk() == "/SHAREFOLDER";
}

// The window offers rename and delete only where these hold; the roots are
// never rows, so they can be neither renamed nor deleted.
bool mayRename(const fileInformation& entry, const std::string& user, bool forDelete)
{
    if (isRoot(entry) || Path::isFavoriteFolder(entry.uk()) || entry.displayName().ends_with(".fvrt"))
        return false;
    if (!AppDataManager::isFileReadOnly(entry, user) && (entry.isFolder() || AppDataManager::isOwnerFile(entry, user)) &&
        !Path::isBackupFolder(entry))
        return true;
    if (!forDelete || !entry.isManager())
        return false;
    const bool sharedFolder = entry.isFolder() && AppDataManager::isShareFile(entry);
    // Top-level shared folders cannot be deleted.
    return !sharedFolder || !AppDataManager::isTopLevelSharedFolder(entry);
}

Dictionary selectionRecord(const fileInformation& entry)
{
    return Dictionary{{"uk", entry.uk()}, {"displayname", entry.displayName()}};
}

}  // namespace

int CommandLine::ls(const Args& args)
{
    std::map<std::string, std::string> options;
    Args words;
    if (!takeOptions(args, {"-l", "-a", "--json"}, {}, options, words) || words.size() != 1)
        return usage("ls [-l] [-a] [--json] PATH");
    int status = 0;
    const Entry entry = resolve(words[0], status);
    if (!entry)
        return status;
    std::vector<Entry> shown{entry};
    if (entry->isFolder()) {
        const auto listing = options.count("-a") ? RemotePath::showingHidden() : nullptr;
        const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::getFolderInfo(entry, false, listing, done); });
        if (result != 1)
            return exitStatus(result);
        shown = entry->childrensSnapshot();
    }
    const std::string user = AppDataManager::shardAppDataManager().configDefine()->userName();
    for (const auto& item : shown) {
        if (options.count("--json"))
            out_ << EntryFormat::json(*item) << "\n";
        else if (options.count("-l"))
            out_ << EntryFormat::longLine(*item, user) << (item->isFolder() ? "/" : "") << "\n";
        else
            out_ << EntryFormat::printable(item->displayName()) << (item->isFolder() ? "/" : "") << "\n";
    }
    return 0;
}

int CommandLine::search(const Args& args)
{
    std::map<std::string, std::string> options;
    Args words;
    if (!takeOptions(args, {"--author", "--json"}, {}, options, words) || words.size() != 2)
        return usage("search [--author] [--json] FOLDER KEYWORD");
    int status = 0;
    const Entry folder = resolve(words[0], status);
    if (!folder)
        return status;
    if (!folder->isFolder()) {
        say("tarnwick-cli: " + words[0] + " is not a folder");
        return 2;
    }
    std::optional<Logic::EntryList> found;
    const int result = MainQueueWait::forResult<std::optional<Logic::EntryList>>(
        [&](std::function<void(int, std::optional<Logic::EntryList>)> done) {
            Logic::searchFolder(folder->uk(), words[1], !options.count("--author"), done);
        },
        found);
    if (result != 1)
        return exitStatus(result);
    for (const auto& item : found.value_or(Logic::EntryList{})) {
        if (options.count("--json"))
            out_ << EntryFormat::json(*item) << "\n";
        else
            out_ << EntryFormat::printable(RemotePath::displayPath(*item)) << (item->isFolder() ? "/" : "") << "\n";
    }
    return 0;
}

int CommandLine::mkdir(const Args& args)
{
    if (args.size() != 1)
        return usage("mkdir PATH");
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    std::string name;
    const auto parent = RemotePath::resolveParent(args[0], name);
    if (parent.result != 1) {
        say("tarnwick-cli: " + args[0] + ": the folder it goes into was not found");
        return exitStatus(parent.result == 9 ? 9 : parent.result);
    }
    const Entry& folder = parent.entry;
    if (folder->isReadOnly() || folder->uk() == "/SHAREFOLDER" || Path::isBackupFolder(*folder) || Path::isFavoriteFolder(folder->uk())) {
        say("tarnwick-cli: " + args[0] + ": no new folder can be made there");
        return 2;
    }
    if (!Path::checkFileName(name)) {
        MainQueue::shared().drain();
        return 2;
    }
    if (HiddenNames::isHidden(name)) {
        say("tarnwick-cli: " + args[0] + ": no folder made: " + HiddenNames::reason());
        return 2;
    }
    const std::string path = Path::urlPathFromPath(folder->uk() + "/" + name);
    return exitStatus(MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::makeFolder(path, done); }));
}

int CommandLine::rm(const Args& args)
{
    if (args.size() != 1)
        return usage("rm PATH");
    int status = 0;
    const Entry entry = resolve(args[0], status);
    if (!entry)
        return status;
    if (refuseLockedByOther(*entry, args[0]))
        return 5;
    if (!mayRename(*entry, AppDataManager::shardAppDataManager().configDefine()->userName(), true)) {
        say("tarnwick-cli: " + args[0] + " cannot be deleted");
        return 2;
    }
    if (QuestionPresenter::askOnMainQueue(Questions::deleteEntry(entry->displayName())) != 1)
        return 4;
    if (entry->isFolder())
        return exitStatus(MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::deleteFolder(entry, done); }));
    return exitStatus(MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::deleteFile(entry->uk(), done); }));
}

int CommandLine::rename(const Args& args)
{
    if (args.size() != 2)
        return usage("rename PATH NEWNAME");
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    const auto resolved = RemotePath::resolve(args[0]);
    if (resolved.result != 1) {
        if (resolved.result == 9)
            explainMissing(args[0]);
        else
            say("tarnwick-cli: " + args[0] + ": not found");
        return exitStatus(resolved.result);
    }
    const Entry& entry = resolved.entry;
    if (refuseLockedByOther(*entry, args[0]))
        return 5;
    if (!mayRename(*entry, AppDataManager::shardAppDataManager().configDefine()->userName(), false)) {
        say("tarnwick-cli: " + args[0] + " cannot be renamed");
        return 2;
    }
    // The name typed is the name given, extension and all; the window's rule
    // that a file keeps its type belongs to its name field, which shows it.
    const std::string& name = args[1];
    if (!Path::checkFileName(name)) {
        MainQueue::shared().drain();
        return 2;
    }
    if (HiddenNames::isHidden(name)) {
        say("tarnwick-cli: " + args[0] + ": not renamed: " + HiddenNames::reason());
        return 2;
    }
    const std::string parent = entry->isFolder() || !resolved.parent ? parentKey(entry->uk()) : resolved.parent->uk();
    return exitStatus(MainQueueWait::forResult(
        [&](MainQueueWait::Done done) { Logic::renameFile(parent + "/" + name, entry->uk(), entry->isFolder(), done); }));
}

int CommandLine::copyOrMove(bool copy, const Args& args)
{
    if (args.size() < 2)
        return usage(copy ? "cp SRC... FOLDER" : "mv SRC... FOLDER");
    int status = 0;
    const Entry target = resolve(args.back(), status);
    if (!target)
        return status;
    if (!target->isFolder() || target->isReadOnly() || target->uk() == "/SHAREFOLDER" || Path::isFavoriteFolder(target->uk())) {
        say("tarnwick-cli: " + args.back() + ": not a folder that can take files");
        return 2;
    }
    auto& shared = AppDataManager::shardAppDataManager();
    std::vector<Entry> sources;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        const Entry source = resolve(args[i], status);
        if (!source)
            return status;
        if (!copy && !shared.canMove(*source)) {
            say("tarnwick-cli: " + args[i] + ": may not be moved");
            return 29;
        }
        sources.push_back(source);
    }
    const auto flag = askEditPermission(*target);
    if (!flag)
        return 4;
    const int access = *flag;
    int result = 0;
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
    if (entry->isFolder()) {
        say("tarnwick-cli: " + args[0] + " is a folder; only files can be " + (lock ? "locked" : "unlocked"));
        return 2;
    }
    std::optional<FileLockError> error;
    const int result = MainQueueWait::forResult<std::optional<FileLockError>>(
        [&](std::function<void(int, std::optional<FileLockError>)> done) { Logic::lockFile(entry, lock, done); }, error);
    if (result == 1) {
        AlertView::alertWithTitle(lock ? "message_have_locked" : "message_have_unlocked").show();
        MainQueue::shared().drain();
    }
    return exitStatus(result);
}

int CommandLine::chmod(const Args& args)
{
    if (args.size() != 2 || (args[0] != "on" && args[0] != "off"))
        return usage("chmod on|off PATH");
    int status = 0;
    const Entry entry = resolve(args[1], status);
    if (!entry)
        return status;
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
    if (!entry->isFile() || config.webPublishEnable() == 0) {
        say("tarnwick-cli: " + words[0] + ": only files can be published, where the company allows it");
        return 2;
    }
    const std::int64_t limit = config.webPublishMaxFileSize();
    if (entry->fileSize() > static_cast<std::uint64_t>(limit) * 1048576u) {
        AlertView::alertWithMessage(Localization::format("custom_more_size_can_not_link_create", {std::to_string(limit)})).show();
        MainQueue::shared().drain();
        return 2;
    }
    auto choice = [&](const char* option, std::int64_t preset, std::int64_t maximum) -> std::optional<std::int64_t> {
        const auto given = options.count(option) ? wholeNumber(options[option]) : std::optional<std::int64_t>(preset);
        if (!given || *given < 1 || *given > maximum) {
            say(std::string("tarnwick-cli: ") + option + " takes 1 to " + std::to_string(maximum));
            return std::nullopt;
        }
        return given;
    };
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
    if (const auto until = NSDateRFC1123::dateFromRFC1123(published.string("validDay"))) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(*until);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[64];
        // Each language writes a date its own way; the format is its table's.
        std::strftime(text, sizeof text, Localization::text("cli_valid_until_format").c_str(), &local);
        validity = text;
    }
    out_ << "url\t" << EntryFormat::printable(AppDataManager::shardAppDataManager().authenticationAddress(published.stringOr("downloadUrl", ""))) << "\n"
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
        if (password.empty() || password.size() != 4 || password.find_first_not_of("0123456789") != std::string::npos) {
            AlertView::alertWithTitle(password.empty() ? "message_please_set_password" : "message_please_set_password_num").show();
            MainQueue::shared().drain();
            return 2;
        }
    }
    const auto days = options.count("--days") ? wholeNumber(options["--days"]) : std::optional<std::int64_t>(1);
    if (!days || *days < 1) {
        say("tarnwick-cli: --days takes a whole number from 1");
        return 2;
    }
    int status = 0;
    const Entry entry = resolve(words[0], status);
    if (!entry)
        return status;
    if (!entry->isFile()) {
        say("tarnwick-cli: " + words[0] + " is not a file");
        return 2;
    }
    std::optional<std::vector<Dictionary>> registered;
    const int listed = MainQueueWait::forResult<std::optional<std::vector<Dictionary>>>(
        [](std::function<void(int, std::optional<std::vector<Dictionary>>)> done) { Logic::getNetPrintInfo(done); }, registered);
    if (listed == 1 && registered && registered->size() >= 50) {
        AlertView::alertWithTitle("warn_netprint_over_50").show();
        MainQueue::shared().drain();
        return 2;
    }
    const std::string password = options.count("--password") ? options["--password"] : "";
    const std::string day = std::to_string(*days);
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::netPrint(entry->uk(), password, day, done); });
    if (result != 1)
        return exitStatus(result);
    return reportRegistration(*entry, listed == 1 ? registered.value_or(std::vector<Dictionary>{}) : std::vector<Dictionary>{});
}

int CommandLine::reportRegistration(const fileInformation& file, const std::vector<Dictionary>& before)
{
    // The service can take a file and still not be able to print it: only
    // the registration in the list tells which.
    std::optional<std::vector<Dictionary>> after;
    const int listed = MainQueueWait::forResult<std::optional<std::vector<Dictionary>>>(
        [](std::function<void(int, std::optional<std::vector<Dictionary>>)> done) { Logic::getNetPrintInfo(done); }, after);
    std::set<std::string> known;
    for (const auto& record : before)
        known.insert(record.stringOr("Key", ""));
    std::optional<Dictionary> made;
    for (const auto& record : after.value_or(std::vector<Dictionary>{}))
        if (!known.count(record.stringOr("Key", "")) && record.stringOr("fileName", "") == file.displayName())
            made = record;
    if (!made) {
        say("tarnwick-cli: the print was sent, but its registration is not in the list (see \"tarnwick-cli prints\")");
        return listed == 1 ? 2 : exitStatus(listed);
    }
    const std::string code = made->stringOr("resultCode", "");
    long long value = 1;
    try {
        value = std::stoll(code);
    } catch (const std::exception&) {
    }
    if (value >= 1) {
        say("tarnwick-cli: " + EntryFormat::printable(Localization::format("custom_can_not_print", {code})));
        return 2;
    }
    out_ << EntryFormat::printable(Localization::format("custom_print_number", {made->stringOr("printID", "")})) << "\n";
    return 0;
}

int CommandLine::prints(const Args& args)
{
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
    for (const auto& record : registered.value_or(std::vector<Dictionary>{})) {
        if (json) {
            out_ << EntryFormat::json(record) << "\n";
            continue;
        }
        long long code = 1;
        try {
            code = std::stoll(record.stringOr("resultCode", "1"));
        } catch (const std::exception&) {
        }
        const std::string state = code < 1 ? Localization::format("custom_print_number", {record.stringOr("printID", "")})
                                           : Localization::format("custom_can_not_print", {record.stringOr("resultCode", "")});
        out_ << EntryFormat::printable(record.stringOr("Key", "")) << "\t" << EntryFormat::printable(record.stringOr("fileName", "")) << "\t"
             << EntryFormat::printable(state) << "\t" << EntryFormat::printable(record.stringOr("uploadDate", "")) << "\t"
             << EntryFormat::printable(record.stringOr("endDate", "")) << "\n";
    }
    return 0;
}

int CommandLine::printDelete(const Args& args)
{
    if (args.size() != 1 || args[0].empty() || args[0].find('/') != std::string::npos)
        return usage("print-delete KEY");
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    std::optional<std::vector<Dictionary>> registered;
    const int listed = MainQueueWait::forResult<std::optional<std::vector<Dictionary>>>(
        [](std::function<void(int, std::optional<std::vector<Dictionary>>)> done) { Logic::getNetPrintInfo(done); }, registered);
    if (listed == 1 && registered) {
        const bool known = std::any_of(registered->begin(), registered->end(),
                                       [&args](const Dictionary& record) { return record.stringOr("Key", "") == args[0]; });
        if (!known) {
            say("tarnwick-cli: " + EntryFormat::printable(Localization::format("cli_no_such_print", {args[0]})));
            return 9;
        }
    }
    const std::string path = "/NETPRINT/" + args[0];
    return exitStatus(MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::deleteFile(path, done); }));
}

}  // namespace tarnwick
