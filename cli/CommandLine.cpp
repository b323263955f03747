// The command line's dispatch, its session and the sign-in commands.
#include "cli/CommandLine.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "cli/CommandHelp.h"
#include "cli/ConfigCommand.h"
#include "cli/CountingStreamBuf.h"
#include "cli/DeviceCommand.h"
#include "cli/EntryFormat.h"
#include "cli/JsonObject.h"
#include "cli/MainQueueWait.h"
#include "cli/RemotePath.h"
#include "cli/ShellCompletion.h"
#include "cli/ShellFolder.h"
#include "cli/LineEditor.h"
#include "cli/Terminal.h"
#include "TarnwickVersion.h"
#include "cli/TerminalQuestionPresenter.h"
#include "cli/TransferProgress.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/MainQueue.h"
#include "protocol/TransferStopFlag.h"
#include "storage/StorageServiceLogic.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

namespace tarnwick {

CommandLine::CommandLine(std::ostream& out, std::ostream& err, std::shared_ptr<TerminalQuestionPresenter> questions, bool progressVisible)
    : out_(out),
      err_(err),
      errCount_(std::make_unique<CountingStreamBuf>(err.rdbuf())),
      questions_(std::move(questions)),
      progressVisible_(progressVisible)
{
    err_.rdbuf(errCount_.get());
}

CommandLine::~CommandLine()
{
    err_.rdbuf(errCount_->target());
}

int CommandLine::exitStatus(int result)
{
    if (result == 1)
        return 0;
    // 0 (the executor refused to run) and anything unknown must not read as success.
    return result >= 2 && result <= 125 ? result : 2;
}

int CommandLine::usage(const std::string& text)
{
    err_ << (text.empty() ? CommandHelp::overview() : CommandHelp::usage(text));
    return usageFailed;
}

void CommandLine::say(const std::string& line)
{
    err_ << line << std::endl;
}

bool CommandLine::takeTransferOptions(Args& args)
{
    std::optional<std::int64_t> transfers;
    std::optional<std::int64_t> retries;
    for (auto it = args.begin(); it != args.end() && *it != "--";) {
        auto* slot = *it == "--transfers" ? &transfers : *it == "--retries" ? &retries : nullptr;
        if (!slot) {
            ++it;
            continue;
        }
        std::int64_t value = -1;
        const std::string text = it + 1 == args.end() ? std::string() : *(it + 1);
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        const std::int64_t least = slot == &transfers ? 1 : 0;
        if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value < least) {
            say("tarnwick-cli: " + Localization::format("cli_takes_number_from", {*it, std::to_string(least)}));
            return false;
        }
        *slot = value;
        it = args.erase(it, it + 2);
    }
    if (transfers || retries)
        AppDataManager::shardAppDataManager().overrideTransfers(transfers, retries);
    return true;
}

int CommandLine::run(Args args)
{
    // Within a shell, the session's own --yes or --no hold unless the line says otherwise.
    auto mode = inShell_ ? shellMode_ : TerminalQuestionPresenter::Mode::ask;
    bool verbose = inShell_ && shellVerbose_;
    Args words;
    for (auto it = args.begin(); it != args.end(); ++it) {
        const std::string& word = *it;
        if (word == "--") {
            words.insert(words.end(), it, args.end());
            break;
        }
        const size_t equals = word.find('=');
        if (word == "--progress" || word == "--no-progress")
            progressVisible_ = word == "--progress";
        else if (word == "--yes" || word == "-y")
            mode = TerminalQuestionPresenter::Mode::yes;
        else if (word == "--no" || word == "-n")
            mode = TerminalQuestionPresenter::Mode::no;
        else if (word == "--verbose" || word == "-v")
            verbose = true;
        else if (word.starts_with("--") && equals != std::string::npos && equals > 2) {
            words.push_back(word.substr(0, equals));
            words.push_back(word.substr(equals + 1));
        } else
            words.push_back(word);
    }
    args = std::move(words);
    if (!inShell_) {
        shellMode_ = mode;
        shellVerbose_ = verbose;
    }
    if (questions_) {
        questions_->setMode(mode);
        questions_->setVerbose(verbose);
    }
    if (!takeTransferOptions(args))
        return usage("[--transfers N] [--retries N] COMMAND ...");
    // A stop left over from an earlier command must not end this one.
    TransferStopFlag::clear();
    const auto said = errCount_->count();
    unanswered_ = 0;
    readerGone_ = false;
    int status = dispatch(args);
    if (status == 0 && unanswered_ > 0) {
        say("tarnwick-cli: " + Localization::text("cli_unanswered"));
        status = 5;
    }
    if (!flushOutput() && status == 0)
        status = outputFailed;
    // Alerts of the command may still wait on the main queue.
    MainQueue::shared().drain();
    if (status != 0 && errCount_->count() == said && !readerGone_)
        explainSilentFailure(args, status);
    return status;
}

