#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Percent-escaping (UTF-8) for addresses and for names carried in headers.
class UrlEscaping {
public:
    // Escapes what may not stand in an address; "/", "?", "=", "&" and the
    // like stay, so a path with its query keeps its shape. "%" is always
    // escaped so that a name holding one reaches the server unchanged.
    static std::string escapePath(std::string_view text);
    // escapePath, and also ":", "/", "?", "-", "=" and ".", for names and
    // paths sent inside "x-zks-" headers.
    static std::string escapeName(std::string_view text);
    // Escapes everything but the unreserved characters; for one query value.
    static std::string escapeQueryValue(std::string_view text);
};

}  // namespace tarnwick
