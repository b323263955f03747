#include "ui/dialogs/LoginWindowController.h"

#include "app/AppDataManager.h"
#include "local/cc_crypto.h"
#include "platform/AlertView.h"
#include "platform/LimitedQueue.h"
#include "platform/Localization.h"
#include "storage/StorageServiceLogic.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/EscapeKey.h"
#include "ui/toolkit/LinkButton.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/toolkit/UiText.h"
#include "ui/toolkit/Workspace.h"
#include "ui/dialogs/NetworkFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

ConfigInfo& config()
{
    return *AppDataManager::shardAppDataManager().configDefine();
}

}  // namespace

LoginWindowController::LoginWindowController(AppDelegate& application) : application_(application)
{
    // Signing in encrypts the password for the configuration; the cipher's
    // first use is made on a worker while the user types, not in doLogin.
    LimitedQueue::global().async([] { cc_crypto::warmUp(); });
    buildLoginWindow();
    buildLoadingWindow();
    keepPasswordTimer_ = new QTimer(this);
    keepPasswordTimer_->setSingleShot(true);
    keepPasswordTimer_->setInterval(100);
    connect(keepPasswordTimer_, &QTimer::timeout, this, &LoginWindowController::keepPasswordNow);
    // A quit before the moment has passed keeps the password all the same.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (keepPasswordTimer_->isActive())
            keepPasswordNow();
    });
}

LoginWindowController::~LoginWindowController()
{
    delete loginWindow_;
    delete netSettingWindow_;
    delete loadingWindow_;
}

void LoginWindowController::buildLoginWindow()
{
    loginWindow_ = new ControlledWindow;
    loginWindow_->setObjectName("LoginWindow");
    loginWindow_->setWindowTitle(uiText("title_login"));
    loginWindow_->setAccessibleName(uiText("title_login"));
    ReturnKey::pressesFocusedButton(loginWindow_);
    loginWindow_->setWindowIcon(FileIcons::applicationIcon());
    auto* layout = new QVBoxLayout(loginWindow_);
    auto* logo = new QLabel(loginWindow_);
    logo->setPixmap(FileIcons::applicationIcon().pixmap(48, 48));
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName("Tarnwick");
    layout->addWidget(logo);
    signOutReason_ = new QLabel(loginWindow_);
    signOutReason_->setObjectName("_signOutReason");
    signOutReason_->setWordWrap(true);
    signOutReason_->setTextFormat(Qt::PlainText);
    signOutReason_->hide();
    layout->addWidget(signOutReason_);
    auto* form = new QFormLayout;
    auto field = [&](const char* name, const std::string& key) {
        auto* edit = new QLineEdit(loginWindow_);
        edit->setObjectName(name);
        edit->setAccessibleName(uiText(key));
        edit->setMinimumWidth(240);
        form->addRow(uiText(key), edit);
        // Return in the three fields signs in.
        connect(edit, &QLineEdit::returnPressed, this, [this] { doLogin(); });
        return edit;
    };
    companyCode_ = field("_companyCode", "word_company_code");
    userName_ = field("_userName", "word_user_name");
    password_ = field("_password", "word_password");
    password_->setEchoMode(QLineEdit::Password);
    layout->addLayout(form);
    keepLogin_ = new QCheckBox(uiText("word_keep_login"), loginWindow_);
    keepLogin_->setObjectName("_keepLogin");
    keepLogin_->setAccessibleName(uiText("word_keep_login"));
    connect(keepLogin_, &QCheckBox::clicked, this, [this](bool on) { changeAutoLogin(on); });
    layout->addWidget(keepLogin_);
    loginButton_ = makeButton(loginWindow_, "_login", "word_login");
    loginButton_->setDefault(true);
    connect(loginButton_, &QPushButton::clicked, this, [this] { doLogin(); });
    layout->addWidget(loginButton_);
    auto* links = new QHBoxLayout;
    auto* setting = new LinkButton(loginWindow_, "_setting", uiText("word_network_setting"));
    auto* reset = new LinkButton(loginWindow_, "_passwordReset", uiText("word_password_reset"));
    connect(setting, &QPushButton::clicked, this, [this] { doSetting(); });
    connect(reset, &QPushButton::clicked, this, [this] { clickButtonPasswordReset(); });
    links->addWidget(setting);
    links->addStretch();
    links->addWidget(reset);
    layout->addLayout(links);

    loginWindow_->didBecomeMain = [this] { loginWindowDidBecomeMain(); };
    // A visit to the network settings is not a close: what the user typed
    // stays in the fields for the way back.
    loginWindow_->willClose = [this] {
        if (!switching_)
            loginVisible_ = false;
    };
    // Closing the login window by hand ends the application.
    loginWindow_->shouldClose = [this] {
        application_.terminate();
        return true;
    };
}

