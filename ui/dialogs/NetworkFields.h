#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLineEdit;

namespace tarnwick {

class ConfigInfo;

// The server and proxy boxes shared by the network-settings window and the
// settings window's network tab: storage server, authentication server and
// proxy (none, by hand, the system's). With the server-address option "0"
// the server boxes are hidden and the proxy boxes take their place.
class NetworkFields : public QWidget {
    Q_OBJECT
public:
    explicit NetworkFields(QWidget* parent = nullptr);

    // Fills every field from the configuration.
    void fill(const ConfigInfo& config);
    // Row 1 enables the four proxy fields; any other row empties and disables them.
    void changeProxySetting(int row);
    // False, after telling the user, when a field cannot be stored: a
    // certificate-authority file that cannot be read.
    bool acceptable() const;
    // Stores the fields in the configuration (proxy row 2 asks the system).
    void store(ConfigInfo& config) const;
    // The file chooser for the certificate-authority file.
    void chooseCaCertificate();
    // Every line edit, for the Return-key rule of the window.
    QList<QLineEdit*> lineEdits() const;

    QGroupBox* serverSetting() const { return serverSetting_; }
    QGroupBox* loginServerSetting() const { return loginServerSetting_; }
    QComboBox* useProxy() const { return useProxy_; }
    QLineEdit* serverAddress() const { return serverAddress_; }
    QLineEdit* serverPort() const { return serverPort_; }
    QLineEdit* loginServerAddress() const { return loginServerAddress_; }
    QLineEdit* loginServerPort() const { return loginServerPort_; }
    QLineEdit* proxyServerAddress() const { return proxyServerAddress_; }
    QLineEdit* proxyServerPort() const { return proxyServerPort_; }
    QLineEdit* proxyUserName() const { return proxyUserName_; }
    QLineEdit* proxyUserPass() const { return proxyUserPass_; }
    QCheckBox* useHttps() const { return useHttps_; }
    QLineEdit* caCertificatePath() const { return caCertificatePath_; }

private:
    QLineEdit* addField(QFormLayout* form, const char* name, const std::string& key);
    void enableProxyFields(bool on);

    QGroupBox* serverSetting_ = nullptr;
    QGroupBox* loginServerSetting_ = nullptr;
    QGroupBox* useProxySetting_ = nullptr;
    QGroupBox* proxyServerSetting_ = nullptr;
    QLineEdit* serverAddress_ = nullptr;
    QLineEdit* serverPort_ = nullptr;
    QLineEdit* loginServerAddress_ = nullptr;
    QLineEdit* loginServerPort_ = nullptr;
    QComboBox* useProxy_ = nullptr;
    QLineEdit* proxyServerAddress_ = nullptr;
    QLineEdit* proxyServerPort_ = nullptr;
    QLineEdit* proxyUserName_ = nullptr;
    QLineEdit* proxyUserPass_ = nullptr;
    QGroupBox* secureSetting_ = nullptr;
    QCheckBox* useHttps_ = nullptr;
    QLineEdit* caCertificatePath_ = nullptr;
};

}  // namespace tarnwick
