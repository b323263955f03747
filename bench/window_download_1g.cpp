// window_download_1g: one file of My Folder downloaded from the file window's
// menu (offscreen) with the progress sheet showing, timed from the menu
// command to the sheet closing; bench/window_download_1g.sh runs it beside
// tarnwick-cli get of the same file.
//
//   bench_window_download_1g STORAGE_URL AUTH_URL COMPANY USER PASSWORD NAME TARGET
#include "WindowLoop.h"
#include "platform/MainQueue.h"
#include "platform/RecordingAlertPresenter.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/FileChooser.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/browser/ProgressSheet.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QProgressBar>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

using namespace tarnwick;
using tarnwick::bench::signIn;
using tarnwick::bench::waitFor;

namespace {

// Answers every save dialog with TARGET and cancels every other chooser. The menu download then
// writes to a known path with no person present.
class FixedChooser final : public FileChooser {
public:
    explicit FixedChooser(std::string target) : target_(std::move(target)) {}
    std::optional<std::string> chooseFolder(QWidget*) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(QWidget*, const std::string&) override { return target_; }
    std::vector<std::string> chooseUploadFiles(QWidget*) override { return {}; }
    std::optional<std::string> chooseUploadFolder(QWidget*) override { return std::nullopt; }

private:
    std::string target_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 8) {
        std::fprintf(stderr, "usage: bench_window_download_1g STORAGE_URL AUTH_URL COMPANY USER PASSWORD NAME TARGET\n");
        return 2;
    }
    // The last argument 0 keeps any platform the caller already set, and uses offscreen only when
    // none is set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    FileIcons::initializeResources();
    // Alerts are recorded instead of shown, so a failed download is found afterwards through the
    // count.
    auto alerts = std::make_shared<RecordingAlertPresenter>();
    AlertPresenter::install(alerts);
    FileChooser::install(std::make_shared<FixedChooser>(argv[7]));
    AppDelegate delegate;
    if (!signIn(delegate, argv, "dc09" + std::string(32, 'C'))) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    FileWindowController* window = delegate.fileWindow();
    window->resize(1100, 700);
    window->show();
    // The window is first allowed to become idle, then column 0 is refreshed and waited for again.
    // NAME is searched in a fresh listing of My Folder, each wait lasting up to 30 seconds.
    waitFor([&] { return !window->isBusy(); }, 30);
    window->refreshColumn(0);
    waitFor([&] { return !window->isBusy(); }, 30);
    ColumnBrowser* browser = window->browser();
    int row = -1;
    // If several rows carry the name NAME, the last one is used. A missing column 0 leaves row at
    // -1, which is reported the same way as a missing name.
    for (int r = 0; browser->model(0) && r < browser->model(0)->rowCount(); ++r)
        if (browser->nodeAt(r, 0) && browser->nodeAt(r, 0)->displayName() == argv[6])
            row = r;
    if (row < 0) {
        std::fprintf(stderr, "%s is not in My Folder\n", argv[6]);
        return 1;
    }

    ProgressSheet* sheet = window->progressSheet();
    int sheetUpdates = 0;
    // Counts every change of the sheet's progress bar value. The total is printed as
    // sheet_updates.
    QObject::connect(sheet->bar(), &QProgressBar::valueChanged, [&](int) { ++sheetUpdates; });

    // The row is marked as clicked before the menu command runs, so the download acts on NAME. The
    // clock starts just before the trigger.
    window->operations()->setClicked(row, 0);
    const auto started = std::chrono::steady_clock::now();
    window->operations()->action("doMenuDownload")->trigger();
    // The sheet must already be visible when trigger() returns. Otherwise the run is treated as
    // failed.
    if (!sheet->isVisible()) {
        std::fprintf(stderr, "the progress sheet did not show\n");
        return 1;
    }
    // Done means the sheet has closed and the window is no longer busy, waited for up to 900
    // seconds.
    if (!waitFor([&] { return !sheet->isVisible() && !window->isBusy(); }, 900)) {
        std::fprintf(stderr, "the download did not end\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Any recorded alert counts as a failure, and only the first alert's message is printed.
    if (alerts->count() != 0) {
        std::fprintf(stderr, "the download failed: %s\n", alerts->alerts().front().message.c_str());
        return 1;
    }
    std::printf("seconds=%.3f sheet_updates=%d\n", seconds, sheetUpdates);
    std::fflush(stdout);
    // _Exit ends the process without running destructors or flushing stdio. That is why stdout is
    // flushed on the line before it.
    std::_Exit(0);
}
