#pragma once

#include "model/fileInformation.h"
#include "platform/Dictionary.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick {

class CountingStreamBuf;
class TerminalQuestionPresenter;
class TransferProgress;

// The commands of tarnwick-cli. One object is one session: the first
// command that needs the server signs in (automatically, with the stored
// values), later ones reuse the sign-in, which is what `shell` relies on.
// Every command returns its exit status: 0 for result 1, else the result.
class CommandLine {
public:
    using Args = std::vector<std::string>;
    using Entry = std::shared_ptr<fileInformation>;

    CommandLine(std::ostream& out, std::ostream& err, std::shared_ptr<TerminalQuestionPresenter> questions, bool progressVisible);
    ~CommandLine();

    // Runs one command line (without the program name). "--yes" and "--no"
    // may stand anywhere and answer the command's questions.
    int run(Args args);
    // Reads command lines from standard input until its end or "exit";
    // "--stop-on-error" ends it at the first command that fails.
    int shell(const Args& args);

    static int exitStatus(int result);
    // The exit status of a command whose output could not be written (no
    // result code has it; sysexits.h calls it EX_IOERR).
    static constexpr int outputFailed = 74;
    // The exit status of a command line that is not understood (no result
    // code has it; sysexits.h calls it EX_USAGE).
    static constexpr int usageFailed = 64;

private:
    // Takes "--transfers N" and "--retries N" out of the words; false when a value is no number.
    bool takeTransferOptions(Args& args);
    int dispatch(const Args& args);
    // Flushes standard output; false, having said so, when it could not take
    // everything written to it.
    bool flushOutput();
    // Says why a command ended with `status` when it said nothing itself.
    void explainSilentFailure(const Args& args, int status);
    int usage(const std::string& text = std::string());
    int unknownCommand(const std::string& command);

    // Session.
    // The account is known and the password stored or to be asked for.
    static bool canSignIn();
    int signIn();
    int reportSignIn(int result);
    int login(const Args& args);
    int logout(const Args& args);
    int whoami(const Args& args);
    int passwd(const Args& args);

    // Listing and transfers.
    int ls(const Args& args);
    int get(const Args& args);
    int getFile(const Entry& entry, const std::string& destination);
    int put(const Args& args);
    int search(const Args& args);

    // Operations on entries.
    int mkdir(const Args& args);
    int rm(const Args& args);
    int rename(const Args& args);
    int copyOrMove(bool copy, const Args& args);
    int lock(bool lock, const Args& args);
    int chmod(const Args& args);
    int publish(const Args& args);
    int print(const Args& args);
    // Finds the registration just made (not among `before`) and prints its
    // print number; a registration the service cannot print is a failure.
    int reportRegistration(const fileInformation& file, const std::vector<Dictionary>& before);
    int prints(const Args& args);
    int printDelete(const Args& args);

    // The two trees as a file system.
    int mount(const Args& args);

    // Resolves a path after signing in; on failure reports it and gives the
    // exit status in `status`.
    Entry resolve(const std::string& path, int& status);
    std::optional<int> askEditPermission(const fileInformation& target);
    std::shared_ptr<TransferProgress> newProgress();
    void say(const std::string& line);

    std::ostream& out_;
    std::ostream& err_;
    // Wraps err_'s buffer for as long as this object lives.
    std::unique_ptr<CountingStreamBuf> errCount_;
    std::shared_ptr<TerminalQuestionPresenter> questions_;
    bool progressVisible_;
    bool signedIn_ = false;
    bool inShell_ = false;
};

}  // namespace tarnwick
