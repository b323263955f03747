#pragma once

#include "cli/RemotePath.h"
#include "model/fileInformation.h"
#include "cli/TerminalQuestionPresenter.h"
#include "platform/Dictionary.h"

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick {

class CountingStreamBuf;
class ShellFolder;
class ListingPrinter;
class TerminalQuestionPresenter;
class TransferProgress;
class UploadPlan;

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
    // Says that standard output would not take what was written (`error`,
    // its errno), unless its reader closed it on purpose; the status of a
    // command ended by that.
    int outputRefused(int error);
    // Standard output's reader closed its end: the failure is told by the
    // status alone.
    bool readerGone_ = false;
    // Says why a command ended with `status` when it said nothing itself.
    void explainSilentFailure(const Args& args, int status);
    // What a failed operation's result code means, in the user's words.
    static std::string reasonOf(int status);
    int usage(const std::string& text = std::string());
    int unknownCommand(const std::string& command);
    // The shell's "cd": makes the folder `words[1]` names (My Folder when
    // none) the current one, once it is found to be a folder.
    int changeFolder(ShellFolder& folder, const Args& words);
    // Tab's candidates for a remote word typed in the shell.
    std::vector<std::string> completeRemote(const ShellFolder& folder, const std::string& word);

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
    // Prints the children of `folder` named below `prefix`, and with
    // `recursive` the folders below, each after its folder.
    int listFolder(const Entry& folder, const std::string& prefix, ListingPrinter& printer, bool hidden, bool recursive);
    int get(const Args& args);
    int getFile(const Entry& entry, const std::string& destination);
    int put(const Args& args);
    int search(const Args& args);

    // Operations on entries.
    int mkdir(const Args& args);
    // Makes the folder `path`; `parents` makes missing folders on the way and
    // takes an existing folder as made. A dry run adds what it would make to
    // `planned` instead.
    int makeFolder(const std::string& path, bool parents, std::vector<std::string>& planned);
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

    // Transfers' questions and dry runs.
    // Takes "--edit-permission on|off" out of the words; false, having said
    // so, when its value is neither.
    bool takeEditPermission(const Args& args, std::optional<std::string>& permission, Args& words);
    // Whether others may edit what goes into `target` (1) or not (0): as
    // given, else asked on a terminal in a shared folder, else not; nothing
    // when the question was cancelled.
    std::optional<int> editPermissionFor(const fileInformation& target, const std::optional<std::string>& given);
    // Asks whether the file the user reads as `shown` is replaced; in a dry
    // run nothing is asked and the answer is what --yes / --no would give.
    bool mayReplace(const std::string& shown);
    // Whether the local file and the listed one hold the same: size and
    // time, or with --checksum their bytes.
    bool sameFile(const std::string& local, const fileInformation& entry) const;
    // A dry run's line for a file that is there already: replaced (after
    // asking, without --yes), or kept with --no; `with` names what a copy
    // or move would put in its place.
    std::string replaceLine(const std::string& shown, const std::string& with = std::string()) const;
    // Prints the actions a dry run found and its summary line, the counts
    // joined the way the user's language lists them; status 0.
    int reportDryRun(const std::vector<std::string>& lines, const std::vector<std::string>& counts);
    // A number with its words; the key's "_one" form reads right for one
    // thing in English, "_other" for any other number.
    static std::string counted(const std::string& key, std::size_t count);
    int reportUploadPlan(const UploadPlan& plan);
    // Gives a downloaded file the entry's modification time.
    static void keepListedTime(const std::string& local, const std::string& date);

    // The two trees as a file system.
    int mount(const Args& args);

    // Resolves a path after signing in; on failure reports it and gives the
    // exit status in `status`.
    Entry resolve(const std::string& path, int& status);
    // Says which part of `path`, one that did not resolve, is missing.
    void explainMissing(const std::string& path);
    // Says who holds the lock when another user locked `entry`; true then.
    bool refuseLockedByOther(const fileInformation& entry, const std::string& path);
    // The entries every path names, wildcards matched (RemotePath::expand),
    // appended to `entries` in the order given; the first path that names
    // nothing is reported and its exit status returned, 0 when all are found.
    int resolveEach(const Args& paths, std::vector<Entry>& entries);
    // The entries of one path, as resolveEach finds them.
    int expand(const std::string& path, RemotePath::Expanded& expanded);
    // Whether `path` begins with a root; if not, says what a path begins with.
    bool namesARoot(const std::string& path);
    std::shared_ptr<TransferProgress> newProgress();
    void say(const std::string& line);

    std::ostream& out_;
    std::ostream& err_;
    // Wraps err_'s buffer for as long as this object lives.
    std::unique_ptr<CountingStreamBuf> errCount_;
    std::shared_ptr<TerminalQuestionPresenter> questions_;
    bool progressVisible_;
    bool signedIn_ = false;
    // The command only tells what it would do ("--dry-run").
    bool dryRun_ = false;
    // Files are told the same by their bytes, not size and time ("--checksum").
    bool checksum_ = false;
    // Questions of the command that no one answered (no terminal, neither
    // --yes nor --no): what they kept was not the user's choice.
    std::atomic<int> unanswered_{0};
    bool inShell_ = false;
    // The answers the command line that started the shell gave.
    TerminalQuestionPresenter::Mode shellMode_{};
    bool shellVerbose_ = false;
    // The password came with the command (shell --password-stdin).
    bool passwordGiven_ = false;
};

}  // namespace tarnwick
