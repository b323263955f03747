// The command line's mount of both trees.
#include "cli/CommandLine.h"

#include "cli/TerminalQuestionPresenter.h"
#include "mount/MountFileSystem.h"
#include "mount/MountOptions.h"
#include "platform/Localization.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// Starts this program again with the same words, less "--daemon", in a
// session of its own, and returns once it says the mount answers. Threads
// of this process (the transfer pools) would not survive a plain fork.
int startInBackground(const CommandLine::Args& args, const MountOptions& options, std::ostream& err)
{
    // Made before the fork: between fork and exec only plain system calls are safe.
    std::vector<std::string> words = {"/proc/self/exe", "mount"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 2;
    const pid_t child = ::fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        ::close(pipeFds[0]);
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        // Why the mount could not start (a cache folder in use, a mount
        // point that cannot be mounted, a sign-in refused) is said before
        // any log file is open: it goes to the command that waits. Once
        // that has left, what is written here goes nowhere.
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // Every line before the one that says the mount answers is a reason it
    // may not; they are told only when it does not.
    std::string said;
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            break;
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        if (line == "mounted at " + options.mountPoint) {
            ::close(pipeFds[0]);
            return 0;
        }
        said += line + "\n";
        line.clear();
    }
    ::close(pipeFds[0]);
    said += line.empty() ? "" : line + "\n";
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!said.empty())
        err << said << std::flush;
    else
        err << "tarnwick-cli: mount: "
            << (options.logFile.empty() ? Localization::format("cli_not_mounted_run_without_daemon", {options.mountPoint})
                                        : Localization::format("cli_not_mounted_see_log", {options.mountPoint, options.logFile}))
            << std::endl;
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : 2;
}

}  // namespace

int CommandLine::mount(const Args& args)
{
    Args words = args;
    const bool daemon = std::find(words.begin(), words.end(), "--daemon") != words.end();
    words.erase(std::remove(words.begin(), words.end(), "--daemon"), words.end());
    std::string problem;
    const auto options = MountOptions::parse(words, problem);
    if (!options) {
        say("tarnwick-cli: mount: " + problem);
        return usage("mount MOUNTPOINT [options]");
    }
    if (daemon)
        return startInBackground(words, *options, err_);
    const int signedIn = signIn();
    if (signedIn != 1)
        return exitStatus(signedIn);
    // Nobody is there to answer a question while programs use the mount.
    if (questions_)
        questions_->setMode(TerminalQuestionPresenter::Mode::no);
    MountFileSystem fileSystem(*options, err_);
    return fileSystem.run([this](const std::string& line) { out_ << line << std::endl; });
}

}  // namespace tarnwick
