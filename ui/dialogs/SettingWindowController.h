#pragma once

#include "ui/toolkit/ControlledWindow.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tarnwick {

class AppDelegate;
class NetworkFields;

// The settings window: network, device identifier, password change and
// other settings. Changes to the connection or the device identity sign the
// user out. In device-only mode only the device-identifier tab is left.
class SettingWindowController : public ControlledWindow {
    Q_OBJECT
public:
    explicit SettingWindowController(AppDelegate& application);

    bool deviceOnly() const { return deviceOnly_; }
    void setDeviceOnly(bool deviceOnly) { deviceOnly_ = deviceOnly; }

    void netSettingCommit();
    void createDeviceID();
    void doSave();
    void changeAutoLock(bool on);
    // Starts the client with the desktop session, or stops doing so.
    void changeAutostart(bool on);
    void changePassword();

    QTabWidget* tabs() const { return tabs_; }
    NetworkFields* networkFields() const { return network_; }
    QLineEdit* deviceIdField() const { return deviceId_; }
    QLabel* deviceReasonLabel() const { return deviceReason_; }
    QLineEdit* oldPasswordField() const { return oldPassword_; }
    QLineEdit* newPasswordField() const { return newPassword_; }
    QLineEdit* newConfPasswordField() const { return newConfPassword_; }
    QCheckBox* autoLockBox() const { return autoLock_; }
    QCheckBox* autoLogoutBox() const { return autoLogout_; }

private:
    QWidget* buildNetworkTab();
    QWidget* buildDeviceTab();
    QWidget* buildPasswordTab();
    QWidget* buildOtherTab();
    void windowDidBecomeMain();
    void signOut();

    AppDelegate& application_;
    bool deviceOnly_ = false;
    bool visible_ = false;
    QTabWidget* tabs_ = nullptr;
    QWidget* network_tab_ = nullptr;
    QWidget* deviceID_ = nullptr;
    QWidget* changePassword_ = nullptr;
    QWidget* other_ = nullptr;
    NetworkFields* network_ = nullptr;
    QLineEdit* deviceId_ = nullptr;
    QLabel* deviceReason_ = nullptr;
    // Says that no keyring answered and the file keeps the password.
    QLabel* keyringNotice_ = nullptr;
    QCheckBox* autostart_ = nullptr;
    QLineEdit* oldPassword_ = nullptr;
    QLineEdit* newPassword_ = nullptr;
    QLineEdit* newConfPassword_ = nullptr;
    QPushButton* doChangePassword_ = nullptr;
    QCheckBox* autoLock_ = nullptr;
    QCheckBox* autoLogout_ = nullptr;
};

}  // namespace tarnwick
