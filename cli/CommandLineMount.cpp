// The command line's mount of both trees.
#include "cli/CommandLine.h"

#include "cli/TerminalQuestionPresenter.h"
#include "mount/MountFileSystem.h"
#include "mount/MountOptions.h"
#include "platform/Localization.h"

#include <algorithm>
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
        // Where the log goes when no file was given: nowhere a detached
        // process could write to.
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string said;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        said.push_back(c);
    ::close(pipeFds[0]);
    if (said == "mounted at " + options.mountPoint)
        return 0;
    int status = 0;
    ::waitpid(child, &status, 0);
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
