#pragma once

#include <string>

namespace tarnwick {

// The desktop's keyring, holding the sign-in password of an account. The
// desktop client installs one; without one, or while none answers, the
// configuration file keeps the password as it always has.
class PasswordKeyring {
public:
    enum class Answer {
        done,
        notFound,
        // The user turned down the keyring's own unlock prompt.
        refused,
        // No keyring answers on this desktop.
        unavailable,
    };

    virtual ~PasswordKeyring() = default;
    // Each may wait while the keyring asks the user to unlock it.
    virtual Answer read(const std::string& account, std::string& password) = 0;
    virtual Answer write(const std::string& account, const std::string& password) = 0;
    virtual Answer remove(const std::string& account) = 0;
};

}  // namespace tarnwick
