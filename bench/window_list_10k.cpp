// window_list_10k: a folder of 10,000 entries listed by the storage operation
// alone, against the same listing shown in the file window's column (listed,
// put into the column and painted), in the same run; and the window's memory
// with that folder shown against the idle window.
//
//   bench_window_list_10k STORAGE_URL AUTH_URL COMPANY USER PASSWORD
#include "WindowLoop.h"
#include "app/AppDataManager.h"
#include "model/Path.h"
#include "platform/MainQueue.h"
#include "platform/RecordingAlertPresenter.h"
#include "storage/StorageServiceLogic.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QListView>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <functional>
#include <optional>
#include <unistd.h>

using namespace tarnwick;
using tarnwick::bench::await;
using tarnwick::bench::signIn;
using tarnwick::bench::waitFor;

namespace {

constexpr int entries = 10000;
const char* const folderName = "big";

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Live memory: what malloc keeps free for later is handed back first, so
// the peaks of parsing a listing on a worker do not count as the window's.
long residentBytes()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

std::shared_ptr<fileInformation> childNamed(const std::shared_ptr<fileInformation>& folder, const std::string& name)
{
    for (const auto& child : folder->childrensSnapshot())
        if (child->displayName() == name)
            return child;
    return nullptr;
}

// Fills the folder once per data folder; entries already there are kept.
bool fill(const std::shared_ptr<fileInformation>& big)
{
    if (await([&](auto done) { StorageServiceLogic::getFolderInfo(big, true, nullptr, done); }) != 1)
        return false;
    const size_t have = big->childrensSnapshot().size();
    std::atomic<int> failed{0};
    std::atomic<int> pending{0};
    for (size_t i = have; i < static_cast<size_t>(entries); ++i) {
        ++pending;
        char name[32];
        std::snprintf(name, sizeof name, "entry-%05zu", i);
        StorageServiceLogic::makeFolder(Path::urlPathFromPath(std::string("/FOLDER/") + folderName + "/" + name), [&](int result) {
            failed += result != 1;
            --pending;
        });
        // A few at a time, so the service is not flooded.
        waitFor([&] { return pending.load() < 8; }, 60);
    }
    waitFor([&] { return pending.load() == 0; }, 600);
    return failed.load() == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_window_list_10k STORAGE_URL AUTH_URL COMPANY USER PASSWORD\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    FileIcons::initializeResources();
    AlertPresenter::install(std::make_shared<RecordingAlertPresenter>());
    auto& manager = AppDataManager::shardAppDataManager();
    AppDelegate delegate;
    if (!signIn(delegate, argv, "dc09" + std::string(32, 'B'))) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    auto root = manager.rootNode();
    await([&](auto done) { StorageServiceLogic::getFolderInfo(root, true, nullptr, done); });
    if (!childNamed(root, folderName)) {
        await([](auto done) { StorageServiceLogic::makeFolder(Path::urlPathFromPath(std::string("/FOLDER/") + folderName), done); });
        await([&](auto done) { StorageServiceLogic::getFolderInfo(root, true, nullptr, done); });
    }
    auto big = childNamed(root, folderName);
    if (!big || !fill(big)) {
        std::fprintf(stderr, "could not make the folder of %d entries\n", entries);
        return 1;
    }

    FileWindowController* window = delegate.fileWindow();
    window->resize(1100, 700);
    window->show();
    waitFor([&] { return !window->isBusy(); }, 30);
    ColumnBrowser* browser = window->browser();
    browser->loadColumnZero();
    const int row = browser->model(0)->rowOf(childNamed(manager.rootNode(), folderName).get());

    // The listing alone, three times; the best counts.
    double bestAlone = 1e9, bestWindow = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto folder = browser->model(0)->entryAt(row);
        const auto started = std::chrono::steady_clock::now();
        if (await([&](auto done) { StorageServiceLogic::getFolderInfo(folder, true, nullptr, done); }) != 1)
            return 1;
        bestAlone = std::min(bestAlone, seconds(started));
    }
    // The idle window already holds the listed entries of the folder (the
    // shared state keeps them), so the growth is what showing them costs.
    waitFor([] { return false; }, 0.3);
    const long idle = residentBytes();
    long shown = idle;
    for (int round = 0; round < 3; ++round) {
        browser->view(0)->clearSelection();
        waitFor([] { return false; }, 0.05);
        const auto started = std::chrono::steady_clock::now();
        browser->view(0)->selectionModel()->select(browser->model(0)->index(row), QItemSelectionModel::ClearAndSelect);
        if (!waitFor([&] { return !window->isBusy() && browser->model(1) && browser->model(1)->rowCount() == entries; }, 120))
            return 1;
        browser->view(1)->repaint();
        bestWindow = std::min(bestWindow, seconds(started));
        // Scrolled through once, so every row has been drawn and asked for its icon.
        browser->view(1)->scrollToBottom();
        browser->view(1)->repaint();
        shown = std::max(shown, residentBytes());
    }
    const double grownMiB = static_cast<double>(shown - idle) / 1048576.0;
    std::printf("window_list_10k ratio=%.2f storage_op_s=%.3f window_s=%.3f memory_above_idle_mib=%.1f entries=%d\n", bestAlone / bestWindow,
                bestAlone, bestWindow, grownMiB, entries);
    std::fflush(stdout);
    std::_Exit(0);
}
