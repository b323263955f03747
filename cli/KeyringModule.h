#pragma once

#include "platform/PasswordKeyring.h"

#include <optional>

namespace tarnwick {

// The desktop keyring for tarnwick-cli, in a module of its own
// (tarnwick-cli-keyring.so beside the program, or in the library folder
// once installed) loaded at the first question to it. Qt and D-Bus are
// loaded only then: a command that finds the password in the file, or asks
// for it, starts as fast as without a keyring. Without a session bus, or
// without the module, no keyring answers.
class KeyringModule final : public PasswordKeyring {
public:
    Answer read(const std::string& account, std::string& password) override;
    Answer write(const std::string& account, const std::string& password) override;
    Answer remove(const std::string& account) override;

    // The module's entry point: makes its keyring.
    using Make = PasswordKeyring* (*)();
    static constexpr const char* makeSymbol = "tarnwick_make_session_bus_keyring";

private:
    std::optional<PasswordKeyring*> loaded_;

    PasswordKeyring* keyring();
};

}  // namespace tarnwick
