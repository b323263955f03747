/*
 * Reads each build setting from the environment variable of its name, falling back to the default
 * compiled into this build, so every call sees the environment as it is at that moment.
 */
#include "ui/toolkit/BuildSettings.h"

#include <cstdlib>

namespace tarnwick {

std::string BuildSettings::value(const char* name, const char* builtIn)
{
    // A variable that is set wins over the built-in default whatever its text; only an unset
    // variable gives the default.
    const char* fromEnvironment = std::getenv(name);
    return fromEnvironment ? std::string(fromEnvironment) : std::string(builtIn);
}

std::string BuildSettings::serverAddressOption()
{
    return value("TARNWICK_SERVER_ADDRESS_OPTION", TARNWICK_SERVER_ADDRESS_OPTION_DEFAULT);
}

std::string BuildSettings::networkPrintOption()
{
    return value("TARNWICK_NETWORK_PRINT", TARNWICK_NETWORK_PRINT_DEFAULT);
}

std::string BuildSettings::linkBaseAddress()
{
    return value("TARNWICK_LINK_BASE", TARNWICK_LINK_BASE_DEFAULT);
}

std::string BuildSettings::helpAddress()
{
    return value("TARNWICK_HELP_URL", TARNWICK_HELP_URL_DEFAULT);
}

}  // namespace tarnwick
