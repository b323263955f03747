/*
 * Keeps the session's cookies in memory. Set-Cookie values are parsed against the host and path of
 * the request that received them, and matching cookies are joined into a Cookie header for later
 * requests. parse builds a Cookie from the name=value pair and its attributes. setCookieFromHeader
 * replaces any stored cookie with the same name, domain and path, and cookieHeaderFor filters the
 * stored list by expiry, scheme, domain and path. One mutex guards the list, and parsing happens
 * before it is taken.
 */
#include "http/SessionCookieStore.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>

namespace tarnwick {
namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The folder of the request path, the default path of a cookie without one.
std::string defaultPath(const std::string& requestPath)
{
    // For example, "/a/b/c" gives "/a/b", "/a" gives "/", and a path not starting with a slash
    // gives "/".
    if (requestPath.empty() || requestPath.front() != '/')
        return "/";
    const auto slash = requestPath.find_last_of('/');
    return slash == 0 ? "/" : requestPath.substr(0, slash);
}

bool domainMatches(const SessionCookieStore::Cookie& cookie, const std::string& host)
{
    if (host == cookie.domain)
        return true;
    if (cookie.hostOnly || host.size() <= cookie.domain.size())
        return false;
    return host.compare(host.size() - cookie.domain.size(), cookie.domain.size(), cookie.domain) == 0 &&
           host[host.size() - cookie.domain.size() - 1] == '.';
}

bool pathMatches(const std::string& cookiePath, const std::string& path)
{
    if (path.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    // Cookie path "/docs" matches "/docs" and "/docs/x" but not "/docsx"; a cookie path ending in
    // a slash matches any path it prefixes.
    return path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

bool expired(const SessionCookieStore::Cookie& cookie, std::time_t now)
{
    return cookie.expires && *cookie.expires <= now;
}

void applyAttribute(SessionCookieStore::Cookie& cookie, std::string_view name, std::string_view value)
{
    const std::string key = lower(name);
    if (key == "domain" && !value.empty()) {
        std::string domain = lower(value);
        // A leading dot is dropped, so ".example.com" and "example.com" store the same domain.
        if (domain.front() == '.')
            domain.erase(0, 1);
        cookie.domain = domain;
        cookie.hostOnly = false;
    } else if (key == "path" && !value.empty() && value.front() == '/') {
        cookie.path = std::string(value);
    } else if (key == "secure") {
        cookie.secure = true;
    } else if (key == "max-age") {
        const std::string digits(value);
        char* end = nullptr;
        const long long seconds = std::strtoll(digits.c_str(), &end, 10);
        // Only a whole decimal number counts: "60" sets now plus 60 seconds, "60s" is ignored, and
        // zero or less sets the epoch, which is already past.
        if (!digits.empty() && end && *end == '\0')
            cookie.expires = seconds <= 0 ? std::time_t(0) : std::time(nullptr) + static_cast<std::time_t>(seconds);
    } else if (key == "expires" && !cookie.expires) {
        // Expires is skipped once an expiry is set, so a Max-Age before it wins, while a Max-Age
        // after it still overwrites it.
        const std::string date(value);
        const std::time_t when = curl_getdate(date.c_str(), nullptr);
        // curl_getdate returns -1 for a date it cannot read, which leaves the expiry unset.
        if (when != -1)
            cookie.expires = when;
    }
}

}  // namespace

SessionCookieStore& SessionCookieStore::shared()
{
    static auto* store = new SessionCookieStore();
    return *store;
}

std::optional<SessionCookieStore::Cookie> SessionCookieStore::parse(std::string_view header, const std::string& host, const std::string& requestPath)
{
    std::string_view rest = header;
    const auto firstEnd = rest.find(';');
    const std::string_view pair = rest.substr(0, firstEnd);
    rest = firstEnd == std::string_view::npos ? std::string_view() : rest.substr(firstEnd + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    Cookie cookie;
    cookie.name = std::string(trim(pair.substr(0, eq)));
    cookie.value = std::string(trim(pair.substr(eq + 1)));
    if (cookie.name.empty())
        return std::nullopt;
    // Defaults are set first so that Domain and Path attributes can override them.
    cookie.domain = lower(host);
    cookie.path = defaultPath(requestPath);
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view attribute = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto aeq = attribute.find('=');
        const std::string_view name = trim(attribute.substr(0, aeq));
        const std::string_view value = aeq == std::string_view::npos ? std::string_view() : trim(attribute.substr(aeq + 1));
        applyAttribute(cookie, name, value);
    }
    // A server may only set cookies for itself or a domain it belongs to.
    if (!domainMatches(cookie, lower(host)))
        return std::nullopt;
    return cookie;
}

void SessionCookieStore::setCookieFromHeader(std::string_view header, const std::string& host, const std::string& requestPath)
{
    auto cookie = parse(header, host, requestPath);
    if (!cookie)
        return;
    std::lock_guard lock(mutex_);
    // Any stored cookie with the same name, domain and path is removed first. If the new one is
    // already expired, as with Max-Age=0, that removal is all that happens, which is how a server
    // deletes a cookie.
    std::erase_if(cookies_, [&](const Cookie& c) { return c.name == cookie->name && c.domain == cookie->domain && c.path == cookie->path; });
    if (!expired(*cookie, std::time(nullptr)))
        cookies_.push_back(std::move(*cookie));
}

std::string SessionCookieStore::cookieHeaderFor(const std::string& scheme, const std::string& host, const std::string& path) const
{
    const std::string lowerHost = lower(host);
    const std::string requestPath = path.empty() ? "/" : path;
    const std::time_t now = std::time(nullptr);
    std::string header;
    std::lock_guard lock(mutex_);
    for (const auto& cookie : cookies_) {
        if (expired(cookie, now) || (cookie.secure && scheme != "https"))
            continue;
        if (!domainMatches(cookie, lowerHost) || !pathMatches(cookie.path, requestPath))
            continue;
        // Pairs are joined with "; " in stored order, as in "a=1; b=2"; when nothing matches the
        // result is an empty string.
        if (!header.empty())
            header += "; ";
        header += cookie.name + "=" + cookie.value;
    }
    return header;
}

std::vector<SessionCookieStore::Cookie> SessionCookieStore::cookies() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers read it without holding the lock.
    return cookies_;
}

void SessionCookieStore::clear()
{
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

}  // namespace tarnwick
