#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// MD5 digests written as 32 lower-case hexadecimal digits.
class Digest {
public:
    static std::string MD5DigestString(std::string_view bytes);
    // None when the text holds anything but ASCII, which has no digest here.
    static std::optional<std::string> MD5DigestStringForText(std::string_view text);
    // The digest of a whole file, read in large blocks; none when it cannot be read.
    static std::optional<std::string> fileMD5(const std::string& path);
};

}  // namespace tarnwick
