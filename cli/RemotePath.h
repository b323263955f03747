#pragma once

#include "model/fileInformation.h"
#include "platform/Dictionary.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Turns what a user reads in the window ("My Folder/Docs/a.txt",
// "共有フォルダ/team", or a raw server key such as "/SHAREFILE/team/a.txt")
// into a listed entry, listing folder by folder from the root. Root words
// are matched in any case; "." and ".." are taken as a shell takes them.
class RemotePath {
public:
    using Entry = std::shared_ptr<fileInformation>;

    struct Parsed {
        int rootType = 1;  // 1 My Folder, 6 Shared Folder
        std::vector<std::string> components;
    };
    // Nothing when the path names no known root.
    static std::optional<Parsed> parse(const std::string& path);

    struct Resolved {
        // 1 found; 9 no such entry; otherwise the failed listing's result.
        int result = 9;
        Entry entry;
        // The folder listed last: the parent of `entry` when found.
        Entry parent;
    };
    static Resolved resolve(const std::string& path);
    struct Expanded {
        // 1 found; 9 nothing of that name or pattern; otherwise the failed
        // listing's result.
        int result = 9;
        // In the listings' order; one entry where every name matched exactly.
        std::vector<Entry> entries;
        // Some name was taken as a pattern.
        bool byPattern = false;
    };
    // The entries `path` names, where each name may be a wildcard pattern
    // (RemoteWildcard); an entry of exactly that name is taken first.
    static Expanded expand(const std::string& path);
    // The folder a new entry named by `path` would go into, and that name.
    static Resolved resolveParent(const std::string& path, std::string& name);
    // The listed child of `folder` with that name; where names repeat, the
    // last one in list order, as the window's path walk takes it. Without
    // one of exactly that name, the child whose name is the same in composed
    // Unicode form: a name typed or read from disk in decomposed form.
    static Entry childNamed(const fileInformation& folder, const std::string& name);
    // The listing option that keeps entries whose names begin with ".".
    static std::shared_ptr<Dictionary> showingHidden();
    // The path as the window's "copy path" writes it.
    static std::string displayPath(const fileInformation& entry);
    // The names between the slashes of `path`, empty ones left out.
    static std::vector<std::string> components(const std::string& path);

private:
    static Resolved walk(const Parsed& parsed);
};

}  // namespace tarnwick
