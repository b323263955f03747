// tarnwick-cli: the command-line face of the client. It shares the desktop
// client's configuration file and application folder.
#include "app/AppDataManager.h"
#include "cli/CommandLine.h"
#include "cli/KeyringModule.h"
#include "cli/Terminal.h"
#include "cli/TerminalAlertPresenter.h"
#include "cli/TerminalQuestionPresenter.h"
#include "platform/Localization.h"
#include "platform/SystemLog.h"
#include "protocol/TransferStopFlag.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;

namespace {

// Ctrl-C is taken by a thread of its own (the signal is blocked everywhere
// else): the first one stops the running transfer (it ends with result 4)
// and cancels a question waiting for its answer, which stops the command;
// the second quits at once.
void watchInterrupts()
{
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    std::thread([interrupts] {
        int seen = 0;
        for (;;) {
            int signal = 0;
            if (sigwait(&interrupts, &signal) != 0)
                continue;
            if (++seen >= 2)
                _exit(130);
            TransferStopFlag::set();
            std::cerr << "\n" << Localization::text("cli_stopping") << std::endl;
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        // Before any other thread exists, so that all of them inherit the mask.
        watchInterrupts();
        std::signal(SIGPIPE, SIG_IGN);

        AlertPresenter::install(std::make_shared<TerminalAlertPresenter>(std::cerr));
        auto questions = std::make_shared<TerminalQuestionPresenter>(TerminalQuestionPresenter::Mode::ask, Terminal::isTerminal(STDIN_FILENO),
                                                                     std::cerr, [] { return Terminal::readAnswer(); });
        QuestionPresenter::install(questions);
        // The password the desktop client keeps in the keyring, shared.
        AppDataManager::shardAppDataManager().setPasswordKeyring(std::make_shared<KeyringModule>());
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