bool CommandLine::flushOutput()
{
    errno = 0;
    out_.flush();
    if (out_)
        return true;
    outputRefused(errno);
    // What could not be written is dropped, so that a later command of a
    // shell session is judged on its own output.
    out_.clear();
    return false;
}

int CommandLine::outputRefused(int error)
{
    // A reader that went away on purpose (`| head`) needs no message.
    readerGone_ = error == EPIPE;
    if (!readerGone_)
        say("tarnwick-cli: " + Localization::text("cli_cannot_write_output") + (error ? std::string(": ") + std::strerror(error) : std::string()));
    return outputFailed;
}

std::string CommandLine::reasonOf(int status)
{
    // The codes with a reason of their own; any other is a failed operation.
    static const int explained[] = {3, 4, 5, 7, 8, 9, 11, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30};
    const bool known = std::find(std::begin(explained), std::end(explained), status) != std::end(explained);
    return Localization::text(known ? "cli_reason_" + std::to_string(status) : std::string("cli_reason_other"));
}

void CommandLine::explainSilentFailure(const Args& args, int status)
{
    const std::string command = args.empty() ? std::string("tarnwick-cli") : args[0];
    say("tarnwick-cli: " + Localization::format("cli_failed_with_status", {command, reasonOf(status), std::to_string(status)}));
}

int CommandLine::dispatch(const Args& args)
{
    if (args.empty())
        return usage();
    const std::string& command = args[0];
    Args rest(args.begin() + 1, args.end());
    auto& config = *AppDataManager::shardAppDataManager().configDefine();
    if (command == "--version") {
        out_ << "tarnwick-cli " << TarnwickVersion::number << "\n";
        return 0;
    }
    if (command == "help" || command == "--help" || command == "-h") {
        if (rest.empty()) {
            out_ << CommandHelp::overview();
            return 0;
        }
        if (rest.size() != 1)
            return usage(CommandHelp::find("help")->synopsis);
        const bool itself = rest[0] == "--help" || rest[0] == "-h";
        const auto* asked = CommandHelp::find(itself ? "help" : rest[0]);
        if (!asked)
            return unknownCommand(rest[0]);
        out_ << CommandHelp::text(*asked);
        return 0;
    }
    const auto* known = CommandHelp::find(command);
    if (!known)
        return unknownCommand(command);
    auto ended = std::find(rest.begin(), rest.end(), "--");
    if (std::find(rest.begin(), ended, "--help") != ended || std::find(rest.begin(), ended, "-h") != ended) {
        out_ << CommandHelp::text(*known);
        return 0;
    }
    // "-lR" is "-l -R", as in the tools people know, when each letter is a
    // switch of the command.
    for (auto it = rest.begin(); it != ended; ++it) {
        const std::string word = *it;
        if (word.size() < 3 || word[0] != '-' || word[1] == '-')
            continue;
        Args letters;
        for (size_t i = 1; i < word.size(); ++i)
            letters.push_back(std::string("-") + word[i]);
        const bool allSwitches = std::all_of(letters.begin(), letters.end(), [&](const std::string& letter) {
            return std::find(known->flags.begin(), known->flags.end(), letter) != known->flags.end();
        });
        if (!allSwitches)
            continue;
        it = rest.erase(it);
        it = rest.insert(it, letters.begin(), letters.end()) + static_cast<long>(letters.size()) - 1;
        ended = std::find(rest.begin(), rest.end(), "--");
    }
    if (const auto option = CommandHelp::unknownOption(*known, rest); !option.empty()) {
        say("tarnwick-cli: " + command + ": " + Localization::format("cli_unknown_option", {option}));
        return usage(known->synopsis);
    }
    if (const auto option = CommandHelp::missingValue(*known, rest); !option.empty()) {
        say("tarnwick-cli: " + command + ": " + Localization::format("cli_option_needs_value", {option}));
        return usage(known->synopsis);
    }
    // Every command that offers a dry run reads it the same way.
    dryRun_ = false;
    if (std::find(known->flags.begin(), known->flags.end(), "--dry-run") != known->flags.end()) {
        const auto kept = std::remove(rest.begin(), ended, std::string("--dry-run"));
        dryRun_ = kept != ended;
        rest.erase(kept, ended);
        ended = std::find(rest.begin(), rest.end(), "--");
    }
    checksum_ = false;
    if (std::find(known->flags.begin(), known->flags.end(), "--checksum") != known->flags.end()) {
        const auto kept = std::remove(rest.begin(), ended, std::string("--checksum"));
        checksum_ = kept != ended;
        rest.erase(kept, ended);
        ended = std::find(rest.begin(), rest.end(), "--");
    }
    // "--" stays only where the command reads options and a word after it
    // could be taken for one.
    if (ended != rest.end() && ((known->flags.empty() && known->valued.empty()) ||
                                std::none_of(ended + 1, rest.end(), [](const std::string& word) { return CommandHelp::looksLikeOption(word); })))
        rest.erase(ended);
    if (command == "config")
        return ConfigCommand::run(config, rest, out_, err_);
    if (command == "device") {
        const int status = DeviceCommand::run(config, rest, out_, err_);
        return status < 0 ? usage(known->synopsis) : status;
    }
    using Handler = int (CommandLine::*)(const Args&);
    static const std::pair<const char*, Handler> handlers[] = {
        {"login", &CommandLine::login},     {"logout", &CommandLine::logout},
        {"whoami", &CommandLine::whoami},   {"passwd", &CommandLine::passwd},
        {"ls", &CommandLine::ls},           {"get", &CommandLine::get},
        {"put", &CommandLine::put},         {"mkdir", &CommandLine::mkdir},
        {"rm", &CommandLine::rm},           {"rename", &CommandLine::rename},
        {"chmod", &CommandLine::chmod},     {"search", &CommandLine::search},
        {"publish", &CommandLine::publish}, {"print", &CommandLine::print},
        {"prints", &CommandLine::prints},   {"print-delete", &CommandLine::printDelete},
        {"mount", &CommandLine::mount},
    };
    for (const auto& [name, handler] : handlers)
        if (command == name)
            return (this->*handler)(rest);
    if (command == "cp" || command == "mv")
        return copyOrMove(command == "cp", rest);
    if (command == "lock" || command == "unlock")
        return lock(command == "lock", rest);
    // The table holds no other command.
    return shell(rest);
}

