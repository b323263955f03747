#pragma once

#include "ui/toolkit/ControlledWindow.h"

#include <QObject>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace tarnwick {

class AppDelegate;
class NetworkFields;

// The login window with its network-settings and loading windows: fills the
// fields from the configuration, signs in through the storage operations and
// acts on the result code.
class LoginWindowController : public QObject {
    Q_OBJECT
public:
    explicit LoginWindowController(AppDelegate& application);
    ~LoginWindowController() override;

    ControlledWindow* loginWindow() const { return loginWindow_; }
    // Built when first asked for: most starts never open it.
    ControlledWindow* netSettingWindow();
    ControlledWindow* loadingWindow() const { return loadingWindow_; }
    NetworkFields* networkFields();
    QLineEdit* companyCodeField() const { return companyCode_; }
    QLineEdit* userNameField() const { return userName_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* keepLoginBox() const { return keepLogin_; }

    void showLoginWindow();
    // A line above the fields saying why the user was signed out (the
    // automatic sign-out after a time without use); the next sign-in clears it.
    void showSignOutReason(const QString& text);
    // Puts the kept password into an empty password field once the keyring
    // has answered, after the window first showed.
    void fillKeptPassword();
    void doLogin();
    void doSetting();
    void clickButtonPasswordReset();
    void changeProxySetting(int row);
    void changeAutoLogin(bool on);
    void netSettingCommit();
    void netSettingCancel();
    void doLoading();
    void doLoadingFaild();
    void moveToFileWindow();
    // What the login window does with the sign-in's result code.
    void loginFinished(int code);
    // From a sign-in until the keyring has been asked to keep its password.
    bool isKeepingPassword() const { return keepingPassword_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLoginWindow();
    void buildNetSettingWindow();
    void buildLoadingWindow();
    void backFromNetSettings();
    void focusWhereTypingGoes();
    void loginWindowDidBecomeMain();
    void netSettingWindowDidBecomeMain();
    // The file window follows once the sign-in is accepted and its first
    // listing is in, whichever of the two reaches this thread last.
    void firstListed();
    void showSignedIn();
    void keepPasswordOnceDrawn();
    void keepPasswordNow();

    AppDelegate& application_;
    ControlledWindow* loginWindow_ = nullptr;
    ControlledWindow* netSettingWindow_ = nullptr;
    ControlledWindow* loadingWindow_ = nullptr;
    bool loginVisible_ = false;
    bool keepingPassword_ = false;
    // Of the sign-in under way.
    bool signInAccepted_ = false;
    bool firstListingIn_ = false;
    // Runs out a moment after the file window's first paint.
    QTimer* keepPasswordTimer_ = nullptr;
    bool netSettingVisible_ = false;
    // Set while the controller itself moves between its windows, so that a
    // window it hides does not count as the user closing it.
    bool switching_ = false;

    QLabel* signOutReason_ = nullptr;
    QLineEdit* companyCode_ = nullptr;
    QLineEdit* userName_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* keepLogin_ = nullptr;
    QPushButton* loginButton_ = nullptr;

    NetworkFields* network_ = nullptr;
    QPushButton* commitButton_ = nullptr;
};

}  // namespace tarnwick
