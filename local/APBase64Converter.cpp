/*
 * Encodes bytes to Base64 text and decodes them back, using a 64-character alphabet with '_' as
 * the padding character. Encoding fills the whole output with padding first and then overwrites it
 * group by group. Decoding looks up each character in a 256-entry table built at compile time,
 * where 0xFF marks a character to skip.
 */
#include "local/APBase64Converter.h"

#include <array>
#include <cstdint>

namespace tarnwick {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char padding = '_';
constexpr std::uint8_t skip = 0xFF;

// Every entry starts as skip, and only the 64 alphabet characters get their index, so '=', spaces
// and line breaks all decode to skip.
constexpr std::array<std::uint8_t, 256> decodingTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table)
        entry = skip;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr auto values = decodingTable();

}  // namespace

std::string APBase64Converter::base64forData(std::string_view data)
{
    // Four characters for each started group of three bytes, all '_' at first. For 4 bytes the
    // size is (4 + 2) / 3 * 4 = 8, and the last two characters are never overwritten, so they stay
    // as padding.
    std::string out((data.size() + 2) / 3 * 4, padding);
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    const size_t whole = data.size() / 3 * 3;
    char* o = out.data();
    for (size_t i = 0; i < whole; i += 3) {
        const std::uint32_t group = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
        *o++ = alphabet[group >> 18 & 0x3F];
        *o++ = alphabet[group >> 12 & 0x3F];
        *o++ = alphabet[group >> 6 & 0x3F];
        *o++ = alphabet[group & 0x3F];
    }
    const size_t rest = data.size() - whole;
    if (rest == 0)
        return out;
    std::uint32_t group = std::uint32_t{in[whole]} << 16;
    if (rest == 2)
        group |= std::uint32_t{in[whole + 1]} << 8;
    *o++ = alphabet[group >> 18 & 0x3F];
    *o++ = alphabet[group >> 12 & 0x3F];
    if (rest == 2)
        *o = alphabet[group >> 6 & 0x3F];
    return out;
}

std::string APBase64Converter::base64DataFromString(const std::optional<std::string>& text)
{
    std::string out;
    if (!text)
        return out;
    out.reserve(text->size());
    std::uint8_t group[4];
    int pending = 0;
    bool padded = false;
    for (const char c : *text) {
        if (c == padding) {
            padded = true;
            break;
        }
        // Padding was tested just above, so only characters outside the alphabet reach the skip
        // case here.
        const std::uint8_t value = values[static_cast<unsigned char>(c)];
        if (value == skip)
            continue;
        group[pending++] = value;
        if (pending < 4)
            continue;
        out.push_back(static_cast<char>(group[0] << 2 | group[1] >> 4));
        out.push_back(static_cast<char>(group[1] << 4 | group[2] >> 2));
        out.push_back(static_cast<char>(group[2] << 6 | group[3]));
        pending = 0;
    }
    // Only padding ends a short group; a text that simply stops drops it. A
    // lone value holds six bits, not a byte, so it is dropped as well.
    if (!padded || pending < 2)
        return out;
    // Two values give one byte and three give two; any bits past the last whole byte are dropped.
    out.push_back(static_cast<char>(group[0] << 2 | group[1] >> 4));
    if (pending == 3)
        out.push_back(static_cast<char>(group[1] << 4 | group[2] >> 2));
    return out;
}

}  // namespace tarnwick
