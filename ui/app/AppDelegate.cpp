/*
 * Runs the client's windows and session around the AppDataManager singleton. start() builds the
 * login window and registers the logout handler, then defers the keyring, notifier and status icon
 * to the event loop. A one-second timer then polls the file window's transfers for the status
 * icon. Quitting and signing out pass through settleUnsentEdits, and a sign-in shows the file
 * window and then offers edits kept on disk. The file, print and device windows are made on first
 * request and hidden until shown.
 */
#include "ui/app/AppDelegate.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "local/KeptEdits.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/MainQueue.h"
#include "platform/QuestionPresenter.h"
#include "storage/RemainingTime.h"
#include "storage/StorageServiceLogic.h"
#include "ui/app/AboutBox.h"
#include "ui/toolkit/BuildSettings.h"
#include "ui/toolkit/ControlledWindow.h"
#include "ui/app/DesktopNotifier.h"
#include "ui/toolkit/QtMainQueue.h"
#include "ui/app/StatusIcon.h"
#include "ui/toolkit/Workspace.h"
#include "ui/browser/BackgroundTransfer.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/ProgressSheet.h"
#include "ui/desktop/SecretServiceKeyring.h"
#include "ui/dialogs/DeviceIDWindowController.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/NetPrintListWindowController.h"
#include "ui/dialogs/SettingWindowController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QMainWindow>
#include <QTimer>

#include <filesystem>

