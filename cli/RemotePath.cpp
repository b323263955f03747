/*
 * Turns remote paths typed by a user into entries of the shared tree. parse picks the root type,
 * either from a raw key's first part or from a localized root word, and works out "." and "..".
 * walk and expand then set that root type on the shared manager before taking its root node, and
 * list each folder on the main queue, waiting for the listing before looking up the next name.
 * childNamed prefers an exact name and falls back to a composed-Unicode match; expand also lets a
 * name stand for a wildcard over every folder reached so far.
 */
#include "cli/RemotePath.h"

#include "app/AppDataManager.h"
#include "cli/MainQueueWait.h"
#include "cli/RemoteWildcard.h"
#include "platform/ComposedName.h"
#include "platform/Localization.h"
#include "storage/StorageServiceLogic.h"

namespace tarnwick {

namespace {

// "." and ".." below the root, as a shell takes them; ".." at the root stays
// there. No entry can be named either.
std::vector<std::string> withoutDots(const std::vector<std::string>& parts)
{
    // Example: {"..", "a", ".", "b", ".."} gives {"a"}: the first ".." finds nothing to pop, "."
    // is skipped, and the last ".." pops "b".
    std::vector<std::string> kept;
    for (const auto& part : parts) {
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (part != ".") {
            kept.push_back(part);
        }
    }
    return kept;
}

std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int rootTypeOfWord(const std::string& word)
{
    // What "copy path" writes in any of the client's languages, typed in
    // any case.
    const std::string typed = asciiLower(word);
    // Only ASCII letters are lowered, so a root word in Japanese or Chinese must match its table
    // text exactly; a word found in no table gives 0, which parse takes as no known root.
    for (const char* language : {"en", "ja", "zh-Hans"}) {
        const auto& table = Localization::table(language);
        for (const auto& [key, type] : {std::pair{"folder_name_myfolder2", 1}, std::pair{"folder_name_sharefolder2", 6}}) {
            const auto text = table.find(key);
            if (text != table.end() && asciiLower(text->second) == typed)
                return type;
        }
    }
    return 0;
}

}  // namespace

std::shared_ptr<Dictionary> RemotePath::showingHidden()
{
    return std::make_shared<Dictionary>(Dictionary{{"showHidden", std::string("1")}});
}

std::optional<RemotePath::Parsed> RemotePath::parse(const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        // The keys are compared case-sensitively, and FOLDER and FILE both mean root type 1. A
        // path that starts with "/" never falls back to the root words.
        static const std::pair<const char*, int> keys[] = {{"FOLDER", 1}, {"FILE", 1}, {"SHAREFOLDER", 6}, {"SHAREFILE", 6}};
        auto parts = components(path);
        // "/" or "///" has no parts and so names no root.
        if (parts.empty())
            return std::nullopt;
        for (const auto& [key, type] : keys) {
            if (parts[0] == key) {
                parts.erase(parts.begin());
                return Parsed{type, withoutDots(parts)};
            }
        }
        return std::nullopt;
    }
    auto parts = components(path);
    if (parts.empty())
        return std::nullopt;
    const int type = rootTypeOfWord(parts[0]);
    if (type == 0)
        return std::nullopt;
    parts.erase(parts.begin());
    return Parsed{type, withoutDots(parts)};
}

RemotePath::Resolved RemotePath::walk(const Parsed& parsed)
{
    auto& shared = AppDataManager::shardAppDataManager();
    shared.setRootNodeType(parsed.rootType);
    Resolved resolved;
    resolved.entry = shared.rootNode();
    // The result starts at 1, so a path with no names after its root resolves to the root itself
    // with a null parent.
    resolved.result = 1;
    for (const auto& name : parsed.components) {
        Entry folder = resolved.entry;
        // A file met in the middle of the path ends the walk as 9, keeping the file as the entry.
        if (!folder->isFolder()) {
            resolved.result = 9;
            return resolved;
        }
        // Hidden entries too: a path that names one reaches it.
        const int listed =
            MainQueueWait::forResult([&](std::function<void(int)> done) { StorageServiceLogic::getFolderInfo(folder, true, showingHidden(), done); });
        // The parent is set before the listing's result is checked, so after a failed listing it
        // is the folder that could not be listed.
        resolved.parent = folder;
        if (listed != 1) {
            resolved.result = listed;
            resolved.entry = nullptr;
            return resolved;
        }
        const Entry match = childNamed(*folder, name);
        if (!match) {
            resolved.result = 9;
            resolved.entry = nullptr;
            return resolved;
        }
        resolved.entry = match;
    }
    return resolved;
}

