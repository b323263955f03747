/*
 * Builds the settings window with network, device-identifier, password and other tabs, and acts on
 * each. All tabs are made in the constructor. windowDidBecomeMain fills them from the shared
 * ConfigInfo on the first activation only, removes the tabs that the configuration or device-only
 * mode rule out, and resizes the window about its centre. Network and device-identifier changes
 * are saved and followed by a sign-out through AppDelegate, while auto-lock, autostart and
 * password changes apply without one. willClose unregisters the window and, in device-only mode,
 * ends a visible loading window.
 */
#include "ui/dialogs/SettingWindowController.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "local/DeviceIdentifier.h"
#include "platform/AlertView.h"
#include "platform/QuestionPresenter.h"
#include "storage/StorageServiceLogic.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/Pasteboard.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/UiText.h"
#include "ui/desktop/Autostart.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/NetworkFields.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

ConfigInfo& config()
{
    // Returned by reference, so the setters below change the shared configuration in place and
    // save() persists it.
    return *AppDataManager::shardAppDataManager().configDefine();
}

}  // namespace

SettingWindowController::SettingWindowController(AppDelegate& application) : application_(application)
{
    setObjectName("SettingWindowController");
    setWindowTitle(uiText("title_settings"));
    ReturnKey::pressesFocusedButton(this);
    setAccessibleName(uiText("title_settings"));
    // Deleted on close, which is why changePassword's callback holds a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tabs");
    tabs_->setAccessibleName(uiText("title_settings"));
    // Each builder sets the member widgets that windowDidBecomeMain later fills and shows or
    // hides.
    network_tab_ = buildNetworkTab();
    deviceID_ = buildDeviceTab();
    changePassword_ = buildPasswordTab();
    other_ = buildOtherTab();
    tabs_->addTab(network_tab_, uiText("word_tab_network"));
    tabs_->addTab(deviceID_, uiText("word_tab_device_id"));
    tabs_->addTab(changePassword_, uiText("word_tab_change_password"));
    tabs_->addTab(other_, uiText("word_tab_other"));
    layout->addWidget(tabs_);
    setMinimumWidth(460);

    didBecomeMain = [this] { windowDidBecomeMain(); };
    willClose = [this] {
        application_.removeWindowController(this);
        // Opened instead of the file window after a refused device: without
        // this the loading window would stay with nothing left to do.
        LoginWindowController* login = application_.loginWindow();
        if (deviceOnly_ && login && login->loadingWindow()->isVisible())
            login->doLoadingFaild();
    };
}

QWidget* SettingWindowController::buildNetworkTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName("_network");
    tab->setAccessibleName(uiText("word_tab_network"));
    auto* layout = new QVBoxLayout(tab);
    network_ = new NetworkFields(tab);
    layout->addWidget(network_);
    auto* commit = makeButton(tab, "netSettingCommit", "word_apply");
    connect(commit, &QPushButton::clicked, this, [this] { netSettingCommit(); });
    for (auto* edit : network_->lineEdits())
        connect(edit, &QLineEdit::returnPressed, this, [this] { netSettingCommit(); });
    layout->addWidget(commit, 0, Qt::AlignRight);
    layout->addStretch(1);
    return tab;
}

QWidget* SettingWindowController::buildDeviceTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName("_deviceID");
    tab->setAccessibleName(uiText("word_tab_device_id"));
    auto* layout = new QVBoxLayout(tab);
    // Shown when the sign-in was refused for this device, which is the only
    // way the window opens with nothing but this tab.
    deviceReason_ = new QLabel(uiText("message_device_not_authorized"), tab);
    deviceReason_->setObjectName("_deviceReason");
    deviceReason_->setWordWrap(true);
    deviceReason_->setAccessibleName(deviceReason_->text());
    // Hidden until windowDidBecomeMain shows it in device-only mode.
    deviceReason_->hide();
    layout->addWidget(deviceReason_);
    auto* form = new QFormLayout;
    deviceId_ = new QLineEdit(tab);
    deviceId_->setObjectName("_deviceId");
    deviceId_->setAccessibleName(uiText("word_device_id"));
    deviceId_->setMinimumWidth(320);
    form->addRow(uiText("word_device_id"), deviceId_);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* create = makeButton(tab, "createDeviceID", "word_create_device_id");
    auto* save = makeButton(tab, "doSave", "word_save");
    connect(create, &QPushButton::clicked, this, [this] { createDeviceID(); });
    connect(save, &QPushButton::clicked, this, [this] { doSave(); });
    buttons->addStretch(1);
    buttons->addWidget(create);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    layout->addStretch(1);
    return tab;
}

