// Text the command line reads (shell lines) and server text it prints as
// JSON: splitting must not fail, and the JSON string must always be valid
// UTF-8 without raw control characters, whatever the bytes.
#include "cli/EntryFormat.h"
#include "cli/Terminal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool validJsonString(const std::string& text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    for (size_t i = 1; i + 1 < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size() - 1)
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        if (c == '\\') {
            const char next = text[i + 1];
            i += next == 'u' ? 6 : 2;
            continue;
        }
        if (c == '"')
            return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    (void)tarnwick::Terminal::splitWords(input);
    if (!validJsonString(tarnwick::EntryFormat::quote(input)))
        std::abort();
    return 0;
}