RemotePath::Expanded RemotePath::expand(const std::string& path)
{
    const auto parsed = parse(path);
    if (!parsed)
        return {};
    auto& shared = AppDataManager::shardAppDataManager();
    shared.setRootNodeType(parsed->rootType);
    // Each name maps every reached folder to its matches. Non-folders drop out silently; one
    // failed listing ends the whole expansion with that result and no entries; a name that matches
    // nothing anywhere gives the default result 9.
    std::vector<Entry> reached{shared.rootNode()};
    bool byPattern = false;
    for (const auto& name : parsed->components) {
        std::vector<Entry> next;
        for (const auto& folder : reached) {
            if (!folder->isFolder())
                continue;
            const int listed = MainQueueWait::forResult(
                [&](std::function<void(int)> done) { StorageServiceLogic::getFolderInfo(folder, true, showingHidden(), done); });
            if (listed != 1)
                return {listed, {}};
            // A name that really holds "*" or "?" is that entry.
            if (const Entry exact = childNamed(*folder, name)) {
                next.push_back(exact);
                continue;
            }
            if (!RemoteWildcard::isPattern(name))
                continue;
            byPattern = true;
            for (const auto& child : folder->childrensSnapshot())
                if (RemoteWildcard::matches(name, child->displayName()))
                    next.push_back(child);
        }
        if (next.empty())
            return {};
        reached = std::move(next);
    }
    // byPattern is set even when a pattern matched exactly one entry.
    return {1, reached, byPattern};
}

RemotePath::Entry RemotePath::childNamed(const fileInformation& folder, const std::string& name)
{
    // The exact match wins over a look-alike whatever their order, and each loop pass overwrites,
    // so among repeated names the last one listed is kept.
    Entry match;
    Entry lookAlike;
    const std::string composed = ComposedName::of(name);
    for (const auto& child : folder.childrensSnapshot()) {
        if (child->displayName() == name)
            match = child;
        else if (ComposedName::of(child->displayName()) == composed)
            lookAlike = child;
    }
    return match ? match : lookAlike;
}

RemotePath::Resolved RemotePath::resolve(const std::string& path)
{
    const auto parsed = parse(path);
    if (!parsed)
        return {};
    return walk(*parsed);
}

RemotePath::Resolved RemotePath::resolveParent(const std::string& path, std::string& name)
{
    auto parsed = parse(path);
    if (!parsed || parsed->components.empty())
        return {};
    // Example: "My Folder/a/b/new.txt" gives the name "new.txt" and walks "My Folder/a/b". The
    // name is taken after dot removal: "My Folder/a/b/.." gives "a" with the root as its folder. A
    // root alone returns the default 9 and leaves `name` untouched.
    name = parsed->components.back();
    parsed->components.pop_back();
    auto resolved = walk(*parsed);
    // A parent that exists but is a file is reported as 9, with the entry still pointing at it.
    if (resolved.result == 1 && !resolved.entry->isFolder())
        resolved.result = 9;
    return resolved;
}

std::string RemotePath::displayPath(const fileInformation& entry)
{
    // rfind from position 0 is a prefix test on the key; the root word comes in the current
    // language.
    const bool shared = entry.uk().rfind("/SHARE", 0) == 0;
    return Localization::text(shared ? "folder_name_sharefolder2" : "folder_name_myfolder2") + entry.fullPath();
}

std::vector<std::string> RemotePath::components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    // The loop runs while `at` equals the size so that a last part without a trailing slash is
    // taken. Example: "a//b/" gives {"a", "b"}, and the empty pieces between the slashes are
    // skipped.
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

}  // namespace tarnwick
