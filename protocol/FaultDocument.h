#pragma once

#include "platform/Dictionary.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The XML body of a refusal: "Code", "Message" and "RequestId" under the root.
class FaultDocument {
public:
    // The text between the first "<Code>" and the next "</Code>", found
    // literally; none when either marker is missing.
    static std::optional<std::string> codeFromText(std::string_view body);
    // The root's "Code", "Message" and "RequestId" children that have a value;
    // none for an empty or unreadable body.
    static std::optional<Dictionary> fromXML(std::string_view body);
    // The text of the root's first "Message" child, when the body parses.
    static std::optional<std::string> messageFromXML(std::string_view body);
};

// Text between the first `begin` and the next `end`, searched literally.
std::optional<std::string> beginEnd2Str(std::string_view text, std::string_view begin, std::string_view end);

}  // namespace tarnwick