int CommandLine::unknownCommand(const std::string& command)
{
    // Within a shell the whole usage would bury the session's output.
    if (inShell_) {
        say(Localization::format("cli_unknown_command_in_shell", {command}));
        return usageFailed;
    }
    say("tarnwick-cli: " + Localization::format("cli_unknown_command", {command}));
    return usage();
}

int CommandLine::shell(const Args& args)
{
    bool stopOnError = false;
    bool passwordFromStdin = false;
    for (const auto& word : args) {
        if (word == "--stop-on-error")
            stopOnError = true;
        else if (word == "--password-stdin")
            passwordFromStdin = true;
        else
            return usage(CommandHelp::find("shell")->synopsis);
    }
    const bool prompt = Terminal::isTerminal(0);
    auto& config = *AppDataManager::shardAppDataManager().configDefine();
    // Only the first line, and only when asked: a piped session never takes
    // one of its commands for the password.
    if (passwordFromStdin) {
        const auto password = Terminal::readLine();
        if (!password) {
            say("tarnwick-cli: " + Localization::text("cli_no_password"));
            return 2;
        }
        config.setUserPass(*password);
        passwordGiven_ = true;
    }
    // Sign in before reading commands, so a password that has to be typed
    // comes first and not in the middle of the commands.
    if (canSignIn()) {
        if (config.savePasswordServer() == 0 && !prompt && !passwordGiven_) {
            say("tarnwick-cli: " + Localization::text("cli_shell_needs_password"));
            return 2;
        }
        const int result = signIn();
        if (result != 1)
            return exitStatus(result);
    }
    ShellFolder folder;
    LineEditor::setCompleter([this, &folder](const std::string& before, const std::string& word) {
        if (before.find_first_not_of(" \t") == std::string::npos)
            return ShellCompletion::commands(word);
        return completeRemote(folder, word);
    });
    // A script whose commands failed must not read as done because its last
    // one worked: the session ends with the first failure's status.
    int first = 0;
    for (;;) {
        const auto line = prompt ? LineEditor::readLine("tarnwick> ") : Terminal::readLine();
        if (!line)
            break;
        const auto words = Terminal::splitWords(*line);
        int status = 0;
        std::string bad;
        if (!words) {
            say("tarnwick-cli: " + Localization::text("cli_quote_not_closed"));
            status = usageFailed;
        } else if (words->empty() || (*words)[0].starts_with("#") || (*words)[0] == "shell") {
            continue;
        } else if ((*words)[0] == "exit" || (*words)[0] == "quit") {
            break;
        } else if ((*words)[0] == "pwd" || (*words)[0] == "cd") {
            status = (*words)[0] == "pwd" ? (out_ << folder.current() << "\n", 0) : changeFolder(folder, *words);
        } else if (const auto resolved = folder.resolveWords(*words, bad); !resolved) {
            say("tarnwick-cli: " + Localization::format("cli_above_root_folder", {bad}));
            status = 2;
        } else {
            inShell_ = true;
            status = run(*resolved);
            inShell_ = false;
        }
        if (status == 0)
            continue;
        say(Localization::format("cli_exit_status", {std::to_string(status)}));
        if (first == 0)
            first = status;
        if (stopOnError)
            break;
    }
    return first;
}

