/*
 * Builds the network-settings form and moves values between it and a ConfigInfo. fill copies the
 * configuration into the fields, the proxy combo enables or clears the manual proxy fields,
 * acceptable checks the certificate-authority path, and store writes the fields back. store does
 * no checking of its own; the settings window calls acceptable before it. Proxy rows are 0 for
 * none, 1 for manual and 2 for the system's proxy, and fill, changeProxySetting and store all rely
 * on that numbering.
 */
#include "ui/dialogs/NetworkFields.h"

#include "app/AppDataManager.h"
#include "local/ConfigInfo.h"
#include "platform/AlertView.h"
#include "ui/toolkit/BuildSettings.h"
#include "ui/toolkit/FileChooser.h"
#include "ui/toolkit/UiText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarnwick {

NetworkFields::NetworkFields(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    serverSetting_ = new QGroupBox(uiText("word_storage_server"), this);
    serverSetting_->setObjectName("_serverSetting");
    auto* serverForm = new QFormLayout(serverSetting_);
    // addField parents each line edit to the group box that owns the form, so each box holds its
    // own rows.
    serverAddress_ = addField(serverForm, "_serverAddress", "word_server_address");
    serverPort_ = addField(serverForm, "_serverPort", "word_server_port");
    layout->addWidget(serverSetting_);

    loginServerSetting_ = new QGroupBox(uiText("word_auth_server"), this);
    loginServerSetting_->setObjectName("_loginServerSetting");
    auto* loginForm = new QFormLayout(loginServerSetting_);
    loginServerAddress_ = addField(loginForm, "_loginServerAddress", "word_server_address");
    loginServerPort_ = addField(loginForm, "_loginServerPort", "word_server_port");
    layout->addWidget(loginServerSetting_);

    useProxySetting_ = new QGroupBox(uiText("word_proxy"), this);
    useProxySetting_->setObjectName("_useProxySetting");
    auto* proxyChoice = new QFormLayout(useProxySetting_);
    useProxy_ = new QComboBox(useProxySetting_);
    useProxy_->setObjectName("_useProxy");
    // The item order fixes the row numbers used throughout: none 0, manual 1, system 2.
    useProxy_->addItems({uiText("word_proxy_none"), uiText("word_proxy_manual"), uiText("word_proxy_system")});
    useProxy_->setAccessibleName(uiText("word_proxy"));
    proxyChoice->addRow(uiText("word_proxy"), useProxy_);
    layout->addWidget(useProxySetting_);

    proxyServerSetting_ = new QGroupBox(uiText("word_proxy_server"), this);
    proxyServerSetting_->setObjectName("_proxyServerSetting");
    auto* proxyForm = new QFormLayout(proxyServerSetting_);
    proxyServerAddress_ = addField(proxyForm, "_proxyServerAddress", "word_proxy_address");
    proxyServerPort_ = addField(proxyForm, "_proxyServerPort", "word_proxy_port");
    proxyUserName_ = addField(proxyForm, "_proxyUserName", "word_proxy_user");
    proxyUserPass_ = addField(proxyForm, "_proxyUserPass", "word_proxy_password");
    // Only the proxy password is masked; every other field shows plain text.
    proxyUserPass_->setEchoMode(QLineEdit::Password);
    layout->addWidget(proxyServerSetting_);
    // A company that runs the service with its own certificate authority
    // names that authority's certificate here.
    secureSetting_ = new QGroupBox(uiText("word_secure_connection"), this);
    secureSetting_->setObjectName("_secureSetting");
    auto* secureForm = new QFormLayout(secureSetting_);
    useHttps_ = new QCheckBox(uiText("word_use_https"), secureSetting_);
    useHttps_->setObjectName("_useHttps");
    useHttps_->setAccessibleName(uiText("word_use_https"));
    secureForm->addRow(useHttps_);
    auto* caRow = new QHBoxLayout;
    caCertificatePath_ = new QLineEdit(secureSetting_);
    caCertificatePath_->setObjectName("_caCertificatePath");
    caCertificatePath_->setAccessibleName(uiText("word_ca_certificate"));
    auto* choose = new QPushButton(uiText("word_choose_file"), secureSetting_);
    choose->setObjectName("_chooseCaCertificate");
    choose->setAccessibleName(uiText("word_ca_certificate") + " " + uiText("word_choose_file"));
    connect(choose, &QPushButton::clicked, this, [this] { chooseCaCertificate(); });
    caRow->addWidget(caCertificatePath_, 1);
    caRow->addWidget(choose);
    secureForm->addRow(uiText("word_ca_certificate"), caRow);
    layout->addWidget(secureSetting_);
    // The three port fields take only integers from 0 to 65535, and each validator is owned by its
    // field.
    for (auto* port : {serverPort_, loginServerPort_, proxyServerPort_})
        port->setValidator(new QIntValidator(0, 65535, port));

    // Hidden boxes take no room in the layout, so the proxy boxes move up.
    const bool showServers = BuildSettings::showsServerAddresses();
    serverSetting_->setVisible(showServers);
    loginServerSetting_->setVisible(showServers);
    // activated fires only on the user's choice and not on setCurrentIndex, so fill does not clear
    // the fields it has just set.
    connect(useProxy_, qOverload<int>(&QComboBox::activated), this, [this](int row) { changeProxySetting(row); });
}

