/*
 * Percent-encodes text byte by byte with uppercase hex, keeping unreserved characters plus a set
 * chosen for each use.
 */
#include "protocol/UrlEscaping.h"

#include <cstring>

namespace tarnwick {
namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string escape(std::string_view text, const char* keep)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // The NUL test matters because strchr matches the terminator for '\0', which would
        // otherwise keep NUL bytes; they become "%00" instead.
        if (isUnreserved(c) || (c != '\0' && std::strchr(keep, c) != nullptr)) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        // For example, a space (0x20) becomes "%20" and byte 0xE9 becomes "%E9".
        out += hex[c >> 4];
        out += hex[c & 0x0F];
    }
    return out;
}

}  // namespace

std::string UrlEscaping::escapePath(std::string_view text)
{
    return escape(text, "!$&'()*+,/:;=?@");
}

std::string UrlEscaping::escapeName(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : escapePath(text)) {
        // Re-escapes some characters escapePath keeps, including unreserved '-' and '.', so
        // "a/b.c" becomes "a%2Fb%2Ec"; the '%' signs escapePath produced stay as they are.
        if (c == ':' || c == '/' || c == '?' || c == '-' || c == '=' || c == '.') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string UrlEscaping::escapeQueryValue(std::string_view text)
{
    // With an empty keep set, only unreserved characters survive, so '/' becomes "%2F".
    return escape(text, "");
}

}  // namespace tarnwick
