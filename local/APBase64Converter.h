#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Base64 over the standard alphabet with "_" instead of "=" as padding; it
// carries the encrypted password inside the configuration file.
class APBase64Converter {
public:
    // 4 * ceil(n / 3) characters, no line breaks.
    static std::string base64forData(std::string_view data);
    // Characters outside the alphabet are skipped; the first "_" ends the
    // data. An incomplete group at the end is dropped. No text, no bytes.
    static std::string base64DataFromString(const std::optional<std::string>& text);
};

}  // namespace tarnwick
