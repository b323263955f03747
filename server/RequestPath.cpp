/*
 * Turns request paths into My Folder or Shared Folder targets, and gathers the different readings
 * of one path so a caller can pick the one that names an existing entry. resolve uses the first
 * table prefix that matches. It then drops empty and "." segments, lets ".." climb only inside
 * that prefix's tree, and rejects control characters. decodeSegments gives a second decoding that
 * may not change the path's shape. The reading builders pass each variant to resolve and skip
 * duplicates, and choose picks among the results.
 */
#include "server/RequestPath.h"

#include "server/ServerText.h"

#include <algorithm>

namespace tarnwick {

namespace {

// One table row: the prefix text, plus the shared and lock flags that every target it matches
// receives.
struct Prefix {
    const char* text;
    bool shared;
    bool lock;
};

// Longest first where one is the start of another.
const Prefix kPrefixes[] = {
    {"/LOCKSHAREFILE", true, true}, {"/SHAREFOLDER", true, false}, {"/SHAREFILE", true, false},
    {"/LOCKFILE", false, true},     {"/FOLDER", false, false},     {"/FILE", false, false},
};

bool hasControl(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

void addReading(std::vector<PathTarget>& readings, const std::string& path)
{
    auto target = RequestPath::resolve(path);
    if (target && std::find(readings.begin(), readings.end(), *target) == readings.end())
        readings.push_back(*target);
}

void addWithSegmentsDecoded(std::vector<PathTarget>& readings, const std::string& path)
{
    addReading(readings, path);
    if (auto again = RequestPath::decodeSegments(path))
        addReading(readings, *again);
}

}  // namespace

std::optional<PathTarget> RequestPath::resolve(const std::string& path)
{
    for (const Prefix& p : kPrefixes) {
        std::string prefix = p.text;
        if (!ServerText::startsWith(path, prefix))
            continue;
        std::string rest = path.substr(prefix.size());
        // A separator or the end must follow the prefix. So "/FILES/a" matches no row instead of
        // being read as "/FILE" plus "S/a".
        if (!rest.empty() && rest[0] != '/')
            continue;
        std::vector<std::string> parts;
        for (const std::string& part : ServerText::split(rest, '/')) {
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                // A ".." at the tree's root is dropped instead of escaping it. For example,
                // "/FILE/../../a" splits into "", "..", "..", "a" and resolves to path "/a".
                if (!parts.empty())
                    parts.pop_back();
                continue;
            }
            if (hasControl(part))
                return std::nullopt;
            parts.push_back(part);
        }
        PathTarget target;
        target.shared = p.shared;
        target.lock = p.lock;
        for (const auto& part : parts)
            target.path += "/" + part;
        return target;
    }
    return std::nullopt;
}

std::optional<std::string> RequestPath::decodeSegments(const std::string& path)
{
    if (path.find('%') == std::string::npos)
        return std::nullopt;
    std::string out;
    bool first = true;
    for (const std::string& segment : ServerText::split(path, '/')) {
        std::string decoded = ServerText::percentDecode(segment);
        // Only segments the decoding changed are tested. A literal "." or ".." already in the path
        // passes here, and resolve normalises it later. "a%2Fb" decodes to "a/b" and ends the
        // reading.
        bool shapesPath = decoded != segment && (decoded.find('/') != std::string::npos || decoded == "." || decoded == ".." || hasControl(decoded));
        if (shapesPath)
            return std::nullopt;
        if (!first)
            out += "/";
        out += decoded;
        first = false;
    }
    // Equal output means no "%" began a valid escape, as in "/FILE/100%", so there is no second
    // reading.
    if (out == path)
        return std::nullopt;
    return out;
}

std::vector<PathTarget> RequestPath::addressReadings(const std::string& decodedPath)
{
    std::vector<PathTarget> readings;
    addWithSegmentsDecoded(readings, decodedPath);
    return readings;
}

std::vector<PathTarget> RequestPath::headerReadings(const std::string& value)
{
    std::vector<PathTarget> readings;
    addReading(readings, value);
    // The raw value is added first, so when it names an entry, choose prefers it over its decoded
    // forms.
    addWithSegmentsDecoded(readings, ServerText::percentDecode(value));
    return readings;
}

std::optional<PathTarget> RequestPath::choose(const std::vector<PathTarget>& readings, const std::function<bool(const PathTarget&)>& names)
{
    if (readings.empty())
        return std::nullopt;
    for (const PathTarget& reading : readings)
        if (names(reading))
            return reading;
    // When no reading names anything, the first reading is returned, so a path to an entry that
    // does not exist still yields a target.
    return readings.front();
}

std::string RequestPath::shareOf(const PathTarget& target)
{
    if (!target.shared || target.path.empty())
        return "";
    // For path "/Team/a.txt", substr(1) drops the leading slash, so split's first part is "Team".
    return ServerText::split(target.path.substr(1), '/')[0];
}

}  // namespace tarnwick
