/*
 * Stateless helpers for header names and values: byte-wise case-insensitive comparison,
 * lowercasing, trimming and pulling a number out of a parameter list.
 */
#include "http/HeaderText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tarnwick {

bool HeaderText::equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string HeaderText::lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view HeaderText::trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::optional<long> HeaderText::parameterNumber(std::string_view header, std::string_view key)
{
    // Only the header is lowercased, so key must already be lowercase; with key "max=" and
    // "Timeout=15, Max=100" the search lands on "100" and strtol returns 100.
    const std::string text = lower(header);
    const auto at = text.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const char* start = text.c_str() + at + key.size();
    char* end = nullptr;
    const long value = std::strtol(start, &end, 10);
    // No digits after the key, as in "max=x", gives nothing rather than 0.
    if (end == start)
        return std::nullopt;
    return value;
}

}  // namespace tarnwick
