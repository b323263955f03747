#pragma once

#include <QWidget>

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
    // Stores the fields in the configuration (proxy row 2 asks the system).
    void store(ConfigInfo& config) const;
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
};

}  // namespace tarnwick
