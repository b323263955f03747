#pragma once

#include "platform/PasswordKeyring.h"

#include <memory>
#include <optional>

namespace tarnwick {

class SecretServiceKeyring;

// The desktop client's keyring entry as tarnwick-cli reaches it. Nothing of
// Qt or D-Bus starts until a command needs the keyring, and a shell or a
// login without a session bus, or a bus without a Secret Service, finds no
// keyring at once: the configuration file keeps the password as before.
class SessionBusKeyring final : public PasswordKeyring {
public:
    SessionBusKeyring();
    ~SessionBusKeyring() override;

    Answer read(const std::string& account, std::string& password) override;
    Answer write(const std::string& account, const std::string& password) override;
    Answer remove(const std::string& account) override;

private:
    std::optional<bool> reachable_;
    std::unique_ptr<SecretServiceKeyring> keyring_;

    SecretServiceKeyring* keyring();
};

}  // namespace tarnwick