std::vector<std::string> CommandLine::completeRemote(const ShellFolder& folder, const std::string& word)
{
    // Tab must not start a sign-in that asks for a password mid-line.
    if (!signedIn_)
        return {};
    const std::string part = ShellCompletion::folderPart(word);
    const auto path = folder.absolute(part.empty() ? "." : part);
    if (!path)
        return {};
    const auto resolved = RemotePath::resolve(*path);
    if (resolved.result != 1 || !resolved.entry->isFolder())
        return {};
    const Entry& entry = resolved.entry;
    if (MainQueueWait::forResult([&](MainQueueWait::Done done) { StorageServiceLogic::getFolderInfo(entry, false, nullptr, done); }) != 1)
        return {};
    std::vector<ShellCompletion::Name> names;
    for (const auto& child : entry->childrensSnapshot())
        names.push_back({child->displayName(), child->isFolder()});
    return ShellCompletion::names(word, names);
}

int CommandLine::changeFolder(ShellFolder& folder, const Args& words)
{
    if (words.size() > 2) {
        say(Localization::format("cli_usage", {"cd [FOLDER]"}));
        return usageFailed;
    }
    const auto path = words.size() == 1 ? std::optional<std::string>("My Folder") : folder.absolute(words[1]);
    if (!path) {
        say("tarnwick-cli: " + Localization::format("cli_above_root_folder", {words[1]}));
        return 2;
    }
    int status = 0;
    const Entry entry = resolve(*path, status);
    if (!entry)
        return status;
    if (!entry->isFolder()) {
        say("tarnwick-cli: " + Localization::format("cli_not_a_folder", {EntryFormat::printable(*path)}));
        return 2;
    }
    std::string shown = *path;
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    folder.setCurrent(shown);
    return 0;
}

// ---- session ----------------------------------------------------------------------

int CommandLine::reportSignIn(int result)
{
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    // At sign-in the service refuses a request as bad only for a company
    // code it does not know.
    if (result == 26) {
        say("tarnwick-cli: " + EntryFormat::printable(Localization::format("custom_unknown_company", {config.companyCode()})));
        return result;
    }
    // The login window's alerts; where it moves to other windows, a hint.
    StorageServiceLogic::showLoginAlert(result);
    MainQueue::shared().drain();
    if (result == 28)
        say("tarnwick-cli: " + Localization::text("cli_trust_certificate"));
    else if (result == 30)
        say("tarnwick-cli: " + Localization::format("cli_device_refused", {AppDataManager::shardAppDataManager().configDefine()->deviceID()}));
    else if (result == 2 || result == 13)
        say("tarnwick-cli: " + Localization::text("cli_see_config_show"));
    return result;
}

bool CommandLine::canSignIn()
{
    auto& shared = AppDataManager::shardAppDataManager();
    const auto& config = *shared.configDefine();
    if (config.companyCode().empty() || config.userName().empty())
        return false;
    // The desktop client keeps the password in the keyring and the file's
    // element empty; the keyring is asked only then, so a command finding
    // the password in the file, or asking for it, starts no D-Bus.
    if (config.savePasswordServer() != 0 && config.userPass().empty())
        shared.takeKeptPassword();
    // Where the password may not be kept, it is asked for at each sign-in.
    return config.savePasswordServer() == 0 || !config.userPass().empty();
}

