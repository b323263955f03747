/*
 * Reduces the locale environment variables to one of three language tags: current() finds the
 * first one that is set and names a real locale, and fromLocaleName() maps its name by prefix.
 */
#include "platform/PreferredLanguage.h"

#include <cstdlib>

namespace tarnwick {

std::string PreferredLanguage::fromLocaleName(const std::string& name)
{
    // Matches any name starting with "ja", e.g. "ja_JP.UTF-8"; "zh_TW" and "zh_HK" fall through to
    // "en-US".
    if (name.rfind("ja", 0) == 0)
        return "ja-JP";
    if (name.rfind("zh_CN", 0) == 0 || name.rfind("zh_SG", 0) == 0 || name.rfind("zh-Hans", 0) == 0 || name.rfind("zh-CN", 0) == 0)
        return "zh-CN";
    return "en-US";
}

std::string PreferredLanguage::current()
{
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        // LANGUAGE is a colon-separated priority list; its first entry counts.
        std::string first(value);
        first = first.substr(0, first.find(':'));
        // "C" and "POSIX" carry no language, so the next variable is tried.
        if (first.empty() || first == "C" || first == "POSIX")
            continue;
        return fromLocaleName(first);
    }
    return "en-US";
}

}  // namespace tarnwick
