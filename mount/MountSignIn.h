#pragma once

#include <functional>
#include <string>

namespace tarnwick {

// Signs the mount in again after the service ended its key (signed out
// elsewhere, a password changed, the key left idle): silently where the
// company lets clients keep the password, as every command of the command
// line signs in; else, and when the service refuses, one log line says why.
class MountSignIn {
public:
    using Log = std::function<void(const std::string&)>;

    MountSignIn(Log log, Log info);

    // Whether the mount is signed in again; `path` names what was refused.
    bool again(const std::string& path);
    // Whether signing in again failed: the mount is signed out for good.
    bool refused() const { return refused_; }

private:
    bool refused_ = false;
    Log log_;
    Log info_;
};

}  // namespace tarnwick