int CommandLine::signIn()
{
    if (signedIn_)
        return 1;
    auto& shared = AppDataManager::shardAppDataManager();
    auto& config = *shared.configDefine();
    const bool mayKeep = config.savePasswordServer() != 0;
    if (!canSignIn()) {
        say("tarnwick-cli: " + Localization::text("cli_not_signed_in"));
        return 2;
    }
    if (!mayKeep && !passwordGiven_) {
        // The company does not let clients keep the password: ask for it.
        // It stays in memory; the configuration file never holds it.
        const auto typed = Terminal::readSecret(Localization::format("cli_password_for", {config.userName() + "@" + config.companyCode()}));
        if (!typed) {
            say("tarnwick-cli: " + Localization::text("cli_password_needed"));
            return 2;
        }
        config.setUserPass(*typed);
    }
    // Not an automatic sign-in of the window: a refusal keeps its reason.
    const int result = MainQueueWait::forResult([](MainQueueWait::Done done) { StorageServiceLogic::commonLogin(false, done); });
    reportSignIn(result);
    if (result == 1) {
        signedIn_ = true;
        shared.setRootNodeType(1);
        // A company that has just forbidden keeping the password takes it
        // out of the keyring too.
        if (config.savePasswordServer() == 0 && config.passwordInKeyring() != 0)
            shared.keepPassword();
    }
    return result;
}

int CommandLine::login(const Args& args)
{
    bool fromStdin = false;
    Args words;
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it == "--") {
            words.insert(words.end(), it + 1, args.end());
            break;
        }
        if (*it == "--password-stdin")
            fromStdin = true;
        else
            words.push_back(*it);
    }
    if (words.size() != 2)
        return usage("login COMPANY USER [--password-stdin]");
    const auto password = fromStdin ? Terminal::readLine() : Terminal::readSecret(Localization::text("cli_password_prompt"));
    if (!password) {
        say("tarnwick-cli: " + Localization::text("cli_no_password"));
        return 2;
    }
    auto& shared = AppDataManager::shardAppDataManager();
    auto& config = *shared.configDefine();
    if (shared.makeDeviceIDIfNone())
        say("tarnwick-cli: " + Localization::format("cli_device_made", {config.deviceID()}));
    // Stored whatever the outcome, as the login window does; the file keeps
    // the password only where the last known policy allows it.
    config.setCompanyCode(words[0]);
    config.setUserName(words[1]);
    config.setUserPass(*password);
    config.save();
    signedIn_ = false;
    const int result = reportSignIn(MainQueueWait::forResult([](MainQueueWait::Done done) { StorageServiceLogic::commonLogin(false, done); }));
    if (result == 1) {
        // Into the keyring the desktop client reads, where the company
        // allows it (out of it where not); the file only without a keyring.
        shared.keepPassword();
        signedIn_ = true;
        shared.setRootNodeType(1);
        out_ << Localization::format("cli_signed_in_as", {EntryFormat::printable(config.fullName()), config.userName() + "@" + config.companyCode()})
             << "\n";
    }
    return exitStatus(result);
}

int CommandLine::logout(const Args& args)
{
    if (!args.empty())
        return usage("logout");
    auto& shared = AppDataManager::shardAppDataManager();
    int result = 1;
    if (signedIn_)
        result = MainQueueWait::forResult([](MainQueueWait::Done done) { StorageServiceLogic::commonLogoutWithComple(done); });
    else
        // Signing out here also removes the password the keyring kept, as
        // the signing out of a session does.
        shared.forgetKeptPassword();
    // The client drops its state whatever the server said; signed in or
    // not in this process, the keys of the last session go.
    signedIn_ = false;
    auto& config = *shared.configDefine();
    config.setUserPass("");
    shared.forgetSignIn();
    shared.clearCache();
    return result == 1 ? 0 : exitStatus(result);
}

int CommandLine::whoami(const Args& args)
{
    const bool json = args.size() == 1 && args[0] == "--json";
    if (!args.empty() && !json)
        return usage("whoami [--json]");
    const int result = signIn();
    if (result != 1)
        return exitStatus(result);
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    if (json) {
        auto bytes = [](const std::string& text) -> std::optional<std::int64_t> {
            std::int64_t value = 0;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
                return std::nullopt;
            return value;
        };
        out_ << JsonObject()
                    .text("User", config.userName())
                    .text("Company", config.companyCode())
                    .text("FullName", config.fullName())
                    .number("UsedBytes", bytes(config.usedSpaceSize()))
                    .number("QuotaBytes", bytes(config.spaceSize()))
                    .str()
             << "\n";
        return 0;
    }
    auto size = [](const std::string& text) {
        try {
            return fileInformation::formatFileSize(std::stoll(text));
        } catch (const std::exception&) {
            return text.empty() ? std::string("-") : text;
        }
    };
    out_ << config.userName() << "@" << config.companyCode() << "\t" << EntryFormat::printable(config.fullName()) << "\n"
         << Localization::text("cli_whoami_storage") << "\t" << size(config.usedSpaceSize()) << " / " << size(config.spaceSize()) << "\n";
    return 0;
}