QWidget* SettingWindowController::buildPasswordTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName("_changePassword");
    tab->setAccessibleName(uiText("word_tab_change_password"));
    auto* layout = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    // Captures form and tab by reference; it is only called inside this function, while both are
    // alive.
    auto field = [&](const char* name, const std::string& key) {
        auto* edit = new QLineEdit(tab);
        edit->setObjectName(name);
        edit->setEchoMode(QLineEdit::Password);
        edit->setAccessibleName(uiText(key));
        form->addRow(uiText(key), edit);
        return edit;
    };
    oldPassword_ = field("_oldPassword", "word_current_password");
    newPassword_ = field("_newPassword", "word_new_password");
    newConfPassword_ = field("_newConfPassword", "word_confirm_password");
    layout->addLayout(form);
    doChangePassword_ = makeButton(tab, "_doChangePassword", "word_change_password");
    connect(doChangePassword_, &QPushButton::clicked, this, [this] { changePassword(); });
    layout->addWidget(doChangePassword_, 0, Qt::AlignRight);
    layout->addStretch(1);
    return tab;
}

QWidget* SettingWindowController::buildOtherTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName("_other");
    tab->setAccessibleName(uiText("word_tab_other"));
    auto* layout = new QVBoxLayout(tab);
    autoLock_ = new QCheckBox(uiText("word_auto_lock"), tab);
    autoLock_->setObjectName("_autoLock");
    autoLock_->setAccessibleName(uiText("word_auto_lock"));
    // clicked rather than toggled, so only the user's click saves; setChecked in
    // windowDidBecomeMain does not.
    connect(autoLock_, &QCheckBox::clicked, this, [this](bool on) { changeAutoLock(on); });
    autoLogout_ = new QCheckBox(uiText("word_auto_logout"), tab);
    autoLogout_->setObjectName("_autoLogout");
    autoLogout_->setAccessibleName(uiText("word_auto_logout"));
    // The server's policy decides it; shown for the user to know.
    autoLogout_->setEnabled(false);
    layout->addWidget(autoLock_);
    layout->addWidget(autoLogout_);
    autostart_ = new QCheckBox(uiText("word_autostart"), tab);
    autostart_->setObjectName("_autostart");
    autostart_->setAccessibleName(uiText("word_autostart"));
    // Likewise clicked, so the setChecked that restores the box after a failure does not call
    // changeAutostart again.
    connect(autostart_, &QCheckBox::clicked, this, [this](bool on) { changeAutostart(on); });
    layout->addWidget(autostart_);
    keyringNotice_ = new QLabel(uiText("message_keyring_unavailable"), tab);
    keyringNotice_->setObjectName("_keyringNotice");
    keyringNotice_->setWordWrap(true);
    keyringNotice_->setAccessibleName(keyringNotice_->text());
    keyringNotice_->hide();
    layout->addWidget(keyringNotice_);
    layout->addStretch(1);
    return tab;
}

void SettingWindowController::windowDidBecomeMain()
{
    // Only the first activation fills the fields and removes tabs; later activations keep what the
    // user has typed.
    if (visible_)
        return;
    const ConfigInfo& stored = config();
    network_->fill(stored);
    // A device refused at sign-in is mended here even where devices are
    // said to register themselves; without the tab the window is empty.
    if (stored.autoDeviceRegist() && !deviceOnly_)
        tabs_->removeTab(tabs_->indexOf(deviceID_));
    // The password tab goes whenever the configuration disallows changes, in device-only mode or
    // not.
    if (!stored.enabledChangePassword())
        tabs_->removeTab(tabs_->indexOf(changePassword_));
    deviceId_->setText(qs(stored.deviceID()));
    oldPassword_->clear();
    newPassword_->clear();
    newConfPassword_->clear();
    autoLock_->setChecked(stored.autoFileLockOn() != 0);
    autoLogout_->setChecked(stored.isAutoSignOut() != 0);
    autostart_->setChecked(Autostart::isOn());
    deviceReason_->setVisible(deviceOnly_);
    keyringNotice_->setVisible(AppDataManager::shardAppDataManager().keyringUnavailable());
    if (deviceOnly_) {
        for (QWidget* tab : {network_tab_, changePassword_, other_}) {
            const int at = tabs_->indexOf(tab);
            // A page already removed above gives -1 and is skipped.
            if (at >= 0)
                tabs_->removeTab(at);
        }
        // One page leaves nothing to choose: no tab and no frame around it.
        tabs_->setTabBarAutoHide(true);
        tabs_->setDocumentMode(true);
    }
    visible_ = true;
    // Sized when made, with every page: sized again for those kept, about
    // the same centre.
    const QPoint centre = frameGeometry().center();
    // Example: a window centred at (500, 400) is resized, then moved so its new frame is again
    // centred at (500, 400).
    adjustSize();
    QRect frame = frameGeometry();
    frame.moveCenter(centre);
    move(frame.topLeft());
}

