#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Small text helpers shared by the service's handlers.
class ServerText {
public:
    static std::string percentDecode(const std::string& text);
    static std::string xmlEscape(const std::string& text);
    // xmlEscape(text) added to the end of `out`.
    static void appendXmlEscaped(std::string& out, std::string_view text);
    static std::string httpDate(int64_t secondsSinceEpoch);
    // Parses an RFC 1123 date; -1 when the text is not one.
    static int64_t parseHttpDate(const std::string& text);
    static int64_t nowSeconds();
    static int64_t nowMillis();
    static std::string randomHex(size_t bytes);
    // Lower-case hexadecimal, two digits a byte.
    static std::string hex(const unsigned char* data, size_t size);
    static std::vector<std::string> split(const std::string& text, char separator);
    static std::string lower(std::string text);
    static bool startsWith(const std::string& text, const std::string& prefix);
    static int64_t toInt(const std::string& text, int64_t fallback = 0);
};

}  // namespace tarnwick
