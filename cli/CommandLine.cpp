// The command line's dispatch, its session and the sign-in commands.
#include "cli/CommandLine.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "cli/CommandHelp.h"
#include "cli/ConfigCommand.h"
#include "cli/CountingStreamBuf.h"
#include "cli/EntryFormat.h"
#include "cli/MainQueueWait.h"
#include "cli/RemotePath.h"
#include "cli/Terminal.h"
#include "cli/TerminalQuestionPresenter.h"
#include "cli/TransferProgress.h"
#include "local/DeviceIdentifier.h"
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

namespace {

int device(ConfigInfo& config, const CommandLine::Args& arguments, std::ostream& out)
{
    if (arguments.size() == 1 && arguments[0] == "show") {
        out << config.deviceID() << "\n";
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "new") {
        AppDataManager::shardAppDataManager().makeBaseUUIDIfNone();
        // Only shown: "device save" stores the one the user settles on.
        out << makeDeviceIdentifier("dc09", config.baseUUID()) << "\n";
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == "save") {
        config.setDeviceID(arguments[1]);
        return config.save() ? 0 : 2;
    }
    return -1;
}

}  // namespace

CommandLine::CommandLine(std::ostream& out, std::ostream& err, std::shared_ptr<TerminalQuestionPresenter> questions, bool progressVisible)
    : out_(out), err_(err), errCount_(std::make_unique<CountingStreamBuf>(err.rdbuf())), questions_(std::move(questions)),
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
    err_ << (text.empty() ? CommandHelp::overview() : "usage: tarnwick-cli " + text + "\n");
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
        if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value < 0 || (slot == &transfers && value < 1))
            return false;
        *slot = value;
        it = args.erase(it, it + 2);
    }
    if (transfers || retries)
        AppDataManager::shardAppDataManager().overrideTransfers(transfers, retries);
    return true;
}

int CommandLine::run(Args args)
{
    auto mode = TerminalQuestionPresenter::Mode::ask;
    Args words;
    for (auto it = args.begin(); it != args.end(); ++it) {
        const std::string& word = *it;
        if (word == "--") {
            words.insert(words.end(), it, args.end());
            break;
        }
        const size_t equals = word.find('=');
        if (word == "--yes" || word == "-y")
            mode = TerminalQuestionPresenter::Mode::yes;
        else if (word == "--no" || word == "-n")
            mode = TerminalQuestionPresenter::Mode::no;
        else if (word.starts_with("--") && equals != std::string::npos && equals > 2) {
            words.push_back(word.substr(0, equals));
            words.push_back(word.substr(equals + 1));
        } else
            words.push_back(word);
    }
    args = std::move(words);
    if (questions_)
        questions_->setMode(mode);
    if (!takeTransferOptions(args))
        return usage("[--transfers N] [--retries N] COMMAND ...");
    // A stop left over from an earlier command must not end this one.
    TransferStopFlag::clear();
    const auto said = errCount_->count();
    int status = dispatch(args);
    if (!flushOutput() && status == 0)
        status = outputFailed;
    // Alerts of the command may still wait on the main queue.
    MainQueue::shared().drain();
    if (status != 0 && errCount_->count() == said)
        explainSilentFailure(args, status);
    return status;
}

bool CommandLine::flushOutput()
{
    errno = 0;
    out_.flush();
    if (out_)
        return true;
    const int error = errno;
    say(std::string("tarnwick-cli: cannot write to standard output") + (error ? std::string(": ") + std::strerror(error) : std::string()));
    // What could not be written is dropped, so that a later command of a
    // shell session is judged on its own output.
    out_.clear();
    return false;
}

void CommandLine::explainSilentFailure(const Args& args, int status)
{
    static const std::pair<int, const char*> reasons[] = {
        {3, "the network cannot be reached"},
        {4, "stopped"},
        {5, "the target is locked or already exists"},
        {7, "the file changed on the server meanwhile"},
        {8, "the storage quota is used up"},
        {9, "not found"},
        {11, "the request is too large for the server"},
        {13, "the server cannot be reached at the configured address"},
        {14, "the entry changed on the server since it was read"},
        {15, "the server refused the password change"},
        {16, "not authorised"},
        {19, "the server reported an error"},
        {20, "the server did not answer in time"},
        {21, "forbidden"},
        {22, "the entry is gone"},
        {23, "the source is busy"},
        {24, "the destination is busy"},
        {25, "the server does not accept this"},
        {26, "the server called the request bad"},
        {27, "the server refused the request"},
        {29, "the entry may not be moved"},
        {30, "this device is not registered for the account"},
    };
    std::string reason = "the operation failed";
    for (const auto& [code, text] : reasons)
        if (code == status)
            reason = text;
    const std::string command = args.empty() ? std::string("tarnwick-cli") : args[0];
    say("tarnwick-cli: " + command + ": " + reason + " (exit " + std::to_string(status) + ")");
}