void SettingWindowController::signOut()
{
    application_.signOut();
}

void SettingWindowController::netSettingCommit()
{
    // A bad certificate path stops the commit before the user is asked anything.
    if (!network_->acceptable())
        return;
    // Any answer other than 0 cancels and leaves the configuration untouched.
    if (QuestionPresenter::askOnMainQueue(Questions::signOutForSettings()) != 0)
        return;
    ConfigInfo& stored = config();
    // Stored and saved, then the cloud service is set up again with the new values before signing
    // out.
    network_->store(stored);
    stored.save();
    AppDataManager::shardAppDataManager().initCloudService();
    signOut();
}

void SettingWindowController::createDeviceID()
{
    // Only fills the field; nothing is stored until Save.
    deviceId_->setText(qs(makeDeviceIdentifier("dc09", config().baseUUID())));
}

void SettingWindowController::doSave()
{
    // The answer is not read: saving goes on whatever is chosen.
    QuestionPresenter::askOnMainQueue(Questions::deviceIdentifierCopied(deviceOnly_));
    const std::string identifier = deviceId_->text().toStdString();
    config().setDeviceID(identifier);
    config().save();
    // The identifier goes to the clipboard as well as to the configuration, before the sign-out.
    Pasteboard::general().setString(identifier);
    signOut();
}

void SettingWindowController::changeAutoLock(bool on)
{
    config().setAutoFileLockOn(on ? 1 : 0);
    config().save();
}

void SettingWindowController::changeAutostart(bool on)
{
    if (Autostart::setOn(on))
        return;
    // On failure the box is set back to the real autostart state rather than the clicked one.
    autostart_->setChecked(Autostart::isOn());
    AlertView::alertWithTitle("word_autostart", "message_autostart_not_changed").show();
}

void SettingWindowController::changePassword()
{
    const std::string current = oldPassword_->text().toStdString();
    const std::string fresh = newPassword_->text().toStdString();
    const std::string confirmation = newConfPassword_->text().toStdString();
    const char* refusal = nullptr;
    // The checks run in order and the first failing one picks the message; for example, a new
    // password " abc" that matches its confirmation is refused for its leading space.
    if (current.empty())
        refusal = "message_please_input_current_password";
    else if (fresh.empty())
        refusal = "message_please_input_new_password";
    else if (confirmation.empty())
        refusal = "message_please_input_new_password2";
    else if (current != config().userPass())
        refusal = "message_wrong_current_password";
    else if (fresh != confirmation)
        refusal = "message_wrong_new_password";
    else if (fresh.front() == ' ' || fresh.back() == ' ')
        refusal = "message_password_space_have";
    if (refusal) {
        AlertView::alertWithTitle("message_password_change", refusal).show();
        return;
    }
    // Both are set before the request is made, and they stay set if it fails.
    config().setOldPass(current);
    config().setTheNewPass(fresh);
    QPointer<SettingWindowController> self(this);
    // fresh is captured by value, so it outlives this method.
    StorageServiceLogic::commonChangePassword([self, fresh](int result) {
        // Only result 1 changes the stored password; on any other result the fields keep what was
        // typed and nothing is shown here.
        if (result != 1)
            return;
        // The configuration and keyring are updated even if the window has closed meanwhile; only
        // clearing the fields needs the window.
        config().setUserPass(fresh);
        config().save();
        // The keyring would otherwise offer the old password next time.
        AppDataManager::shardAppDataManager().keepPassword();
        if (!self)
            return;
        self->oldPassword_->clear();
        self->newPassword_->clear();
        self->newConfPassword_->clear();
    });
}

}  // namespace tarnwick
