// tarnwick-screenshots: signs in to a running service with the desktop
// client's real windows and writes a PNG of each window, for people to look
// at. Run by scripts/screenshots under Xvfb with the CJK fonts installed.
//
//   tarnwick-screenshots OUTDIR   (TARNWICK_STORAGE_URL, TARNWICK_AUTH_URL,
//                                  TARNWICK_DEMO_USER/PASSWORD, optional)
#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "engine/CloudServiceCommand.h"
#include "local/DeviceIdentifier.h"
#include "platform/Localization.h"
#include "platform/MainQueue.h"
#include "platform/RecordingAlertPresenter.h"
#include "platform/RecordingQuestionPresenter.h"
#include "ui/app/AppDelegate.h"
#include "ui/app/StatusIcon.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/toolkit/QtAlertPresenter.h"
#include "ui/toolkit/QtQuestionPresenter.h"
#include "ui/toolkit/QtTranslations.h"
#include "storage/StorageServiceLogic.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/ProgressSheet.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/browser/SideListModel.h"
#include "ui/dialogs/DeviceIDWindowController.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/NetPrintInfoController.h"
#include "ui/dialogs/NetPrintListWindowController.h"
#include "ui/dialogs/SettingWindowController.h"
#include "ui/dialogs/WebShareWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTimer>
#include <QMenu>
#include <QTabWidget>
#include <QThread>
#include <QTreeView>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>

using namespace tarnwick;

namespace {

QString outputDir;
QString suffix;

// Pumps both Qt events and the MainQueue until done() holds or the deadline passes, sleeping 5 ms
// between rounds. done() is first checked after one pump, and false means the time ran out.
bool waitFor(const std::function<bool()>& done, double seconds)
{
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        MainQueue::shared().drain();
        if (done())
            return true;
        QThread::msleep(5);
    }
    return false;
}

// Gives pending layouts, repaints and queued work 0.4 seconds to finish before a picture is taken.
void settle()
{
    waitFor([] { return false; }, 0.4);
}

void shoot(QWidget* window, const QString& name)
{
    settle();
    const QString path = QDir(outputDir).filePath(name + suffix + ".png");
    // grab() paints only this widget, so windows standing over it are left out. The written path
    // is printed on stdout and failures go to stderr.
    if (window->grab().save(path))
        std::cout << path.toStdString() << std::endl;
    else
        std::cerr << "could not write " << path.toStdString() << std::endl;
}

// What the screen shows in `area`: a window with the sheet standing over it.
void shootScreen(const QRect& area, const QString& name)
{
    settle();
    const QString path = QDir(outputDir).filePath(name + suffix + ".png");
    QScreen* screen = QGuiApplication::primaryScreen();
    // Grabs from the screen rather than the widget, so whatever overlaps in the area is included.
    // A missing primary screen counts as a failed write.
    if (screen && screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path))
        std::cout << path.toStdString() << std::endl;
    else
        std::cerr << "could not write " << path.toStdString() << std::endl;
}

// A dark palette as a desktop's dark theme gives it, for TARNWICK_SHOT_DARK=1.
void useDarkPalette()
{
    // Fusion is set first because it draws with the application palette, so the colours below take
    // effect.
    QApplication::setStyle("Fusion");
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(55, 55, 60));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(110, 170, 255));
    dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    QApplication::setPalette(dark);
}

std::string env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset and gives the fallback.
    return value && *value ? value : fallback;
}

void configure()
{
    auto& config = *AppDataManager::shardAppDataManager().configDefine();
    // Index 0 carries the storage address and index 1 the sign-in address. When a URL has no port,
    // QUrl::port() gives -1, and an unset variable gives an empty host.
    for (auto [which, url] : {std::pair{0, QUrl(QString::fromStdString(env("TARNWICK_STORAGE_URL", "")))},
                              std::pair{1, QUrl(QString::fromStdString(env("TARNWICK_AUTH_URL", "")))}}) {
        if (which == 0) {
            config.setServerIP(url.host().toStdString());
            config.setServerPort(url.port());
        } else {
            config.setLoginServerIP(url.host().toStdString());
            config.setLoginServerPort(url.port());
        }
    }
    config.setUseHttps(0);
    config.setSaveLoginInfo(1);
    config.setCompanyCode(env("TARNWICK_DEMO_COMPANY", "demo"));
    config.setUserName(env("TARNWICK_DEMO_USER", "demo"));
    // Runs after the addresses are set so that the cloud service is built with them.
    AppDataManager::shardAppDataManager().initCloudService();
    // A device identifier is made only when none is stored, so repeated runs keep the same device.
    if (config.deviceID().empty())
        config.setDeviceID(makeDeviceIdentifier("dc09", config.baseUUID()));
    config.save();
}

