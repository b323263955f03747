#pragma once

#include "platform/PasswordKeyring.h"

#include <memory>
#include <optional>

namespace tarnwick {

class SecretServiceKeyring;

// The desktop client's keyring entry as tarnwick-cli reaches it, from the
// module KeyringModule loads: a session bus without a Secret Service finds
// no keyring after one short question to the bus, and the configuration
// file keeps the password as before.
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
