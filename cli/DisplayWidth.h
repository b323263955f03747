#pragma once

#include <cstddef>
#include <string>

namespace tarnwick {

// How many terminal columns a UTF-8 text takes: East Asian wide and
// full-width characters (CJK, kana, hangul, full-width forms) take two,
// every other character one. Enough for the help, which holds no
// combining marks or control characters.
class DisplayWidth {
public:
    static std::size_t of(const std::string& utf8);
    static bool isWide(char32_t codePoint);
};

}  // namespace tarnwick
