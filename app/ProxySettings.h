#pragma once

#include <optional>
#include <string>

namespace tarnwick {

// The system's proxy for HTTPS or HTTP: the environment variables
// (https_proxy / HTTPS_PROXY, http_proxy / HTTP_PROXY) in the form
// [scheme://][user:password@]host[:port], and, for a proxy whose URL holds
// no password, the matching "machine" entry of ~/.netrc.
class ProxySettings {
public:
    struct Proxy {
        std::optional<std::string> host;
        int port = 0;
        std::optional<std::string> user;
        std::optional<std::string> password;
    };

    static Proxy detect(bool https);
    // The pieces of one proxy URL; host none when there is none.
    static Proxy parse(const std::string& url);
    // user and password of `machine` in a .netrc text; nothing when absent.
    static bool credentialsFromNetrc(const std::string& netrc, const std::string& machine, std::string& user, std::string& password);
};

}  // namespace tarnwick
