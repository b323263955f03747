#include "cli/DisplayWidth.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarnwick {

bool DisplayWidth::isWide(char32_t c)
{
    static constexpr std::array<std::pair<char32_t, char32_t>, 12> wide = {{
        {0x1100, 0x115F},    // hangul jamo
        {0x2E80, 0x303E},    // CJK radicals, ideographic punctuation
        {0x3041, 0x33FF},    // kana, bopomofo, CJK compatibility
        {0x3400, 0x4DBF},    // CJK extension A
        {0x4E00, 0x9FFF},    // CJK unified ideographs
        {0xA000, 0xA4CF},    // Yi
        {0xAC00, 0xD7A3},    // hangul syllables
        {0xF900, 0xFAFF},    // CJK compatibility ideographs
        {0xFE30, 0xFE4F},    // CJK compatibility forms
        {0xFF00, 0xFF60},    // full-width forms
        {0xFFE0, 0xFFE6},    // full-width signs
        {0x20000, 0x3FFFD},  // CJK extensions B and later
    }};
    return std::any_of(wide.begin(), wide.end(), [c](const auto& range) { return c >= range.first && c <= range.second; });
}

std::size_t DisplayWidth::of(const std::string& utf8)
{
    std::size_t columns = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        columns += isWide(c) ? 2 : 1;
        i += length;
    }
    return columns;
}

}  // namespace tarnwick
