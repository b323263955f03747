// The command line's mount of both trees.
#include "cli/CommandLine.h"

#include "cli/TerminalQuestionPresenter.h"
#include "mount/MountFileSystem.h"
#include "mount/MountOptions.h"


namespace tarnwick {

int CommandLine::mount(const Args& args)
{
    std::string problem;
    const auto options = MountOptions::parse(args, problem);
    if (!options) {
        say("tarnwick-cli: mount: " + problem);
        return usage("mount MOUNTPOINT [options]");
    }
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
