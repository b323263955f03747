#include "support/TempDir.h"
#include "ui/app/FontWarmup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
using tarnwick::test::TempDir;

namespace {

// Whether thread `tid` of this process sleeps in the kernel.
bool asleep(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto state = line.find(") ");
    return state != std::string::npos && line[state + 2] == 'S';
}

// A start as the client makes it, in a process of its own: the window asks
// for its first text while the warm-up thread is still inside fontconfig's
// configuration, held there by a pipe the configuration includes. Prints how
// often fontconfig opened its configuration file.
void startWithSlowFontconfig()
{
    TempDir folder;
    const std::string gate = (folder / "gate.conf").string();
    const std::string config = (folder / "fonts.conf").string();
    mkfifo(gate.c_str(), 0600);
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                          << "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                          << "  <include>" << gate << "</include>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int opens = inotify_init();
    inotify_add_watch(opens, config.c_str(), IN_OPEN);
    alignas(inotify_event) char events[4096];

    FontWarmup::begin();
    static int argc = 1;
    static char name[] = "tests_ui";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // The thread is inside the configuration once it has opened it. Taken
    // now, its opening is not merged with a second one into one event.
    int count = read(opens, events, sizeof events) > 0 ? 1 : 0;
    fcntl(opens, F_SETFL, O_NONBLOCK);

    // The pipe lets the thread on once this thread sleeps: either waiting
    // for the thread, or reading the configuration a second time beside it.
    const pid_t self = gettid();
    std::atomic<bool> asking{false};
    std::thread opener([&] {
        while (!asking || !asleep(self))
            std::this_thread::yield();
        std::ofstream(gate) << "<fontconfig/>\n";
    });
    asking = true;
    FontWarmup::applicationMade();
    QFontDatabase::families();
    opener.join();

    for (ssize_t got; (got = read(opens, events, sizeof events)) > 0;)
        for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            ++count;
    std::fprintf(stderr, "configuration read %d times\n", count);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace

// fontconfig reads its whole configuration when first asked and does not
// guard that against a second thread: the window must not ask while the
// warm-up thread reads, or the list is read twice on a start.
TEST(FontWarmup, TheWindowsFirstTextWaitsForTheListTheThreadReadsInsteadOfReadingItAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithSlowFontconfig(), testing::ExitedWithCode(0), "configuration read 1 times");
}
