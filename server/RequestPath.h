#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Where a request points before it is tied to a user: My Folder or the
// Shared Folder, a lock request or not, and the normalised path below the
// tree's root ("/a/b", or "" for the root itself).
struct PathTarget {
    bool shared = false;
    bool lock = false;
    std::string path;

    bool operator==(const PathTarget&) const = default;
};

// Turns the paths a request carries into targets. Paths reach the service
// escaped once or, for thumbnails and some header values, twice. Only the
// first decoding may shape the path: the second works inside one segment
// and never yields a separator, "." or "..", so every reading of a request
// stays in the folder the first one named and one access check covers it.
class RequestPath {
public:
    // A decoded path ("/SHAREFILE/Team/a.txt") as a target; nothing when the
    // prefix is unknown or a segment holds a control character.
    static std::optional<PathTarget> resolve(const std::string& path);
    // The path with every segment decoded once more; nothing when that would
    // make a separator, a "." or ".." segment or a control character, or
    // when nothing was escaped.
    static std::optional<std::string> decodeSegments(const std::string& path);
    // Readings of an address path the HTTP layer decoded once: as it
    // stands, then with its segments decoded again.
    static std::vector<PathTarget> addressReadings(const std::string& decodedPath);
    // Readings of a path carried in a header: as it stands, decoded once,
    // then with its segments decoded again.
    static std::vector<PathTarget> headerReadings(const std::string& value);
    // The first reading that names something, else the first reading.
    static std::optional<PathTarget> choose(const std::vector<PathTarget>& readings, const std::function<bool(const PathTarget&)>& names);
    // The shared folder a target lies in; empty for My Folder and for the
    // Shared Folder's root.
    static std::string shareOf(const PathTarget& target);
};

}  // namespace tarnwick
