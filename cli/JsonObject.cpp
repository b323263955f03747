/*
 * Builds one JSON object line by appending quoted name and value pairs to a string in call order;
 * str wraps them in braces.
 */
#include "cli/JsonObject.h"

#include "cli/EntryFormat.h"

namespace tarnwick {

JsonObject& JsonObject::field(const std::string& name, const std::string& json)
{
    // A comma goes before every field but the first, so none trails.
    if (!fields_.empty())
        fields_ += ",";
    fields_ += EntryFormat::quote(name) + ":" + json;
    return *this;
}

JsonObject& JsonObject::text(const std::string& name, const std::string& value)
{
    return field(name, EntryFormat::quote(value));
}

JsonObject& JsonObject::text(const std::string& name, const std::optional<std::string>& value)
{
    // An absent value becomes the JSON literal null rather than an empty text.
    return field(name, value ? EntryFormat::quote(*value) : "null");
}

JsonObject& JsonObject::number(const std::string& name, std::int64_t value)
{
    return field(name, std::to_string(value));
}

JsonObject& JsonObject::number(const std::string& name, const std::optional<std::int64_t>& value)
{
    return field(name, value ? std::to_string(*value) : "null");
}

JsonObject& JsonObject::flag(const std::string& name, bool value)
{
    return field(name, value ? "true" : "false");
}

std::string JsonObject::str() const
{
    return "{" + fields_ + "}";
}

}  // namespace tarnwick