namespace tarnwick {

AppDelegate::AppDelegate() : mainQueue_(std::make_unique<QtMainQueue>()) {}

AppDelegate::~AppDelegate()
{
    // The handler captures this, so it is cleared before the delegate goes; a later automatic
    // sign-out would otherwise call into a destroyed object.
    AppDataManager::shardAppDataManager().setLogoutHandler({});
    // The list holds QPointers: a window already destroyed reads as null here, and deleting null
    // does nothing.
    for (auto& window : windowControllers_)
        delete window.data();
    delete deviceWindow_;
    // printWindow_ is a QPointer too, so a window deleted elsewhere, or one handed in through
    // setPrintWindow, is not deleted twice.
    delete printWindow_.data();
    delete fileWindow_;
}

void AppDelegate::start()
{
    loginWindow_ = std::make_unique<LoginWindowController>(*this);
    applicationDidFinishLaunching();
    loginWindow_->showLoginWindow();
    // A zero-delay single shot runs on the event loop's first pass after start() returns, not
    // inside it.
    QTimer::singleShot(0, this, &AppDelegate::startDesktopServices);
}

void AppDelegate::startDesktopServices()
{
    auto& manager = AppDataManager::shardAppDataManager();
    manager.setPasswordKeyring(std::make_shared<SecretServiceKeyring>());
    // The password must be taken from the keyring before the login window is asked to fill it in.
    manager.takeKeptPassword();
    loginWindow_->fillKeptPassword();
    // Both guards let a second call do nothing, so there is only one notifier, one icon and one
    // timer.
    if (!notifier_)
        notifier_ = std::make_unique<DesktopNotifier>();
    if (!statusIcon_) {
        statusIcon_ = std::make_unique<StatusIcon>(*this);
        // Parented to the delegate, so Qt deletes the timer with it.
        transferWatch_ = new QTimer(this);
        transferWatch_->setInterval(1000);
        connect(transferWatch_, &QTimer::timeout, this, &AppDelegate::followTransfers);
        transferWatch_->start();
    }
}

void AppDelegate::followTransfers()
{
    // No file window yet means no transfer yet.
    if (!fileWindow_)
        return;
    ProgressSheet* sheet = fileWindow_->progressSheet();
    // The sheet may not exist yet. With no status icon, there is nothing to update.
    if (!statusIcon_ || !sheet)
        return;
    // Every running transfer: the sheet's and those the user let go on in
    // the status bar, the fraction over all their commands together.
    auto commands = sheet->commands()->snapshot();
    // Transfers moved to the status bar keep their own command lists, which are appended here. For
    // example, two commands on the sheet plus one background line of three gives a count of 5.
    for (BackgroundTransfer* line : sheet->backgroundTransfers()) {
        const auto more = line->commands()->snapshot();
        commands.insert(commands.end(), more.begin(), more.end());
    }
    // The fraction is computed only over a non-empty list; with no commands the icon gets a count
    // of 0 and a fraction of 0.
    statusIcon_->showTransfers(static_cast<int>(commands.size()), commands.empty() ? 0 : RemainingTime::fraction(commands));
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Only drops the entries from the list; no window is deleted here.
    windowControllers_.clear();
    auto& manager = AppDataManager::shardAppDataManager();
    StorageServiceLogic::installWatchedFileUploader();
    manager.initFileStream();
    // fileWindow() makes the file window if none exists, so the logout always has a window to run
    // on.
    manager.setLogoutHandler([this] {
        loginWindow_->showSignOutReason(QString::fromStdString(Localization::text("message_signed_out_automatically")));
        if (notifier_)
            notifier_->signedOutAutomatically();
        fileWindow()->doLogout();
    });
}

QWidget* AppDelegate::printWindow()
{
    // A QPointer: if the window was destroyed, it reads as null again and a fresh one is made.
    if (!printWindow_) {
        printWindow_ = new NetPrintListWindowController;
        // Created hidden; showPrintWindow brings it forward centred.
        printWindow_->hide();
    }
    return printWindow_;
}

DeviceIDWindowController* AppDelegate::deviceWindow()
{
    if (!deviceWindow_) {
        deviceWindow_ = new DeviceIDWindowController(*this);
        // Created hidden, like the print window, until showDeviceIDWindow brings it forward.
        deviceWindow_->hide();
    }
    return deviceWindow_;
}

FileWindowController* AppDelegate::fileWindow()
{
    if (!fileWindow_)
        makeFileWindow();
    return fileWindow_;
}

QWidget* AppDelegate::fileWindowWidget()
{
    return fileWindow();
}

void AppDelegate::showFileWindowSignedIn()
{
    FileWindowController* window = fileWindow();
    // The listing is reloaded before the window is shown, so it never appears with the previous
    // session's contents.
    window->reloadFromFirstColumn();
    window->showPlaced();
    // Asked once the file window is up, not inside the sign-in's completion.
    QPointer<FileWindowController> shown(window);
    MainQueue::shared().async([this, shown] {
        if (shown && shown->isVisible())
            offerKeptEdits();
    });
}

void AppDelegate::signOut()
{
    fileWindow()->doLogout();
}

void AppDelegate::makeFileWindow()
{
    fileWindow_ = new FileWindowController(*this);
    fileWindow_->hide();
    // The notifier gets the file window so it can tell whether the user is looking at it when a
    // transfer ends.
    connect(fileWindow_->progressSheet(), &ProgressSheet::transferEnded, this, [this](const TransferEnd& how) {
        if (notifier_)
            notifier_->transferEnded(how, fileWindow_);
    });
    adjustMenuTitles(fileWindow_);
}

void AppDelegate::adjustMenuTitles(QWidget* window)
{
    // Only a QMainWindow has a menu bar; any other widget is left unchanged.
    auto* main = qobject_cast<QMainWindow*>(window);
    if (!main)
        return;
    const QString name = QApplication::applicationDisplayName();
    // A std::function lets the lambda call itself for nested submenus. It captures `name` and
    // itself by reference, which is enough because it runs only within this call.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        menu->setTitle(menu->title().replace("Tarnwick", name));
        for (QAction* action : menu->actions()) {
            action->setText(action->text().replace("Tarnwick", name));
            // An action whose "tag" property converts to 10001 is made visible. A missing property
            // converts to 0 and is left alone.
            if (action->property("tag").toInt() == 10001)
                action->setVisible(true);
            if (action->menu())
                walk(action->menu());
        }
    };
    // Menu-bar entries are renamed here; their menus are then walked, to any depth.
    for (QAction* action : main->menuBar()->actions()) {
        action->setText(action->text().replace("Tarnwick", name));
        if (action->menu())
            walk(action->menu());
    }
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // With windows already visible, returns false and does nothing. Otherwise it shows the file
    // window, making it first if needed.
    if (hasVisibleWindows)
        return false;
    fileWindow()->showPlaced();
    return true;
}

