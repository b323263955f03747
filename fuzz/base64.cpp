// Feeds arbitrary text to the "_"-padded Base64 decoder and checks what must
// hold whatever the text: the output length follows from the alphabet
// characters before the first pad, every complete group survives a new
// encoding unchanged, and decoding an encoding gives back the same bytes.
#include "local/APBase64Converter.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using tarnwick::APBase64Converter;

namespace {

bool inAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = APBase64Converter::base64DataFromString(text);

    std::string significant;
    bool padded = false;
    for (const char c : text) {
        if (c == '_') {
            padded = true;
            break;
        }
        if (inAlphabet(c))
            significant.push_back(c);
    }
    const size_t groups = significant.size() / 4;
    const size_t tail = significant.size() % 4;
    const size_t tailBytes = padded && tail >= 2 ? tail - 1 : 0;
    check(decoded.size() == groups * 3 + tailBytes);

    const std::string encoded = APBase64Converter::base64forData(decoded);
    check(encoded.size() == (decoded.size() + 2) / 3 * 4);
    for (const char c : encoded)
        check(inAlphabet(c) || c == '_');
    check(encoded.compare(0, groups * 4, significant, 0, groups * 4) == 0);
    check(APBase64Converter::base64DataFromString(encoded) == decoded);

    // The input taken as raw bytes must survive an encoding as well.
    check(APBase64Converter::base64DataFromString(APBase64Converter::base64forData(text)) == text);
    return 0;
}
