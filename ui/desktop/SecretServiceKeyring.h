#pragma once

#include "platform/PasswordKeyring.h"

#include <QString>

namespace QKeychain {
class Job;
}

namespace tarnwick {

// The password in the desktop's Secret Service keyring (GNOME Keyring,
// KWallet) through Qt Keychain. Needs QtCore only, so tarnwick-cli can use
// it beside a QCoreApplication. Every call runs on the application's thread
// and waits for its answer there, the keyring's unlock prompt included.
class SecretServiceKeyring final : public PasswordKeyring {
public:
    explicit SecretServiceKeyring(QString service = QStringLiteral("Tarnwick"));

    Answer read(const std::string& account, std::string& password) override;
    Answer write(const std::string& account, const std::string& password) override;
    Answer remove(const std::string& account) override;

private:
    QString service_;

    static Answer finish(QKeychain::Job& job);
};

}  // namespace tarnwick
