#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// One JSON object on one line, its fields in the order they are added.
// Texts are quoted so that the line stays valid whatever they hold.
class JsonObject {
public:
    JsonObject& text(const std::string& name, const std::string& value);
    // null when there is no text.
    JsonObject& text(const std::string& name, const std::optional<std::string>& value);
    JsonObject& number(const std::string& name, std::int64_t value);
    JsonObject& number(const std::string& name, const std::optional<std::int64_t>& value);
    JsonObject& flag(const std::string& name, bool value);
    std::string str() const;

private:
    JsonObject& field(const std::string& name, const std::string& json);
    std::string fields_;
};

}  // namespace tarnwick
