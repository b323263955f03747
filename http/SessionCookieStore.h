#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The process-wide list of cookies the servers set during this run. Nothing
// is written to disk: a new process starts with no cookies.
class SessionCookieStore {
public:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;  // lower case, without a leading dot
        std::string path;
        bool hostOnly = true;
        bool secure = false;
        std::optional<std::time_t> expires;
    };

    static SessionCookieStore& shared();

    // Takes one "Set-Cookie" value received from `host` for `path`. A cookie
    // replaces the one with the same name, domain and path; one that is
    // already expired removes it. Malformed values are ignored.
    void setCookieFromHeader(std::string_view header, const std::string& host, const std::string& requestPath);
    // The "Cookie" header value for an address: "a=1; b=2", empty when none match.
    std::string cookieHeaderFor(const std::string& scheme, const std::string& host, const std::string& path) const;
    std::vector<Cookie> cookies() const;
    void clear();

    static std::optional<Cookie> parse(std::string_view header, const std::string& host, const std::string& requestPath);

private:
    mutable std::mutex mutex_;
    std::vector<Cookie> cookies_;
};

}  // namespace tarnwick
