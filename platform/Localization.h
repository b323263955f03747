#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarnwick {

// Texts by key in the user's language (Japanese, English, Simplified
// Chinese), Japanese where a table lacks a key, and the key itself where no
// table has it, so a text that is not a key (a server's message) passes
// through unchanged.
class Localization {
public:
    static std::string text(const std::string& key);
    // A "custom_" format filled with its arguments: "%@" takes them in turn,
    // "%1$@" names one by position; "%%" is a percent sign.
    static std::string format(const std::string& key, const std::vector<std::string>& arguments);
    static std::string fill(const std::string& format, const std::vector<std::string>& arguments);

    // "ja", "en" or "zh-Hans"; by default from the user's preferred language.
    static std::string language();
    static void setLanguage(const std::string& language);
    static const std::map<std::string, std::string>& table(const std::string& language);
    // Parses one table in the `"key" = "value";` form; false on a broken line.
    static bool parse(const std::string& text, std::map<std::string, std::string>& table, std::string* error = nullptr);
};

}  // namespace tarnwick