namespace {

// Where the user left it: no centring.
void bringForward(QWidget* window)
{
    // Unlike ControlledWindow::bringForwardCentred, the window keeps its place.
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

void AppDelegate::anotherStart(const QStringList& files)
{
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(file.toStdString());
    // Closed while transfers ran, the signed-in window lives on in the icon.
    if (fileWindow_ && statusIcon_ && statusIcon_->holdsWindow())
        statusIcon_->showWindow();
    if (fileWindow_ && fileWindow_->isVisible()) {
        bringForward(fileWindow_);
        if (!paths.empty())
            fileWindow_->uploadIntoShownFolder(paths);
        return;
    }
    // Without a visible file window, the first visible top-level window comes forward. The files
    // given cannot be uploaded, so the user is told to sign in.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isWindow()) {
            bringForward(window);
            break;
        }
    if (!paths.empty())
        AlertView::alertWithTitle("message_sign_in_to_upload").show();
}

void AppDelegate::showHelp()
{
    Workspace::shared().openURL(AppDataManager::shardAppDataManager().authenticationAddress(BuildSettings::helpAddress()));
}

QWidget* AppDelegate::showAbout()
{
    // If the file window was never made, the parent is null and the box becomes a window of its
    // own.
    auto* box = new AboutBox(fileWindow_);
    box->show();
    return box;
}

void AppDelegate::applicationWillTerminate()
{
    // The placement is stored only while the window is shown; a hidden window keeps its earlier
    // one.
    if (fileWindow_ && fileWindow_->isVisible())
        fileWindow_->keepPlacement();
    AppDataManager::shardAppDataManager().clearCache();
}

void AppDelegate::terminate()
{
    // terminating_ is checked again inside because proceed may run later, after a send completes,
    // when another call may already have ended the application.
    if (terminating_)
        return;
    settleUnsentEdits([this] {
        if (terminating_)
            return;
        terminating_ = true;
        applicationWillTerminate();
        QApplication::quit();
    });
}

namespace {

// The files' names, one a line.
std::string namesOf(const std::vector<std::string>& serverPaths)
{
    // Each name is preceded by a newline: "a/x.txt" and "b/y.txt" give "\nx.txt\ny.txt"; an empty
    // list gives an empty string.
    std::string names;
    for (const auto& path : serverPaths)
        names += "\n" + std::filesystem::path(path).filename().string();
    return names;
}

}  // namespace

void AppDelegate::settleUnsentEdits(const std::function<void()>& proceed)
{
    auto& manager = AppDataManager::shardAppDataManager();
    std::vector<std::string> paths;
    // An entry without "serverPath" adds an empty name but still counts, so the question is still
    // asked.
    for (const auto& entry : manager.unsentEdits())
        paths.push_back(entry.stringOr("serverPath", ""));
    if (paths.empty()) {
        proceed();
        return;
    }
    // The answer is compared with these values in this order, so the question's answers must
    // follow the same order.
    enum { sendNow, keepForLater, discard, cancel };
    switch (QuestionPresenter::askOnMainQueue(Questions::unsentEdits(namesOf(paths)))) {
    case sendNow:
        // Whatever could not be sent is asked about again.
        manager.sendUnsentEdits([this, proceed] { settleUnsentEdits(proceed); });
        return;
    case keepForLater:
        // If the edits cannot be kept, the alert shows and proceed is not called, so the quit or
        // sign-out stops.
        if (!manager.keepUnsentEdits()) {
            AlertView::alertWithTitle("message_unsent_edits_not_kept").show();
            return;
        }
        proceed();
        return;
    case discard:
        manager.discardUnsentEdits();
        proceed();
        return;
    // Cancel, or any other answer, returns without calling proceed.
    default: return;
    }
}

void AppDelegate::offerKeptEdits()
{
    const auto kept = KeptEdits::inTemporaryArea().list();
    if (kept.empty())
        return;
    std::vector<std::string> paths;
    for (const auto& edit : kept)
        paths.push_back(edit.serverPath);
    enum { sendNow, keepForLater, discard };
    switch (QuestionPresenter::askOnMainQueue(Questions::keptEdits(namesOf(paths)))) {
    // The completion ignores the count it is given; nothing follows the send.
    case sendNow: AppDataManager::shardAppDataManager().sendKeptEdits([](std::size_t) {}); return;
    // Only discard removes the kept edits. "Keep for later" falls to the default and leaves them
    // for the next sign-in.
    case discard:
        for (const auto& edit : kept)
            KeptEdits::remove(edit);
        return;
    default: return;
    }
}

QWidget* AppDelegate::showSettingWindow(bool deviceOnly)
{
    SettingWindowController* window = nullptr;
    // Destroyed entries read as null, and qobject_cast of null gives null, so they are skipped.
    for (auto& existing : windowControllers_)
        if (auto* setting = qobject_cast<SettingWindowController*>(existing.data()))
            window = setting;
    if (!window) {
        window = new SettingWindowController(*this);
        // Registered, so the destructor deletes it if it is still alive.
        windowControllers_.emplace_back(window);
    }
    window->setDeviceOnly(deviceOnly);
    ControlledWindow::bringForwardCentred(window);
    return window;
}

void AppDelegate::addWindowController(QWidget* window)
{
    windowControllers_.emplace_back(window);
}

void AppDelegate::removeWindowController(QWidget* window)
{
    // Also prunes entries whose window is already destroyed.
    std::erase_if(windowControllers_, [window](const QPointer<QWidget>& kept) { return !kept || kept.data() == window; });
}

void AppDelegate::showDeviceIDWindow()
{
    ControlledWindow::bringForwardCentred(deviceWindow());
}

void AppDelegate::showPrintWindow()
{
    ControlledWindow::bringForwardCentred(printWindow());
}

void AppDelegate::showLoginWindow()
{
    loginWindow_->showLoginWindow();
}

void AppDelegate::closeAllWindows()
{
    // Hidden, not closed: closing the login or the file window would end
    // the application. Windows made on demand are closed and go.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        // Only the settings window is closed; every other visible top-level window is hidden.
        if (qobject_cast<SettingWindowController*>(window))
            window->close();
        else
            window->hide();
    }
}

}  // namespace tarnwick
