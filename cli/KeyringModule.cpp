/*
 * Loads the keyring module on first use and forwards read, write and remove to the keyring it
 * makes, answering unavailable when none could be had.
 */
#include "cli/KeyringModule.h"

#include "platform/SystemLog.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <system_error>

namespace tarnwick {

namespace {

void* openModule()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return nullptr;
    const auto folder = program.parent_path();
    // Tries the module beside the running program first, then the module folder under the
    // program's parent folder; a place where the file is missing is skipped.
    for (const auto& place : {folder / "tarnwick-cli-keyring.so", folder.parent_path() / TARNWICK_MODULE_DIR / "tarnwick-cli-keyring.so"}) {
        if (!std::filesystem::exists(place, error))
            continue;
        // RTLD_NOW resolves all the module's symbols at load, so a broken module fails here, is
        // logged, and the next place is tried.
        if (void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL))
            return module;
        SystemLog::error("keyring module %s: %s", place.c_str(), dlerror());
    }
    return nullptr;
}

}  // namespace

PasswordKeyring* KeyringModule::keyring()
{
    if (loaded_)
        return *loaded_;
    // The first call fixes the answer: every failure below leaves nullptr cached, and later calls
    // do not retry.
    loaded_ = nullptr;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        return nullptr;
    // Stays loaded to the exit: Qt's threads and state live in it.
    void* module = openModule();
    if (!module)
        return nullptr;
    if (auto make = reinterpret_cast<Make>(dlsym(module, makeSymbol)))
        loaded_ = make();
    return *loaded_;
}

PasswordKeyring::Answer KeyringModule::read(const std::string& account, std::string& password)
{
    auto* keyring = this->keyring();
    return keyring ? keyring->read(account, password) : Answer::unavailable;
}

PasswordKeyring::Answer KeyringModule::write(const std::string& account, const std::string& password)
{
    auto* keyring = this->keyring();
    return keyring ? keyring->write(account, password) : Answer::unavailable;
}

PasswordKeyring::Answer KeyringModule::remove(const std::string& account)
{
    auto* keyring = this->keyring();
    return keyring ? keyring->remove(account) : Answer::unavailable;
}

}  // namespace tarnwick
