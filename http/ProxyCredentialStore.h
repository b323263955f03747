#pragma once

#include <mutex>
#include <set>
#include <string>

namespace tarnwick {

// The session's memory of proxies that accepted Basic authentication with
// the configured user: later requests through them present the credentials
// at once instead of waiting for a challenge, so a request body is not sent
// twice (or cut off by a proxy that closes after its 407).
class ProxyCredentialStore {
public:
    static ProxyCredentialStore& shared();

    bool acceptsBasic(const std::string& host, int port, const std::string& user) const;
    void rememberBasic(const std::string& host, int port, const std::string& user);
    void clear();

private:
    static std::string key(const std::string& host, int port, const std::string& user);

    mutable std::mutex mutex_;
    std::set<std::string> basic_;
};

}  // namespace tarnwick
