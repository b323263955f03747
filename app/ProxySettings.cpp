/*
 * Finds the proxy for HTTP or HTTPS from environment variables, with a fallback to ~/.netrc for
 * the password. detect() picks the variable and passes its value to parse(), which splits the URL.
 * If the URL gives no password, detect() looks up the proxy's host with credentialsFromNetrc().
 */
#include "app/ProxySettings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace tarnwick {
namespace {

// Turns each %XX into the byte it names, e.g. "p%40ss" becomes "p@ss". A '%' not followed by two
// hex digits stays as it is.
std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The i + 2 < size check makes sure both hex digits exist before they are read.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Returns the first name whose value is set and not empty, so an empty lowercase variable falls
// through to the uppercase one.
const char* firstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return nullptr;
}

}  // namespace

ProxySettings::Proxy ProxySettings::parse(const std::string& url)
{
    Proxy proxy;
    std::string rest = url;
    if (auto scheme = rest.find("://"); scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    // The last '@' is used, so the user part may itself contain '@'.
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        const std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // The first ':' is used, so a password may contain ':'. Example: "bob:s%3Acret" gives user
        // "bob" and password "s:cret".
        const auto colon = credentials.find(':');
        proxy.user = percentDecoded(credentials.substr(0, colon));
        if (colon != std::string::npos)
            proxy.password = percentDecoded(credentials.substr(colon + 1));
    }
    std::string host = rest;
    // IPv6 form, e.g. "[::1]:3128" gives host "::1" and port 3128. Without the brackets, the
    // last-colon rule would cut the address.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        rest = close == std::string::npos ? "" : rest.substr(close + 1);
        if (!rest.empty() && rest.front() == ':')
            proxy.port = std::atoi(rest.c_str() + 1);
    } else if (auto colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        // atoi gives 0 for a missing or non-numeric port, and detect() then applies its default.
        proxy.port = std::atoi(rest.c_str() + colon + 1);
    }
    if (!host.empty())
        proxy.host = host;
    return proxy;
}

bool ProxySettings::credentialsFromNetrc(const std::string& netrc, const std::string& machine, std::string& user, std::string& password)
{
    std::istringstream in(netrc);
    std::vector<std::string> tokens;
    // Tokens are split on whitespace only, so newlines and spaces both separate entries.
    for (std::string token; in >> token;)
        tokens.push_back(token);
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i] != "machine" || tokens[i + 1] != machine)
            continue;
        bool found = false;
        // Reads key/value pairs up to the next "machine" or "default". Unknown keys such as
        // "account" are skipped with their value. Only the first matching entry is used.
        for (size_t j = i + 2; j + 1 < tokens.size() && tokens[j] != "machine" && tokens[j] != "default"; j += 2) {
            if (tokens[j] == "login") {
                user = tokens[j + 1];
                found = true;
            } else if (tokens[j] == "password") {
                password = tokens[j + 1];
                found = true;
            }
        }
        return found;
    }
    return false;
}

ProxySettings::Proxy ProxySettings::detect(bool https)
{
    const char* url = https ? firstSet({"https_proxy", "HTTPS_PROXY"}) : firstSet({"http_proxy", "HTTP_PROXY"});
    if (!url)
        return {};
    Proxy proxy = parse(url);
    if (!proxy.host)
        return {};
    // The same default curl and most tools use for a proxy without a port.
    if (proxy.port == 0)
        proxy.port = 1080;
    // Example: an entry that has a login but no password still sets proxy.password, to an empty
    // string.
    if (!proxy.password) {
        const char* home = std::getenv("HOME");
        // If HOME is unset, the path is "/.netrc". A file that cannot be opened gives empty text
        // and no match.
        std::ifstream file(std::string(home ? home : "") + "/.netrc");
        std::stringstream text;
        text << file.rdbuf();
        std::string user, password;
        if (credentialsFromNetrc(text.str(), *proxy.host, user, password)) {
            // A user written in the URL wins over the .netrc login.
            if (!proxy.user)
                proxy.user = user;
            proxy.password = password;
        }
    }
    return proxy;
}

}  // namespace tarnwick
