/*
 * Reads numbers and yes/no flags from free text, stopping at the first character that does not
 * fit; both readers share the skipping of leading blanks and one sign.
 */
#include "local/TextValue.h"

#include <limits>

namespace tarnwick {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

size_t skipBlanksAndSign(std::string_view text, bool* negative)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (negative)
            *negative = text[i] == '-';
        ++i;
    }
    return i;
}

}  // namespace

std::int64_t TextValue::integerValue(std::string_view text)
{
    bool negative = false;
    size_t i = skipBlanksAndSign(text, &negative);
    // Accumulated as a negative number so that the most negative value fits.
    std::int64_t value = 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Overflow test before value * 10 - digit: lowest + digit is divided rounding toward zero,
        // so "-9223372036854775808" still fits and ends at lowest.
        if (value < (lowest + digit) / 10) {
            return negative ? lowest : std::numeric_limits<std::int64_t>::max();
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // A positive "9223372036854775808" accumulates to lowest, whose negation would overflow, so it
    // reads as the maximum.
    return value == lowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

bool TextValue::boolValue(std::string_view text)
{
    size_t i = skipBlanksAndSign(text, nullptr);
    // Leading zeros are skipped, so "007" is true while "-0" and "000" are false.
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    char c = text[i];
    return (c >= '1' && c <= '9') || c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

}  // namespace tarnwick