void select(QListView* view, FolderColumnModel* model, const QString& name)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row).data().toString() == name) {
            // Selects the first row whose shown text matches. When no row matches, the selection
            // is left untouched.
            view->selectionModel()->select(model->index(row), QItemSelectionModel::ClearAndSelect);
            return;
        }
}

QString firstPhoto(FolderColumnModel* model)
{
    // Takes the first row whose fileExt() is 2. An empty result tells the caller that this column
    // has none.
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->entryAt(row)->fileExt() == 2)
            return model->index(row).data().toString();
    return {};
}

int awaitResult(const std::function<void(std::function<void(int)>)>& start)
{
    std::optional<int> result;
    // The callback only stores its result. If it has not come within 30 seconds, -1 is returned.
    start([&result](int r) { result = r; });
    waitFor([&result] { return result.has_value(); }, 30);
    return result.value_or(-1);
}

// The print list with a registered photo (its preview showing) and an
// archive the print service could not take; registrations of earlier runs go first.
void shootPrintList(AppDelegate& delegate, FileWindowController* window)
{
    // Registrations left by earlier runs are fetched and each one is deleted under /NETPRINT/ by
    // its Key, so the list shows only the two registered below.
    std::vector<Dictionary> earlier;
    awaitResult([&earlier](auto done) {
        StorageServiceLogic::getNetPrintInfo([&earlier, done](int result, std::optional<std::vector<Dictionary>> list) {
            if (list)
                earlier = *list;
            done(result);
        });
    });
    for (const auto& record : earlier)
        awaitResult([&record](auto done) { StorageServiceLogic::deleteFile("/NETPRINT/" + record.stringOr("Key", ""), done); });
    awaitResult([](auto done) { StorageServiceLogic::netPrint("/FILE/Photos/夕焼け.jpg", "", "3", done); });
    awaitResult([](auto done) { StorageServiceLogic::netPrint("/FILE/Documents/売上集計.zip", "", "3", done); });
    auto* list = qobject_cast<NetPrintListWindowController*>(delegate.printWindow());
    // Without a print-list window this step is skipped entirely.
    if (!list)
        return;
    window->goNetPrintList();
    if (!waitFor([&] { return list->isVisible() && !window->isBusy(); }, 20))
        return;
    list->selectRow(0);
    // Waits up to 10 seconds for the preview picture, then shoots whether or not it came.
    waitFor([&] { return list->infoController()->showsFetchedPicture(); }, 10);
    shoot(list, "print-list");
    list->selectRow(1);
    shoot(list, "print-list-failed");
    list->hide();
}

// A sign-in that fails as a person sees it: the whole screen, with the login
// window and the application's own alert over it. The alert is closed once
// it has been taken, and the login window is back.
void shootFailedSignIn(LoginWindowController* login, const QString& name, const std::shared_ptr<AlertPresenter>& afterwards)
{
    // The real Qt alert is installed so that the box actually appears on screen; the recording
    // presenter passed in is put back at the end.
    AlertPresenter::install(std::make_shared<QtAlertPresenter>());
    int ticksShown = 0;
    bool shot = false;
    QTimer poll;
    poll.setInterval(50);
    // The alert runs a loop of its own, so it is watched from a timer.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Counts only ticks while a box is up, so the shot comes about 0.4 seconds after the box
        // appears and is taken just once.
        if (!box || shot || ++ticksShown < 8)
            return;
        const QString path = QDir(outputDir).filePath(name + suffix + ".png");
        if (box->screen()->grabWindow(0).save(path))
            std::cout << path.toStdString() << std::endl;
        else
            std::cerr << "could not write " << path.toStdString() << std::endl;
        shot = true;
        // Closing the box ends its own loop, and the sign-in flow then goes back to the login
        // window that the wait below checks for.
        box->done(0);
    });
    poll.start();
    login->doLogin();
    if (!waitFor([&] { return shot && login->loginWindow()->isVisible(); }, 40))
        std::cerr << "no alert came for " << name.toStdString() << std::endl;
    poll.stop();
    AlertPresenter::install(afterwards);
}

