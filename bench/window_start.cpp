// window_start: the desktop client started as a person starts it, to its
// login window drawn, then from pressing Sign In to the first column drawn
// with its rows.
// The script times tarnwick-cli login + ls of the same account beside it and
// prints the ratio.
//
//   bench_window_start STORAGE_URL AUTH_URL COMPANY USER PASSWORD LAUNCHED_NS
//
// The server addresses are read from the configuration the script wrote into
// the fresh application folder; STORAGE_URL and AUTH_URL name them for a
// reader of the command line only.
// LAUNCHED_NS is the wall clock (ns since the epoch) the script read just
// before starting this program, so the first figure includes loading it.
// Prints "login_shown_s=A signed_in_s=B".
#include "PaintWatch.h"
#include "WindowLoop.h"
#include "app/AppDataManager.h"
#include "platform/MainQueue.h"
#include "platform/RecordingAlertPresenter.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/app/FontWarmup.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/dialogs/LoginWindowController.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace tarnwick;
using tarnwick::bench::PaintWatch;
using tarnwick::bench::waitFor;

namespace {

double secondsSince(long long epochNs)
{
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return static_cast<double>(now - epochNs) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: bench_window_start STORAGE_URL AUTH_URL COMPANY USER PASSWORD LAUNCHED_NS\n");
        return 2;
    }
    const long long launched = std::atoll(argv[6]);
    FontWarmup::begin();
    QApplication application(argc, argv);
    FontWarmup::applicationMade();
    QApplication::setApplicationDisplayName("Tarnwick");
    QApplication::setQuitOnLastWindowClosed(false);
    FileIcons::initializeResources();
    auto alerts = std::make_shared<RecordingAlertPresenter>();
    AlertPresenter::install(alerts);

    // The script wrote the server addresses into the configuration before
    // starting this program, as it does for tarnwick-cli. No device
    // identifier is made here: the sign-in makes it on its worker at a first
    // start, as tarnwick-cli login does within its own time.
    auto& manager = AppDataManager::shardAppDataManager();
    manager.initCloudService();

    AppDelegate delegate;
    delegate.start();
    LoginWindowController* login = delegate.loginWindow();
    // The window counts as shown once its fields are drawn.
    const PaintWatch loginDrawn(login->passwordField());
    if (!waitFor([&] { return login->loginWindow()->isVisible() && loginDrawn.painted(); }, 30)) {
        std::fprintf(stderr, "window_start: the login window did not show\n");
        return 1;
    }
    const double loginShown = secondsSince(launched);

    login->companyCodeField()->setText(argv[3]);
    login->userNameField()->setText(argv[4]);
    login->passwordField()->setText(argv[5]);
    const auto pressed = std::chrono::steady_clock::now();
    login->doLogin();
    FileWindowController* window = delegate.fileWindow();
    auto hasRows = [&] {
        auto* column = window->browser()->model(0);
        return column && column->rowCount() > 0;
    };
    // Listed means the rows are on screen: a column drawn empty and filled
    // in the model afterwards has not been seen yet.
    const PaintWatch rowsDrawn(window->browser()->view(0)->viewport(), hasRows);
    const bool listed = waitFor([&] { return window->isVisible() && hasRows() && rowsDrawn.painted(); }, 60);
    if (!listed) {
        std::fprintf(stderr, "window_start: the first column was not listed\n");
        for (const auto& alert : alerts->alerts())
            std::fprintf(stderr, "  alert: %s %s\n", alert.title.c_str(), alert.message.c_str());
        return 1;
    }
    const double signedIn = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    std::printf("login_shown_s=%.3f signed_in_s=%.3f\n", loginShown, signedIn);
    std::fflush(stdout);
    std::_Exit(0);
}
