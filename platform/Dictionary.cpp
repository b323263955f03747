/*
 * Typed getters over the Dictionary's variant values, each returning nullopt for a missing key or
 * a monostate value. boolean() and number() reuse integer() for every kind they do not take
 * directly, so its string parsing rules apply to them too.
 */
#include "platform/Dictionary.h"

#include <charconv>

namespace tarnwick {

// Values cross between text (headers, configuration) and numbers freely, the
// way the original record types did, so the getters convert where it is clear.

std::optional<std::string> Dictionary::string(const std::string& key) const
{
    const Value* v = find(key);
    if (!v)
        return std::nullopt;
    if (auto s = std::get_if<std::string>(v))
        return *s;
    if (auto i = std::get_if<std::int64_t>(v))
        return std::to_string(*i);
    if (auto b = std::get_if<bool>(v))
        return std::string(*b ? "1" : "0");
    // std::to_string prints six decimals, so 1.5 becomes "1.500000", not "1.5".
    if (auto d = std::get_if<double>(v))
        return std::to_string(*d);
    return std::nullopt;
}

std::optional<std::int64_t> Dictionary::integer(const std::string& key) const
{
    const Value* v = find(key);
    if (!v)
        return std::nullopt;
    if (auto i = std::get_if<std::int64_t>(v))
        return *i;
    if (auto b = std::get_if<bool>(v))
        return *b ? 1 : 0;
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (auto d = std::get_if<double>(v))
        return static_cast<std::int64_t>(*d);
    if (auto s = std::get_if<std::string>(v)) {
        std::int64_t out = 0;
        auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
        // The whole text must be an integer: "42" gives 42, but " 42", "+42", "42x" and "1.5" give
        // nullopt.
        if (ec == std::errc() && end == s->data() + s->size())
            return out;
    }
    return std::nullopt;
}

std::optional<bool> Dictionary::boolean(const std::string& key) const
{
    const Value* v = find(key);
    if (!v)
        return std::nullopt;
    if (auto b = std::get_if<bool>(v))
        return *b;
    // Through integer(): the string "0" gives false and "2" true, the double 0.5 truncates to 0
    // and gives false, and "yes" gives nullopt.
    if (auto i = integer(key))
        return *i != 0;
    return std::nullopt;
}

std::optional<double> Dictionary::number(const std::string& key) const
{
    const Value* v = find(key);
    if (!v)
        return std::nullopt;
    if (auto d = std::get_if<double>(v))
        return *d;
    // A string value counts only if it is an integer, so "1.5" gives nullopt here rather than 1.5.
    if (auto i = integer(key))
        return static_cast<double>(*i);
    return std::nullopt;
}

}  // namespace tarnwick
