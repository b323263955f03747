/*
 * Keeps a set of host, port and user triples under one mutex, each triple joined into a single
 * string key, so asking and remembering are one set lookup or insert each.
 */
#include "http/ProxyCredentialStore.h"

namespace tarnwick {

ProxyCredentialStore& ProxyCredentialStore::shared()
{
    static auto* store = new ProxyCredentialStore();
    return *store;
}

std::string ProxyCredentialStore::key(const std::string& host, int port, const std::string& user)
{
    // Host "p", port 80 and user "u" become "p\n80\nu".
    return host + '\n' + std::to_string(port) + '\n' + user;
}

bool ProxyCredentialStore::acceptsBasic(const std::string& host, int port, const std::string& user) const
{
    std::lock_guard lock(mutex_);
    return basic_.count(key(host, port, user)) != 0;
}

void ProxyCredentialStore::rememberBasic(const std::string& host, int port, const std::string& user)
{
    std::lock_guard lock(mutex_);
    basic_.insert(key(host, port, user));
}

void ProxyCredentialStore::clear()
{
    std::lock_guard lock(mutex_);
    basic_.clear();
}

}  // namespace tarnwick
