#pragma once

#include "support/Process.h"
#include "support/TempDir.h"

#include <memory>
#include <string>

namespace tarnwick::test {

// A session bus of the test program's own, so no test reaches the user's
// desktop: it starts nothing by activation, so a service runs on it only
// when a test starts one. The keyring daemon is one of those.
class DesktopBus {
public:
    // Starts the bus and points this process (and its children) at it;
    // before anything in the process has used D-Bus.
    DesktopBus();
    ~DesktopBus();

    std::string address() const { return address_; }
    // A GNOME Keyring daemon on the bus, its login keyring unlocked; waits
    // until it answers. It then stays for the rest of the program: the
    // Secret Service library keeps its session with the daemon for the
    // process's life and would not reach a second one.
    bool startKeyring();
    bool keyringStarted() const { return keyring_ != nullptr; }

private:
    TempDir folder_;
    Process bus_;
    std::unique_ptr<Process> keyring_;
    std::string address_;
};

}  // namespace tarnwick::test
