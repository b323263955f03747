/*
 * Loads the localisation tables and picks their texts. table() parses a language's text once, on
 * first use, and caches it for the life of the process; text() looks a key up in the chosen
 * language and then in Japanese; fill() substitutes arguments into a format. The chosen language
 * lives in file-level state under its own mutex, apart from the table cache.
 */
#include "platform/Localization.h"

#include "platform/PreferredLanguage.h"
#include "platform/SystemLog.h"

#include <cctype>
#include <mutex>

namespace tarnwick {

const char* localizationTableText(const std::string& language);

namespace {

std::mutex languageMutex;
std::string chosenLanguage;

// Reads a quoted string starting at `at` (on the opening quote).
bool quoted(const std::string& text, size_t& at, std::string& out)
{
    // Returns false unless a quote opens at `at`; on success `at` ends just past the closing
    // quote.
    if (at >= text.size() || text[at] != '"')
        return false;
    ++at;
    out.clear();
    while (at < text.size() && text[at] != '"') {
        char c = text[at++];
        if (c == '\\' && at < text.size()) {
            const char e = text[at++];
            // Only \n and \t are translated; any other escaped character is kept as itself, so \"
            // yields a quote inside the string.
            c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
        out += c;
    }
    // An unterminated string fails the entry.
    if (at >= text.size())
        return false;
    ++at;
    return true;
}

void skipSpaceAndComments(const std::string& text, size_t& at)
{
    for (;;) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        if (text.compare(at, 2, "/*") == 0) {
            const auto end = text.find("*/", at + 2);
            at = end == std::string::npos ? text.size() : end + 2;
        } else if (text.compare(at, 2, "//") == 0) {
            const auto end = text.find('\n', at);
            at = end == std::string::npos ? text.size() : end + 1;
        } else {
            return;
        }
    }
}

}  // namespace

bool Localization::parse(const std::string& text, std::map<std::string, std::string>& table, std::string* error)
{
    size_t at = 0;
    for (;;) {
        skipSpaceAndComments(text, at);
        if (at >= text.size())
            return true;
        std::string key, value;
        const size_t start = at;
        bool ok = quoted(text, at, key);
        skipSpaceAndComments(text, at);
        // Each step runs only if every earlier one succeeded, so one broken part fails the whole
        // entry.
        ok = ok && at < text.size() && text[at++] == '=';
        skipSpaceAndComments(text, at);
        ok = ok && quoted(text, at, value);
        skipSpaceAndComments(text, at);
        ok = ok && at < text.size() && text[at++] == ';';
        if (!ok) {
            if (error)
                *error = "unreadable entry at: " + text.substr(start, 40);
            return false;
        }
        // A repeated key keeps its last value.
        table[key] = value;
    }
}

const std::map<std::string, std::string>& Localization::table(const std::string& language)
{
    static std::mutex mutex;
    static std::map<std::string, std::map<std::string, std::string>> tables;
    std::lock_guard lock(mutex);
    auto found = tables.find(language);
    if (found != tables.end())
        return found->second;
    // Entered in the cache before parsing, so a broken table is not parsed again; it keeps the
    // entries read before the broken one. The returned reference stays valid because map nodes
    // never move.
    auto& table = tables[language];
    std::string error;
    if (!parse(localizationTableText(language), table, &error))
        SystemLog::error("localisation table %s: %s", language.c_str(), error.c_str());
    return table;
}

std::string Localization::language()
{
    std::lock_guard lock(languageMutex);
    if (!chosenLanguage.empty())
        return chosenLanguage;
    const std::string preferred = PreferredLanguage::current();
    // Example: "ja-JP" gives "ja", "zh-CN" gives "zh-Hans", and everything else "en".
    return preferred == "ja-JP" ? "ja" : preferred == "zh-CN" ? "zh-Hans" : "en";
}

void Localization::setLanguage(const std::string& language)
{
    std::lock_guard lock(languageMutex);
    chosenLanguage = language;
}

std::string Localization::text(const std::string& key)
{
    // When the chosen language is "ja" the same table is searched twice, with the same result.
    for (const std::string& language : {Localization::language(), std::string("ja")}) {
        const auto& entries = table(language);
        if (auto found = entries.find(key); found != entries.end())
            return found->second;
    }
    return key;
}

std::string Localization::fill(const std::string& format, const std::vector<std::string>& arguments)
{
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (format[i + 1] == '@') {
            if (next < arguments.size())
                out += arguments[next];
            // The counter advances even past the last argument, so a "%@" without an argument
            // inserts nothing.
            ++next;
            ++i;
            continue;
        }
        size_t j = i + 1;
        size_t position = 0;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
            position = position * 10 + static_cast<size_t>(format[j++] - '0');
        // Example: fill("%2$@ of %1$@", {"a", "b"}) gives "b of a"; "%0$@" and a bare "%5" copy
        // the percent sign and leave the following characters to the next steps.
        if (position > 0 && format.compare(j, 2, "$@") == 0) {
            if (position <= arguments.size())
                out += arguments[position - 1];
            // Leaves i on the '@', so the loop's increment moves past the whole placeholder.
            i = j + 1;
            continue;
        }
        out += format[i];
    }
    return out;
}

std::string Localization::format(const std::string& key, const std::vector<std::string>& arguments)
{
    return fill(text(key), arguments);
}

}  // namespace tarnwick
