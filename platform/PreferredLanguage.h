#pragma once

#include <string>

namespace tarnwick {

// The user's first preferred language, from LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG in that order: "ja-JP", "zh-CN" or "en-US" (everything else,
// traditional Chinese included, gets English).
class PreferredLanguage {
public:
    static std::string current();
    static std::string fromLocaleName(const std::string& name);
};

}  // namespace tarnwick
