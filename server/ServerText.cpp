/*
 * Stateless text helpers for the handlers: percent decoding, XML escaping, HTTP dates in UTC,
 * clock readings, random and plain hexadecimal, splitting, lower-casing, prefix tests and lenient
 * integer parsing. No function keeps state between calls. randomHex takes bytes from OpenSSL's
 * generator and formats them through hex.
 */
#include "server/ServerText.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace tarnwick {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string ServerText::percentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the "%". A trailing "%" or "%4" is copied as it
        // stands, and so is an invalid pair such as "%zz".
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%2F" gives 2*16+15 = 47, the "/" character. Any byte can result, including NUL
                // and control characters, which is why RequestPath tests decoded segments.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string ServerText::xmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    appendXmlEscaped(out, text);
    return out;
}

void ServerText::appendXmlEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters cannot stand in XML 1.0 at all.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                break;
            out.push_back(c);
        }
    }
}

std::string ServerText::httpDate(int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    // The fields are read in UTC. For example, 0 seconds gives "Thu, 01 Jan 1970 00:00:00 GMT".
    gmtime_r(&t, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

int64_t ServerText::parseHttpDate(const std::string& text)
{
    struct tm tm {};
    // The zone name is not parsed, and timegm reads the fields as UTC, which matches httpDate's
    // output. Any text after the seconds is ignored.
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
    if (!end)
        return -1;
    return static_cast<int64_t>(timegm(&tm));
}

int64_t ServerText::nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t ServerText::nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string ServerText::randomHex(size_t bytes)
{
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
    return hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string ServerText::hex(const unsigned char* data, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        // The high nibble comes first, so byte 0xA5 gives "a5".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::vector<std::string> ServerText::split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t pos = text.find(separator, start);
        if (pos == std::string::npos) {
            // An empty text gives one empty part. A separator at either end gives an empty part
            // there, so "/a/" gives "", "a", "".
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string ServerText::lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ServerText::startsWith(const std::string& text, const std::string& prefix)
{
    // compare clamps to the text's length, so a shorter text simply fails to match. An empty
    // prefix always matches.
    return text.compare(0, prefix.size(), prefix) == 0;
}

int64_t ServerText::toInt(const std::string& text, int64_t fallback)
{
    if (text.empty())
        return fallback;
    char* end = nullptr;
    long long value = strtoll(text.c_str(), &end, 10);
    // Only a text with no leading number falls back. "12abc" gives 12, and leading whitespace is
    // skipped by strtoll.
    if (end == text.c_str())
        return fallback;
    return value;
}

}  // namespace tarnwick