int CommandLine::dispatch(const Args& args)
{
    if (args.empty())
        return usage();
    const std::string& command = args[0];
    Args rest(args.begin() + 1, args.end());
    auto& config = *AppDataManager::shardAppDataManager().configDefine();
    if (command == "--version") {
        out_ << "tarnwick-cli " << TARNWICK_VERSION << "\n";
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
    const auto ended = std::find(rest.begin(), rest.end(), "--");
    if (std::find(rest.begin(), ended, "--help") != ended || std::find(rest.begin(), ended, "-h") != ended) {
        out_ << CommandHelp::text(*known);
        return 0;
    }
    if (const auto option = CommandHelp::unknownOption(*known, rest); !option.empty()) {
        say("tarnwick-cli: " + command + ": unknown option '" + option + "'");
        return usage(known->synopsis);
    }
    // "--" stays only where the command reads options and a word after it
    // could be taken for one.
    if (ended != rest.end() && ((known->flags.empty() && known->valued.empty()) ||
                                std::none_of(ended + 1, rest.end(), [](const std::string& word) { return CommandHelp::looksLikeOption(word); })))
        rest.erase(ended);
    if (command == "config")
        return ConfigCommand::run(config, rest, out_, err_);
    if (command == "device") {
        const int status = device(config, rest, out_);
        return status < 0 ? usage("device show | device new | device save ID") : status;
    }
    using Handler = int (CommandLine::*)(const Args&);
    static const std::pair<const char*, Handler> handlers[] = {
        {"login", &CommandLine::login},   {"logout", &CommandLine::logout},  {"whoami", &CommandLine::whoami},
        {"passwd", &CommandLine::passwd}, {"ls", &CommandLine::ls},          {"get", &CommandLine::get},
        {"put", &CommandLine::put},       {"mkdir", &CommandLine::mkdir},    {"rm", &CommandLine::rm},
        {"rename", &CommandLine::rename}, {"chmod", &CommandLine::chmod},    {"search", &CommandLine::search},
        {"publish", &CommandLine::publish}, {"print", &CommandLine::print},  {"prints", &CommandLine::prints},
        {"print-delete", &CommandLine::printDelete}, {"mount", &CommandLine::mount},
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
        say("unknown command '" + command + "'; type help");
        return usageFailed;
    }
    say("tarnwick-cli: unknown command '" + command + "'");
    return usage();
}

int CommandLine::shell(const Args& args)
{
    const bool stopOnError = args.size() == 1 && args[0] == "--stop-on-error";
    if (!args.empty() && !stopOnError)
        return usage("shell [--stop-on-error]");
    const bool prompt = Terminal::isTerminal(0);
    // Sign in before reading commands, so a password that has to be typed
    // comes first and not in the middle of the commands.
    if (canSignIn()) {
        const int result = signIn();
        if (result != 1)
            return exitStatus(result);
    }
    // A script whose commands failed must not read as done because its last
    // one worked: the session ends with the first failure's status.
    int first = 0;
    for (;;) {
        if (prompt)
            err_ << "tarnwick> " << std::flush;
        const auto line = Terminal::readLine();
        if (!line)
            break;
        const auto words = Terminal::splitWords(*line);
        int status = 0;
        if (!words) {
            err_ << "tarnwick-cli: a quote is not closed\n";
            status = usageFailed;
        } else if (words->empty() || (*words)[0].starts_with("#") || (*words)[0] == "shell") {
            continue;
        } else if ((*words)[0] == "exit" || (*words)[0] == "quit") {
            break;
        } else {
            inShell_ = true;
            status = run(*words);
            inShell_ = false;
        }
        if (status == 0)
            continue;
        err_ << "(exit " << status << ")\n";
        if (first == 0)
            first = status;
        if (stopOnError)
            break;
    }
    return first;
}

// ---- session ----------------------------------------------------------------------

int CommandLine::reportSignIn(int result)
{
    // The login window's alerts; where it moves to other windows, a hint.
    StorageServiceLogic::showLoginAlert(result);
    MainQueue::shared().drain();
    if (result == 30)
        say("tarnwick-cli: sign-in refused for this device (" + AppDataManager::shardAppDataManager().configDefine()->deviceID() +
            "): ask the administrator to register it, or make another with \"tarnwick-cli device new\"");
    else if (result == 2 || result == 13)
        say("tarnwick-cli: see \"tarnwick-cli config show\" for the server addresses");
    return result;
}

bool CommandLine::canSignIn()
{
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    if (config.companyCode().empty() || config.userName().empty())
        return false;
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
        say("tarnwick-cli: not signed in; run \"tarnwick-cli login COMPANY USER\" first");
        return 2;
    }
    if (!mayKeep) {
        // The company does not let clients keep the password: ask for it.
        // It stays in memory; the configuration file never holds it.
        const auto typed = Terminal::readSecret("Password for " + config.userName() + "@" + config.companyCode() + ": ");
        if (!typed) {
            say("tarnwick-cli: a password is needed (the company does not allow saving it)");
            return 2;
        }
        config.setUserPass(*typed);
    }
    const int result = MainQueueWait::forResult([mayKeep](MainQueueWait::Done done) { StorageServiceLogic::commonLogin(mayKeep, done); });
    reportSignIn(result);
    if (result == 1) {
        signedIn_ = true;
        shared.setRootNodeType(1);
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
    const auto password = fromStdin ? Terminal::readLine() : Terminal::readSecret("Password: ");
    if (!password) {
        say("tarnwick-cli: no password given");
        return 2;
    }
    auto& shared = AppDataManager::shardAppDataManager();
    auto& config = *shared.configDefine();
    if (shared.makeDeviceIDIfNone())
        say("tarnwick-cli: this device is now known as " + config.deviceID());
    // Stored whatever the outcome, as the login window does; the file keeps
    // the password only where the last known policy allows it.
    config.setCompanyCode(words[0]);
    config.setUserName(words[1]);
    config.setUserPass(*password);
    config.save();
    signedIn_ = false;
    const int result = reportSignIn(MainQueueWait::forResult([](MainQueueWait::Done done) { StorageServiceLogic::commonLogin(false, done); }));
    if (result == 1) {
        signedIn_ = true;
        shared.setRootNodeType(1);
        out_ << "signed in as " << EntryFormat::printable(config.fullName()) << " (" << config.userName() << "@" << config.companyCode() << ")\n";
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
    if (!args.empty())
        return usage("whoami");
    const int result = signIn();
    if (result != 1)
        return exitStatus(result);
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    auto size = [](const std::string& text) {
        try {
            return fileInformation::formatFileSize(std::stoll(text));
        } catch (const std::exception&) {
            return text.empty() ? std::string("-") : text;
        }
    };
    out_ << config.userName() << "@" << config.companyCode() << "\t" << EntryFormat::printable(config.fullName()) << "\n"
         << "storage\t" << size(config.usedSpaceSize()) << " / " << size(config.spaceSize()) << "\n";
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
        current = Terminal::readSecret("Current password: ");
        fresh = Terminal::readSecret("New password: ");
        confirmation = Terminal::readSecret("New password again: ");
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
    if (!RemotePath::parse(path)) {
        say("tarnwick-cli: " + path + ": a path starts with \"My Folder/\", \"Shared Folder/\" or a server key");
        status = 2;
        return nullptr;
    }
    const auto resolved = RemotePath::resolve(path);
    if (resolved.result == 1)
        return resolved.entry;
    if (resolved.result == 9)
        AlertView::alertWithTitle("alert", Localization::text("file_not_exist") + " (" + path + ")").show();
    MainQueue::shared().drain();
    status = exitStatus(resolved.result);
    return nullptr;
}

std::optional<int> CommandLine::askEditPermission(const fileInformation& target)
{
    if (target.uk().rfind("/SHAREFOLDER", 0) != 0)
        return 0;
    const int answer = QuestionPresenter::askOnMainQueue(Questions::editPermission());
    if (answer == 0)
        return 1;
    if (answer == 1)
        return 0;
    return std::nullopt;
}

std::shared_ptr<TransferProgress> CommandLine::newProgress()
{
    return std::make_shared<TransferProgress>(progressVisible_, err_);
}

}  // namespace tarnwick