int CommandLine::passwd(const Args& args)
{
    const bool fromStdin = args.size() == 1 && args[0] == "--stdin";
    if (!args.empty() && !fromStdin)
        return usage("passwd [--stdin]");
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    auto& config = *AppDataManager::shardAppDataManager().configDefine();
    std::optional<std::string> current, fresh, confirmation;
    if (fromStdin) {
        // Two lines: the current password and the new one.
        current = Terminal::readLine();
        fresh = Terminal::readLine();
        confirmation = fresh;
    } else {
        current = Terminal::readSecret(Localization::text("cli_current_password_prompt"));
        fresh = Terminal::readSecret(Localization::text("cli_new_password_prompt"));
        confirmation = Terminal::readSecret(Localization::text("cli_new_password_again_prompt"));
    }
    // The password of this session, whether or not the file may keep it.
    const std::string known = config.userPass();
    const char* problem = nullptr;
    if (!current || current->empty())
        problem = "message_please_input_current_password";
    else if (!fresh || fresh->empty())
        problem = "message_please_input_new_password";
    else if (!confirmation || confirmation->empty())
        problem = "message_please_input_new_password2";
    else if (*current != known)
        problem = "message_wrong_current_password";
    else if (*fresh != *confirmation)
        problem = "message_wrong_new_password";
    else if (fresh->front() == ' ' || fresh->back() == ' ')
        problem = "message_password_space_have";
    if (problem) {
        AlertView::alertWithTitle("message_password_change", problem).show();
        MainQueue::shared().drain();
        return 2;
    }
    config.setOldPass(*current);
    config.setTheNewPass(*fresh);
    const int result = MainQueueWait::forResult([](MainQueueWait::Done done) { StorageServiceLogic::commonChangePassword(done); });
    if (result == 1) {
        config.setUserPass(*fresh);
        // A keyring holding the old password would fail the next sign-in.
        AppDataManager::shardAppDataManager().keepPassword();
        config.save();
    } else {
        // The executor refuses everything after a refused change until the
        // next sign-in.
        signedIn_ = false;
    }
    return exitStatus(result);
}

// ---- shared helpers ---------------------------------------------------------------

CommandLine::Entry CommandLine::resolve(const std::string& path, int& status)
{
    const int signedIn = signIn();
    if (signedIn != 1) {
        status = exitStatus(signedIn);
        return nullptr;
    }
    if (!namesARoot(path)) {
        status = 2;
        return nullptr;
    }
    const auto resolved = RemotePath::resolve(path);
    if (resolved.result == 1)
        return resolved.entry;
    if (resolved.result == 9)
        explainMissing(path);
    status = exitStatus(resolved.result);
    return nullptr;
}

bool CommandLine::namesARoot(const std::string& path)
{
    if (RemotePath::parse(path))
        return true;
    say("tarnwick-cli: " + Localization::format("cli_path_needs_root", {EntryFormat::printable(path), Localization::text("folder_name_myfolder2"),
                                                                        Localization::text("folder_name_sharefolder2")}));
    return false;
}

int CommandLine::expand(const std::string& path, RemotePath::Expanded& expanded)
{
    if (!namesARoot(path))
        return 2;
    expanded = RemotePath::expand(path);
    if (expanded.result == 9)
        explainMissing(path);
    return exitStatus(expanded.result);
}

int CommandLine::resolveEach(const Args& paths, std::vector<Entry>& entries)
{
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    for (const auto& path : paths) {
        RemotePath::Expanded expanded;
        if (const int status = expand(path, expanded); status != 0)
            return status;
        entries.insert(entries.end(), expanded.entries.begin(), expanded.entries.end());
    }
    return 0;
}

std::shared_ptr<TransferProgress> CommandLine::newProgress()
{
    return std::make_shared<TransferProgress>(progressVisible_, err_);
}

}  // namespace tarnwick
