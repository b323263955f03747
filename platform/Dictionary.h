/*
 * A keyed store of Values in a std::map, so iteration runs in key order and each key appears at
 * most once. Writers replace or erase single keys; the typed getters in Dictionary.cpp convert
 * between text, integers, booleans and doubles, and the "Or" forms substitute a fallback wherever
 * those give nullopt.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tarnwick {

// The one small value type for option dictionaries, user information of
// notifications and errors.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

class Dictionary {
public:
    Dictionary() = default;
    Dictionary(std::initializer_list<std::pair<const std::string, Value>> items) : items_(items) {}

    // Overwrites any value already under the key.
    void set(const std::string& key, Value value) { items_[key] = std::move(value); }
    void remove(const std::string& key) { items_.erase(key); }
    bool has(const std::string& key) const { return items_.count(key) != 0; }
    // The pointer stays valid until that key is removed or the Dictionary is destroyed, because
    // map nodes do not move when other keys change.
    const Value* find(const std::string& key) const
    {
        auto it = items_.find(key);
        return it == items_.end() ? nullptr : &it->second;
    }

    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;

    std::string stringOr(const std::string& key, std::string fallback) const { return string(key).value_or(std::move(fallback)); }
    std::int64_t integerOr(const std::string& key, std::int64_t fallback) const { return integer(key).value_or(fallback); }
    bool booleanOr(const std::string& key, bool fallback) const { return boolean(key).value_or(fallback); }

    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    // Compares every key and value; values of different alternatives are unequal, so the integer 1
    // does not equal true.
    bool operator==(const Dictionary&) const = default;

private:
    std::map<std::string, Value> items_;
};

}  // namespace tarnwick