QLineEdit* NetworkFields::addField(QFormLayout* form, const char* name, const std::string& key)
{
    auto* field = new QLineEdit(form->parentWidget());
    field->setObjectName(name);
    field->setAccessibleName(uiText(key));
    form->addRow(uiText(key), field);
    return field;
}

void NetworkFields::fill(const ConfigInfo& config)
{
    serverAddress_->setText(qs(config.serverIP()));
    serverPort_->setText(QString::number(config.serverPort()));
    loginServerAddress_->setText(qs(config.loginServerIP()));
    loginServerPort_->setText(QString::number(config.loginServerPort()));
    useHttps_->setChecked(config.useHttps() != 0);
    caCertificatePath_->setText(qs(config.caCertificatePath()));
    const bool proxy = config.useProxy() != 0;
    // A stored proxy is always shown as the manual row, even if it was detected from the system;
    // fill only ever selects row 0 or 1.
    useProxy_->setCurrentIndex(proxy ? 1 : 0);
    // Without a proxy the fields are emptied rather than showing stale values.
    proxyServerAddress_->setText(proxy ? qs(config.proxyIP()) : QString());
    proxyServerPort_->setText(proxy ? QString::number(config.proxyPort()) : QString());
    proxyUserName_->setText(proxy ? qs(config.proxyUser()) : QString());
    proxyUserPass_->setText(proxy ? qs(config.proxyPass()) : QString());
    enableProxyFields(proxy);
}

void NetworkFields::changeProxySetting(int row)
{
    // Setting the index again keeps the combo in step when this is called directly rather than
    // from the combo.
    useProxy_->setCurrentIndex(row);
    if (row == 1) {
        enableProxyFields(true);
        return;
    }
    // Choosing none or system discards whatever was typed by hand.
    for (auto* field : {proxyServerAddress_, proxyServerPort_, proxyUserName_, proxyUserPass_})
        field->clear();
    enableProxyFields(false);
}

void NetworkFields::enableProxyFields(bool on)
{
    for (auto* field : {proxyServerAddress_, proxyServerPort_, proxyUserName_, proxyUserPass_})
        field->setEnabled(on);
}

void NetworkFields::chooseCaCertificate()
{
    // An empty result leaves the current path as it was.
    if (auto chosen = FileChooser::shared().chooseCertificateFile(window()))
        caCertificatePath_->setText(qs(*chosen));
}

bool NetworkFields::acceptable() const
{
    const QString ca = caCertificatePath_->text().trimmed();
    // An empty path passes; otherwise the path must name a readable regular file, so a directory
    // or a missing file brings up the alert.
    if (ca.isEmpty() || (QFileInfo(ca).isFile() && QFileInfo(ca).isReadable()))
        return true;
    AlertView::alertWithTitle("word_ca_certificate", "message_ca_certificate_unreadable").show();
    return false;
}

void NetworkFields::store(ConfigInfo& config) const
{
    config.setUseHttps(useHttps_->isChecked() ? 1 : 0);
    // Trimmed here as in acceptable, so the stored path is the one that was checked.
    config.setCaCertificatePath(caCertificatePath_->text().trimmed().toStdString());
    config.setServerIP(serverAddress_->text().toStdString());
    // toLongLong gives 0 for an empty or unparsable field, so a blank port is stored as 0.
    config.setServerPort(serverPort_->text().toLongLong());
    config.setLoginServerIP(loginServerAddress_->text().toStdString());
    config.setLoginServerPort(loginServerPort_->text().toLongLong());
    const int row = useProxy_->currentIndex();
    // Row 0 clears every proxy value, so nothing from an earlier manual setting remains.
    if (row == 0) {
        config.setUseProxy(0);
        config.setProxyIP("");
        config.setProxyPort(0);
        config.setProxyUser("");
        config.setProxyPass("");
        return;
    }
    // Rows 1 and 2 both mark the proxy as in use.
    config.setUseProxy(1);
    if (row == 1) {
        config.setProxyIP(proxyServerAddress_->text().toStdString());
        config.setProxyPort(proxyServerPort_->text().toLongLong());
        config.setProxyUser(proxyUserName_->text().toStdString());
        config.setProxyPass(proxyUserPass_->text().toStdString());
        return;
    }
    std::optional<std::string> host, user, password;
    int port = 0;
    // The HTTPS proxy is asked first and the HTTP proxy only when no host came back; port stays 0
    // unless a detector sets it.
    AppDataManager::detectHttpsProxyReturningHostname(host, port, user, password);
    if (!host)
        AppDataManager::detectHttpProxyReturningHostname(host, port, user, password);
    // What the system does not say keeps the value stored before.
    if (host)
        config.setProxyIP(*host);
    // Port 0 counts as not reported; for example, a detected host with port 0 updates the address
    // but keeps the earlier port.
    if (port != 0)
        config.setProxyPort(port);
    if (user)
        config.setProxyUser(*user);
    if (password)
        config.setProxyPass(*password);
}

QList<QLineEdit*> NetworkFields::lineEdits() const
{
    // Nine edits, the certificate path included; the settings window connects Return on each of
    // them to its commit.
    return {serverAddress_,   serverPort_,    loginServerAddress_, loginServerPort_,  proxyServerAddress_,
            proxyServerPort_, proxyUserName_, proxyUserPass_,      caCertificatePath_};
}

}  // namespace tarnwick
