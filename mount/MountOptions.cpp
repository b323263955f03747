/*
 * Turns the words after "mount" into MountOptions, starting from the struct's defaults plus the
 * caller's uid, gid and a cache folder under the document directory. --read-only and --allow-other
 * take no value; every other word beginning with "--" takes the next word as its value, and the
 * remaining words are mount points, of which exactly one must be given. Times go through
 * duration(), byte counts through size(), ids and masks through number(), and fixed word sets
 * through choose(). Parsing stops at the first bad word, leaving a localized message in problem.
 */
#include "mount/MountOptions.h"

#include "model/Path.h"
#include "platform/Localization.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <unistd.h>
#include <utility>

namespace tarnwick {

namespace {

// Accepts only a whole, non-empty, non-negative number in `base`: "12x" stops short of the end,
// "-5" parses but is negative, "+5" is not parsed at all, and a value past 64 bits fails with an
// error code, so each gives nothing.
std::optional<std::int64_t> number(const std::string& text, int base = 10)
{
    std::int64_t value = -1;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// Sets `into` to the value `word` names in `table`; false when it names none.
template <typename Value, std::size_t N>
bool choose(const std::string& word, const std::pair<const char*, Value> (&table)[N], Value& into)
{
    for (const auto& [name, value] : table)
        if (word == name) {
            into = value;
            return true;
        }
    return false;
}

}  // namespace

std::optional<std::chrono::milliseconds> MountOptions::duration(const std::string& text)
{
    static const std::pair<const char*, std::int64_t> units[] = {{"ms", 1}, {"s", 1000}, {"m", 60'000}, {"h", 3'600'000}};
    // A suffix whose prefix is not a number falls through to the next unit: "500ms" ends in "s"
    // but "500m" fails there, then matches "ms" as 500 milliseconds.
    for (const auto& [unit, factor] : units) {
        const std::string suffix(unit);
        // The text must be longer than its unit, so a bare "h" is never taken as a time.
        if (text.size() > suffix.size() && text.ends_with(suffix)) {
            if (const auto value = number(text.substr(0, text.size() - suffix.size())))
                return std::chrono::milliseconds(*value * factor);
        }
    }
    // No unit: plain seconds, so "45" becomes 45000 ms and "2m" never reaches here, being 120000
    // ms above.
    if (const auto seconds = number(text))
        return std::chrono::milliseconds(*seconds * 1000);
    return std::nullopt;
}

std::optional<std::uint64_t> MountOptions::size(const std::string& text)
{
    static const std::pair<char, int> units[] = {{'K', 10}, {'M', 20}, {'G', 30}, {'T', 40}};
    for (const auto& [unit, shift] : units) {
        // Upper- or lower-case letter: "8M" and "8m" both give 8 << 20 = 8388608 bytes.
        if (text.size() > 1 && (text.back() == unit || text.back() == unit + ('a' - 'A'))) {
            // Only one letter can match the last character, so a bad number here ends the search
            // rather than trying other units.
            const auto value = number(text.substr(0, text.size() - 1));
            // A size past what 64 bits hold is a typing error, not a size.
            if (!value || *value > (std::numeric_limits<std::int64_t>::max() >> shift))
                return std::nullopt;
            return static_cast<std::uint64_t>(*value) << shift;
        }
    }
    if (const auto bytes = number(text))
        return static_cast<std::uint64_t>(*bytes);
    return std::nullopt;
}

std::optional<MountOptions> MountOptions::parse(const std::vector<std::string>& words, std::string& problem)
{
    MountOptions options;
    // Set before the loop so --uid, --gid and --cache-dir given later replace them.
    options.uid = getuid();
    options.gid = getgid();
    options.cacheDir = Path::documentDirectory() + "/mount-cache";
    std::vector<std::string> plain;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--read-only") {
            options.readOnly = true;
            continue;
        }
        if (word == "--allow-other") {
            options.allowOther = true;
            continue;
        }
        // Anything without "--", a single-dash word included, counts as a mount point.
        if (!word.starts_with("--")) {
            plain.push_back(word);
            continue;
        }
        // Checked before the option is recognized, so an unknown option as the last word is
        // reported as needing a value.
        if (i + 1 >= words.size()) {
            problem = Localization::format("cli_option_needs_value", {word});
            return std::nullopt;
        }
        // The next word is taken whatever it is: "--cache-dir --read-only" makes "--read-only" the
        // cache folder.
        const std::string& value = words[++i];
        bool good = true;
        if (word == "--cache-dir") {
            options.cacheDir = value;
        } else if (word == "--dir-cache-time" || word == "--write-back" || word == "--cache-max-age") {
            const auto time = duration(value);
            good = time.has_value();
            if (good)
                (word == "--write-back" ? options.writeBack : word == "--cache-max-age" ? options.cacheMaxAge : options.dirCacheTime) = *time;
        } else if (word == "--read-ahead" || word == "--cache-max-size") {
            const auto bytes = size(value);
            good = bytes.has_value();
            if (good)
                (word == "--read-ahead" ? options.readAhead : options.cacheMaxSize) = *bytes;
        } else if (word == "--cache-mode") {
            static const std::pair<const char*, CacheMode> modes[] = {
                {"off", CacheMode::off}, {"writes", CacheMode::writes}, {"full", CacheMode::full}};
            good = choose(value, modes, options.cacheMode);
        } else if (word == "--log-level") {
            static const std::pair<const char*, LogLevel> levels[] = {
                {"error", LogLevel::error}, {"warning", LogLevel::warning}, {"info", LogLevel::info}, {"debug", LogLevel::debug}};
            good = choose(value, levels, options.logLevel);
        } else if (word == "--edit-permission") {
            good = value == "on" || value == "off";
            // Set even for a bad value, but parse then returns nothing.
            options.editPermission = value == "on";
        } else if (word == "--uid" || word == "--gid") {
            const auto id = number(value);
            good = id.has_value();
            if (good)
                (word == "--uid" ? options.uid : options.gid) = static_cast<unsigned>(*id);
        } else if (word == "--umask") {
            // Read in base 8: "027" gives 027, while "8" stops short of the end and fails.
            const auto mask = number(value, 8);
            good = mask && *mask <= 0777;
            if (good)
                options.umask = static_cast<unsigned>(*mask);
        } else if (word == "--log-file") {
            options.logFile = value;
        } else {
            problem = Localization::format("cli_unknown_option", {word});
            return std::nullopt;
        }
        if (!good) {
            problem = Localization::format("cli_value_not_understood", {word, value});
            return std::nullopt;
        }
    }
    // Zero or several mount points are both refused.
    if (plain.size() != 1) {
        problem = Localization::text("cli_one_mount_point");
        return std::nullopt;
    }
    options.mountPoint = plain[0];
    return options;
}

}  // namespace tarnwick
