#pragma once

#include <string>

namespace tarnwick {

// The fixed settings of this build. Each is a CMake option and may be
// overridden at run time by the environment variable of the same name, so a
// test or the demo can show both forms without another build.
class BuildSettings {
public:
    // "0" hides the server boxes of the network settings.
    static std::string serverAddressOption();
    static bool showsServerAddresses() { return serverAddressOption() != "0"; }
    // "0" hides every way into network printing.
    static std::string networkPrintOption();
    static bool networkPrintEnabled() { return networkPrintOption() != "0"; }
    // Base of web links; empty falls back to the authentication server.
    static std::string linkBaseAddress();
    // The online help; a path alone is a page of the authentication server.
    static std::string helpAddress();

private:
    static std::string value(const char* name, const char* builtIn);
};

}  // namespace tarnwick
