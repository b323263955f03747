// tarnwick-cli: the command-line face of the client. It shares the desktop
// client's configuration file and application folder.
#include "cli/CommandLine.h"
#include "cli/Terminal.h"
#include "cli/TerminalAlertPresenter.h"
#include "cli/TerminalQuestionPresenter.h"
#include "platform/SystemLog.h"
#include "protocol/TransferStopFlag.h"

#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>
#include <unistd.h>

using namespace tarnwick;

namespace {

std::atomic<int> interrupts{0};

// The first Ctrl-C stops the running transfer (it ends with result 4);
// the second quits at once.
void onInterrupt(int)
{
    if (interrupts.fetch_add(1) >= 1)
        _exit(130);
    TransferStopFlag::set();
    static const char note[] = "\nstopping (Ctrl-C again quits)\n";
    [[maybe_unused]] auto written = write(STDERR_FILENO, note, sizeof note - 1);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        // A prompt keeps waiting after the first Ctrl-C (only transfers
        // stop); the second one quits from anywhere.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        std::signal(SIGPIPE, SIG_IGN);

        AlertPresenter::install(std::make_shared<TerminalAlertPresenter>(std::cerr));
        auto questions = std::make_shared<TerminalQuestionPresenter>(TerminalQuestionPresenter::Mode::ask, Terminal::isTerminal(STDIN_FILENO),
                                                                     std::cerr, [] { return Terminal::readLine(); });
        QuestionPresenter::install(questions);
        CommandLine commandLine(std::cout, std::cerr, questions, Terminal::isTerminal(STDERR_FILENO));
        const int status = commandLine.run(std::vector<std::string>(argv + 1, argv + argc));
        std::cout.flush();
        // Worker threads may still hold the shared state; leave without
        // running static destructors under them.
        std::_Exit(status);
    } catch (const std::exception& e) {
        SystemLog::error("%s", e.what());
        std::cerr << "tarnwick-cli: " << e.what() << "\n";
        return 2;
    }
}
