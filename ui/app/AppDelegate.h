#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

class DesktopNotifier;
class StatusIcon;
class DeviceIDWindowController;
class FileWindowController;
class LoginWindowController;
class QtMainQueue;

// The application object: makes the long-lived windows at launch, starts
// the watcher of edited downloads, answers reopen and help, and clears the
// temporary area at exit.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // Makes the login window (shown centred) and then everything of
    // applicationDidFinishLaunching.
    void start();
    // The desktop's services, made after the login window first shows so
    // they cost its first paint nothing: the keyring (and the kept password
    // from it), the desktop's notifications and the status icon.
    void startDesktopServices();
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The user started the client again: the window comes forward, and
    // the files given go up into the folder shown, as a drop of them would.
    void anotherStart(const QStringList& files);
    void showHelp();
    // The About box over the file window; shown, not waited for.
    QWidget* showAbout();
    void applicationWillTerminate();
    // Ends the application (closing the login or the file window), once
    // edits that have not reached the service are settled.
    void terminate();
    // Before the session ends (quit, sign-out): with edits that have not
    // reached the service, asks whether to send them now, keep them for the
    // next sign-in or discard them, and calls `proceed` once they are
    // settled; Cancel (and Escape) leaves everything as it was.
    void settleUnsentEdits(const std::function<void()>& proceed);
    bool isTerminating() const { return terminating_; }
    // After a sign-in: offers to send the edits kept from an earlier session.
    void offerKeptEdits();

    // Made the first time it is needed (a sign-in starting, a reopen), so
    // the login window does not wait for it.
    FileWindowController* fileWindow();
    // The same window as a plain widget, for the dialogs, which watch it
    // (drawn, hidden) without knowing the file window's class.
    QWidget* fileWindowWidget();
    // After a sign-in: the file window lists the root afresh and shows where
    // the user left it; once it is up, the edits kept from an earlier
    // session are offered.
    void showFileWindowSignedIn();
    // Signs out as the file window's Sign Out does, unsent edits settled
    // first; the login window follows.
    void signOut();
    StatusIcon* statusIcon() const { return statusIcon_.get(); }
    DesktopNotifier* notifier() const { return notifier_.get(); }
    // Passes the file window's transfers on to the status icon.
    void followTransfers();
    // Made the first time they are asked for: most sessions never open
    // them, and the login window does not wait for them.
    QWidget* printWindow();
    DeviceIDWindowController* deviceWindow();
    LoginWindowController* loginWindow() const { return loginWindow_.get(); }
    const std::vector<QPointer<QWidget>>& windowControllers() const { return windowControllers_; }

    // The settings window: the one open already, or a new one registered in
    // the window-controller list; brought forward centred.
    QWidget* showSettingWindow(bool deviceOnly);
    void addWindowController(QWidget* window);
    void removeWindowController(QWidget* window);
    void showDeviceIDWindow();
    void setPrintWindow(QWidget* window) { printWindow_ = window; }
    void showPrintWindow();
    void showLoginWindow();
    // Hides every window of the application (the logout sequence).
    void closeAllWindows();

    // The operator's servers; this build carries none.
    static std::string defaultStorageServerHost() { return std::string(); }
    static std::string defaultLoginServerHost() { return std::string(); }

    // Replaces "Tarnwick" in every menu title by the display name and shows
    // the item tagged 10001.
    static void adjustMenuTitles(QWidget* window);

private:
    void makeFileWindow();

    std::unique_ptr<QtMainQueue> mainQueue_;
    std::unique_ptr<LoginWindowController> loginWindow_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<StatusIcon> statusIcon_;
    // Follows the file window's transfers for the status icon.
    QTimer* transferWatch_ = nullptr;
    FileWindowController* fileWindow_ = nullptr;
    QPointer<QWidget> printWindow_;
    DeviceIDWindowController* deviceWindow_ = nullptr;
    std::vector<QPointer<QWidget>> windowControllers_;
    bool terminating_ = false;
};

}  // namespace tarnwick