ControlledWindow* LoginWindowController::netSettingWindow()
{
    if (!netSettingWindow_)
        buildNetSettingWindow();
    return netSettingWindow_;
}

NetworkFields* LoginWindowController::networkFields()
{
    netSettingWindow();
    return network_;
}

void LoginWindowController::buildNetSettingWindow()
{
    netSettingWindow_ = new ControlledWindow;
    netSettingWindow_->setObjectName("NetSettingWindow");
    netSettingWindow_->setWindowTitle(uiText("title_network_setting"));
    netSettingWindow_->setAccessibleName(uiText("title_network_setting"));
    ReturnKey::pressesFocusedButton(netSettingWindow_);
    netSettingWindow_->setMinimumWidth(400);
    auto* layout = new QVBoxLayout(netSettingWindow_);
    network_ = new NetworkFields(netSettingWindow_);
    layout->addWidget(network_);
    // Return in any field of this window commits.
    for (auto* edit : network_->lineEdits())
        connect(edit, &QLineEdit::returnPressed, this, [this] { netSettingCommit(); });
    auto* buttons = new QDialogButtonBox(netSettingWindow_);
    commitButton_ = makeButton(netSettingWindow_, "_commit", "alert_ok");
    auto* cancel = makeButton(netSettingWindow_, "_cancel", "alert_cancel");
    buttons->addButton(commitButton_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(commitButton_, &QPushButton::clicked, this, [this] { netSettingCommit(); });
    connect(cancel, &QPushButton::clicked, this, [this] { netSettingCancel(); });
    EscapeKey::presses(netSettingWindow_, cancel);
    layout->addWidget(buttons);
    connect(network_->useProxy(), qOverload<int>(&QComboBox::activated), this, [this](int row) { changeProxySetting(row); });

    netSettingWindow_->didBecomeMain = [this] { netSettingWindowDidBecomeMain(); };
    netSettingWindow_->willClose = [this] {
        netSettingVisible_ = false;
        // Closing the settings window brings the login window back.
        if (!switching_) {
            ControlledWindow::bringForwardCentred(loginWindow_);
            focusWhereTypingGoes();
        }
    };
}

void LoginWindowController::buildLoadingWindow()
{
    loadingWindow_ = new ControlledWindow;
    loadingWindow_->setObjectName("LoadingWindow");
    loadingWindow_->setWindowTitle(uiText("title_login"));
    loadingWindow_->setAccessibleName(uiText("word_loading"));
    auto* layout = new QVBoxLayout(loadingWindow_);
    auto* label = new QLabel(uiText("word_loading"), loadingWindow_);
    label->setAccessibleName(uiText("word_loading"));
    auto* bar = new QProgressBar(loadingWindow_);
    bar->setRange(0, 0);
    bar->setAccessibleName(uiText("word_loading"));
    bar->setMinimumWidth(260);
    layout->addWidget(label);
    layout->addWidget(bar);
    loadingWindow_->shouldClose = [] { return false; };
}

void LoginWindowController::showLoginWindow()
{
    ControlledWindow::bringForwardCentred(loginWindow_);
}

void LoginWindowController::loginWindowDidBecomeMain()
{
    if (loginVisible_)
        return;
    const ConfigInfo& stored = config();
    const bool keep = stored.saveLoginInfo() != 0;
    companyCode_->setText(keep ? qs(stored.companyCode()) : QString());
    userName_->setText(keep ? qs(stored.userName()) : QString());
    password_->setText(keep && stored.savePasswordServer() ? qs(stored.userPass()) : QString());
    keepLogin_->setChecked(keep);
    focusWhereTypingGoes();
    loginVisible_ = true;
}

void LoginWindowController::focusWhereTypingGoes()
{
    // Typing starts where something is still missing; with every field
    // filled, the password field, where Return signs in.
    for (QLineEdit* field : {companyCode_, userName_, password_})
        if (field->text().isEmpty()) {
            field->setFocus();
            return;
        }
    password_->setFocus();
}

void LoginWindowController::doSetting()
{
    switching_ = true;
    ControlledWindow::bringForwardCentred(netSettingWindow());
    loginWindow_->hide();
    switching_ = false;
}

void LoginWindowController::netSettingWindowDidBecomeMain()
{
    ConfigInfo& stored = config();
    if (stored.serverIP().empty()) {
        stored.setServerIP(AppDelegate::defaultStorageServerHost());
        stored.setServerPort(443);
        stored.setLoginServerIP(AppDelegate::defaultLoginServerHost());
        stored.setLoginServerPort(443);
        stored.save();
    }
    network_->fill(stored);
    netSettingVisible_ = true;
}

void LoginWindowController::changeProxySetting(int row)
{
    network_->changeProxySetting(row);
}

void LoginWindowController::changeAutoLogin(bool on)
{
    config().setSaveLoginInfo(on ? 1 : 0);
    config().save();
}

void LoginWindowController::netSettingCommit()
{
    if (!network_->acceptable())
        return;
    ConfigInfo& stored = config();
    network_->store(stored);
    stored.save();
    AppDataManager::shardAppDataManager().initCloudService();
    backFromNetSettings();
}

void LoginWindowController::netSettingCancel()
{
    backFromNetSettings();
}

void LoginWindowController::backFromNetSettings()
{
    switching_ = true;
    ControlledWindow::bringForwardCentred(loginWindow_);
    if (netSettingWindow_)
        netSettingWindow_->hide();
    switching_ = false;
    // The button that opened the settings kept the focus, where Return does
    // nothing and the flat link shows no focus.
    focusWhereTypingGoes();
}

void LoginWindowController::clickButtonPasswordReset()
{
    const ConfigInfo& stored = config();
    if (stored.loginServerIP().empty() || stored.loginServerPort() <= 0) {
        AlertView::alertWithTitle("title_authserver_address_setting_error", "message_authserver_address_setting_error").show();
        return;
    }
    Workspace::shared().openURL(AppDataManager::shardAppDataManager().authenticationAddress("/password_reset.php"));
}

void LoginWindowController::doLoading()
{
    switching_ = true;
    loginWindow_->hide();
    if (netSettingWindow_)
        netSettingWindow_->hide();
    switching_ = false;
    loginVisible_ = false;
    netSettingVisible_ = false;
    ControlledWindow::bringForwardCentred(loadingWindow_);
}

void LoginWindowController::fillKeptPassword()
{
    const ConfigInfo& stored = config();
    if (!password_->text().isEmpty() || stored.saveLoginInfo() == 0 || stored.savePasswordServer() == 0)
        return;
    password_->setText(qs(stored.userPass()));
}

void LoginWindowController::showSignOutReason(const QString& text)
{
    signOutReason_->setText(text);
    signOutReason_->setAccessibleName(text);
    signOutReason_->setVisible(!text.isEmpty());
}

void LoginWindowController::doLogin()
{
    showSignOutReason({});
    // Read before the window goes, so nothing typed is lost.
    const std::string company = companyCode_->text().toStdString();
    const std::string user = userName_->text().toStdString();
    const std::string password = password_->text().toStdString();
    doLoading();
    ConfigInfo& stored = config();
    stored.setCompanyCode(company);
    stored.setUserName(user);
    stored.setUserPass(password);
    // At a first start the identifier the sign-in sends goes into the write
    // below with what was typed, instead of a write of its own on the
    // sign-in's worker that the request would wait for.
    auto& manager = AppDataManager::shardAppDataManager();
    manager.assignDeviceIDIfNone();
    // My Folder is asked for on the sign-in's worker as soon as the service
    // accepts it, while this thread may still be building the file window.
    manager.setRootNodeType(1);
    signInAccepted_ = false;
    firstListingIn_ = false;
    StorageServiceLogic::commonLogin(
        false, [this](int code) { loginFinished(code); },
        [this, root = manager.rootNode()] { StorageServiceLogic::getFolderInfo(root, true, nullptr, [this](int) { firstListed(); }); });
    // Written to disk on a worker while the sign-in is on the network: the
    // window goes on to the loading window and the file window meanwhile
    // instead of waiting for the disk.
    LimitedQueue::global().async([] { config().save(); });
    // The file window is made while the sign-in is on the network, after the
    // loading window has been drawn, rather than at launch or after it.
    QTimer::singleShot(0, this, [this] { application_.fileWindow(); });
}

void LoginWindowController::loginFinished(int code)
{
    switch (code) {
    case 1:
        signInAccepted_ = true;
        if (firstListingIn_)
            showSignedIn();
        return;
    case 16:
        // The user name or the password is wrong: the password is typed again.
        doLoadingFaild();
        password_->clear();
        password_->setFocus();
        StorageServiceLogic::showLoginAlert(code);
        return;
    case 26: {
        // At sign-in the service refuses a request as bad only for a
        // company code it does not know: name it and put the cursor there.
        doLoadingFaild();
        const std::string company = companyCode_->text().toStdString();
        companyCode_->setFocus();
        companyCode_->selectAll();
        AlertView::alertWithTitle("title_login_failed", Localization::format("custom_unknown_company", {company})).show();
        return;
    }
    case 30:
        // The service does not admit this device: the device settings say so.
        application_.showSettingWindow(true);
        return;
    default:
        doLoadingFaild();
        StorageServiceLogic::showLoginAlert(code);
        return;
    }
}

void LoginWindowController::firstListed()
{
    firstListingIn_ = true;
    if (signInAccepted_)
        showSignedIn();
}

void LoginWindowController::showSignedIn()
{
    moveToFileWindow();
    keepPasswordOnceDrawn();
}

// The keyring's first answer can take long: its library is loaded and its
// service looked for on the bus, or it sits at its unlock prompt until the
// user answers. My Folder is drawn first, and the loop gets a moment to hand
// the drawn window on before the keyring holds it up.
void LoginWindowController::keepPasswordOnceDrawn()
{
    keepingPassword_ = true;
    application_.fileWindowWidget()->installEventFilter(this);
}

void LoginWindowController::keepPasswordNow()
{
    keepPasswordTimer_->stop();
    application_.fileWindowWidget()->removeEventFilter(this);
    if (!keepingPassword_)
        return;
    AppDataManager::shardAppDataManager().keepPassword();
    keepingPassword_ = false;
}

bool LoginWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (keepingPassword_ && watched == application_.fileWindowWidget()) {
        if (event->type() == QEvent::Paint && !keepPasswordTimer_->isActive()) {
            keepPasswordTimer_->start();
        } else if (event->type() == QEvent::Hide) {
            // A window hidden before the moment passed (a quick sign-out)
            // keeps the password all the same, before the sign-out forgets it.
            keepPasswordTimer_->stop();
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(this, &LoginWindowController::keepPasswordNow, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void LoginWindowController::doLoadingFaild()
{
    switching_ = true;
    if (netSettingWindow_)
        netSettingWindow_->hide();
    loadingWindow_->hide();
    switching_ = false;
    netSettingVisible_ = false;
    // The fields still hold what was typed; filling them from the
    // configuration would empty them unless the user keeps the sign-in.
    loginVisible_ = true;
    ControlledWindow::bringForwardCentred(loginWindow_);
}

void LoginWindowController::moveToFileWindow()
{
    switching_ = true;
    loginWindow_->hide();
    if (netSettingWindow_)
        netSettingWindow_->hide();
    loadingWindow_->hide();
    switching_ = false;
    loginVisible_ = false;
    netSettingVisible_ = false;
    application_.showFileWindowSignedIn();
}

}  // namespace tarnwick