// A question as the real box asks it, over the window, its frame included.
void shootQuestion(const Question& question, const QString& name)
{
    bool shot = false;
    QTimer poll;
    poll.setInterval(50);
    int ticksShown = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Same timing as for the alert: about 0.4 seconds after the box appears, once.
        if (!box || shot || ++ticksShown < 8)
            return;
        // The frame geometry includes the window decorations, which the widget's own grab would
        // leave out.
        const QRect frame = box->frameGeometry();
        const QString path = QDir(outputDir).filePath(name + suffix + ".png");
        if (box->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path))
            std::cout << path.toStdString() << std::endl;
        else
            std::cerr << "could not write " << path.toStdString() << std::endl;
        shot = true;
        box->reject();
    });
    poll.start();
    bool applyToAll = false;
    // ask() blocks in the box's own loop, where the poll timer fires, until reject() closes it.
    QtQuestionPresenter().ask(question, applyToAll);
    poll.stop();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName("Tarnwick");
    // Hiding or closing the shot windows must not end the program before the last picture.
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2) {
        std::cerr << "usage: tarnwick-screenshots OUTDIR\n";
        return 2;
    }
    outputDir = argv[1];
    suffix = QString::fromStdString(env("TARNWICK_SHOT_SUFFIX", ""));
    QDir().mkpath(outputDir);
    const auto qtTexts = QtTranslations::forLanguage(Localization::language());
    // The translator is held by qtTexts, which lives until main returns, so Qt's own texts stay
    // translated.
    if (qtTexts)
        QApplication::installTranslator(qtTexts.get());
    if (env("TARNWICK_SHOT_DARK", "0") == "1")
        useDarkPalette();
    FileIcons::initializeResources();
    // Nothing here may wait for a person.
    auto alerts = std::make_shared<RecordingAlertPresenter>();
    AlertPresenter::install(alerts);
    QuestionPresenter::install(std::make_shared<RecordingQuestionPresenter>());
    configure();

    AppDelegate delegate;
    delegate.start();
    LoginWindowController* login = delegate.loginWindow();
    login->passwordField()->setText(QString::fromStdString(env("TARNWICK_DEMO_PASSWORD", "demo")));
    shoot(login->loginWindow(), "login");
    login->doSetting();
    shoot(login->netSettingWindow(), "network-settings");
    login->netSettingCancel();

    // The sign-in failures: a wrong password, then a sign-in server that
    // does not answer (a port nothing listens on).
    auto& config = *AppDataManager::shardAppDataManager().configDefine();
    login->passwordField()->setText("not-the-password");
    shootFailedSignIn(login, "login-wrong-password", alerts);
    const auto signInPort = config.loginServerPort();
    // Port 1 makes the sign-in server unreachable, and initCloudService is rerun after the change
    // and again after the restore so that each port takes effect.
    config.setLoginServerPort(1);
    AppDataManager::shardAppDataManager().initCloudService();
    login->passwordField()->setText(QString::fromStdString(env("TARNWICK_DEMO_PASSWORD", "demo")));
    shootFailedSignIn(login, "login-unreachable", alerts);
    config.setLoginServerPort(signInPort);
    AppDataManager::shardAppDataManager().initCloudService();
    // A device the service refuses: what opens instead of the file window.
    auto* refused = qobject_cast<SettingWindowController*>(delegate.showSettingWindow(true));
    shoot(refused, "settings-device-refused");
    refused->close();
    settle();

    login->passwordField()->setText(QString::fromStdString(env("TARNWICK_DEMO_PASSWORD", "demo")));
    login->doLogin();
    FileWindowController* window = delegate.fileWindow();
    // When the file window does not come up idle within 30 seconds, the window states and every
    // recorded alert are printed to stderr and the run exits with 1.
    if (!waitFor([&] { return window->isVisible() && !window->isBusy(); }, 30)) {
        std::cerr << "the sign-in did not reach the file window (loading " << login->loadingWindow()->isVisible() << ", login "
                  << login->loginWindow()->isVisible() << ", file " << window->isVisible() << ", busy " << window->isBusy() << ")\n";
        for (const auto& alert : alerts->alerts())
            std::cerr << "  alert: " << alert.title << " " << alert.message << "\n";
        return 1;
    }
    ColumnBrowser* browser = window->browser();

    // The shared tree with Japanese names, two columns deep.
    auto* side = static_cast<SideListModel*>(window->sideView()->model());
    // Each selection starts loading, and the busy waits between steps keep the next step from
    // acting on a column that is still loading.
    window->sideView()->selectionModel()->select(side->indexOfRootType(6), QItemSelectionModel::ClearAndSelect);
    waitFor([&] { return !window->isBusy(); }, 20);
    select(browser->view(0), browser->model(0), "プロジェクト");
    waitFor([&] { return !window->isBusy(); }, 20);
    shoot(window, "file-window-shared");

    // My Folder with photo thumbnails and the preview of one photo.
    window->sideView()->selectionModel()->select(side->indexOfRootType(1), QItemSelectionModel::ClearAndSelect);
    waitFor([&] { return !window->isBusy(); }, 20);
    QString photo = firstPhoto(browser->model(0));
    QListView* photoColumn = browser->view(0);
    FolderColumnModel* photoModel = browser->model(0);
    // When the first column holds no photo, the Photos folder is opened and the second column is
    // searched instead.
    if (photo.isEmpty()) {
        select(browser->view(0), browser->model(0), "Photos");
        waitFor([&] { return !window->isBusy() && browser->columnCount() > 1; }, 20);
        if (browser->columnCount() > 1) {
            photoColumn = browser->view(1);
            photoModel = browser->model(1);
            photo = firstPhoto(photoModel);
        }
    }
    if (!photo.isEmpty())
        select(photoColumn, photoModel, photo);
    // Two seconds for thumbnails and the preview to load.
    waitFor([] { return false; }, 2.0);
    shoot(window, "file-window-preview");

    window->doChangePath();
    shoot(window->renamePanel(), "jump-to-path");
    // The panel is rejected so that the path jump does not happen.
    window->renamePanel()->reject();

    // A search that finds nothing says so, and the field says where it looked.
    window->searchField()->setText("zzzz");
    waitFor([&] { return !window->isBusy(); }, 20);
    shoot(window, "file-window-search-none");
    window->searchField()->clear();
    waitFor([&] { return !window->isBusy(); }, 20);

    // The context menu of a file, the progress sheet mid-transfer and the
    // web share dialog after a link was made.
    int fileRow = -1;
    // Keeps the first file row in the first column. Without one, the menus, the progress sheet,
    // the questions and the web share dialog are all skipped.
    for (int row = 0; browser->model(0) && row < browser->model(0)->rowCount(); ++row)
        if (auto entry = browser->nodeAt(row, 0); entry && entry->isFile() && fileRow < 0)
            fileRow = row;
    if (fileRow >= 0) {
        QMenu* menu = window->fileMenu();
        menu->clear();
        window->operations()->prepareMenu(menu, 0, fileRow);
        menu->popup(window->mapToGlobal(QPoint(300, 200)));
        shoot(menu, "context-menu");
        menu->hide();
        // The column's own menu, with the uploads.
        menu->clear();
        // A row of -1 asks for the column's menu instead of a file's menu.
        window->operations()->prepareMenu(menu, 0, -1);
        menu->popup(window->mapToGlobal(QPoint(300, 200)));
        shoot(menu, "context-menu-column");
        menu->hide();

        ProgressSheet* sheet = window->progressSheet();
        auto finished = std::make_shared<CloudServiceCommand>();
        // 48 << 20 is 48 MiB and 1 << 30 is 1 GiB; one command is marked finished and the other is
        // running at 20 percent.
        finished->totleFileSize = 48 << 20;
        finished->commandRes = 1;
        finished->localpath = "/tmp/shots/会議メモ.txt";
        auto running = std::make_shared<CloudServiceCommand>();
        running->totleFileSize = 1 << 30;
        running->progress = 0.20f;
        running->localpath = "/tmp/shots/夏の写真.iso";
        sheet->reset();
        sheet->add(finished);
        sheet->add(running);
        sheet->begin();
        sheet->refresh();
        // A steady transfer for a few seconds, so the estimate has samples
        // to go by.
        for (int step = 0; step < 10; ++step) {
            waitFor([] { return false; }, 0.25);
            // Ten steps of 0.25 seconds, each adding 0.006, move the running transfer from 0.20 to
            // about 0.26.
            running->progress += 0.006f;
        }
        sheet->refresh();
        shoot(sheet, "progress-sheet");
        shootScreen(window->frameGeometry().united(sheet->frameGeometry()), "progress-sheet-over-window");
        // The commands are kept before they go to the background, so that end() can close them
        // later.
        const auto first = sheet->commands();
        sheet->continueInBackground();
        shoot(window, "file-window-transfer-in-background");
        // A second transfer, also let go on in the background: a line each.
        auto second = std::make_shared<CloudServiceCommand>();
        second->totleFileSize = 300 << 20;
        second->progress = 0.6f;
        second->localpath = "/tmp/shots/議事録_2026年度_第3四半期.pdf";
        sheet->reset();
        sheet->add(second);
        sheet->begin();
        const auto secondTransfer = sheet->commands();
        sheet->continueInBackground();
        shoot(window, "file-window-two-transfers-in-background");
        // The status icon's menu while they run: Xvfb has no tray, so the
        // menu is shown as the icon would show it.
        if (StatusIcon* icon = delegate.statusIcon()) {
            // Reports a tray as present, so that the menu built by followTransfers shows the
            // background transfers.
            icon->setTrayAvailable([] { return true; });
            delegate.followTransfers();
            if (QMenu* trayMenu = icon->menu()) {
                trayMenu->popup(window->mapToGlobal(QPoint(window->width() - 40, 40)));
                shoot(trayMenu, "status-icon-menu");
                trayMenu->hide();
            }
        }
        // Ends both background transfers before the questions are shot.
        sheet->end(first);
        sheet->end(secondTransfer);

        shootQuestion(Questions::deleteEntry(browser->nodeAt(fileRow, 0)->displayName()), "question-delete");
        // The very long file name shows how the question box copes with a name that does not fit.
        shootQuestion(Questions::replaceUpload("2026年度_第3四半期_北部地域_売上集計_最終版_確認済み_" + std::string(40, 'x') + ".xlsx"),
                      "question-replace-long-name");

        const size_t before = delegate.windowControllers().size();
        window->operations()->setClicked(fileRow, 0);
        window->operations()->doMenuWebShare();
        // A new last entry in the window-controller list is taken to be the web share dialog that
        // was just opened.
        if (delegate.windowControllers().size() > before) {
            auto* share = qobject_cast<WebShareWindowController*>(delegate.windowControllers().back().data());
            if (share) {
                share->doMakeShareLink();
                waitFor([&] { return share->resultView()->isVisibleTo(share); }, 20);
                shoot(share, "web-share");
                // Hidden rather than closed: closing after a link was made would ask the close
                // question.
                share->hide();
            }
        }
    }

    shootPrintList(delegate, window);

    auto* settings = qobject_cast<SettingWindowController*>(delegate.showSettingWindow(false));
    settle();
    for (int tab = 0; tab < settings->tabs()->count(); ++tab) {
        settings->tabs()->setCurrentIndex(tab);
        // Each file is named after the tab's objectName with its first character dropped.
        shoot(settings, "settings-" + settings->tabs()->widget(tab)->objectName().mid(1));
    }
    settings->close();
    window->doMakeDeviceId();
    shoot(delegate.deviceWindow(), "device-id");
    delegate.deviceWindow()->hide();
    // Ends the process at once, without running destructors or exit handlers.
    std::_Exit(0);
}
