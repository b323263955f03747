#include "cli/RemotePath.h"

#include "app/AppDataManager.h"
#include "cli/MainQueueWait.h"
#include "platform/ComposedName.h"
#include "platform/Localization.h"
#include "storage/StorageServiceLogic.h"

namespace tarnwick {

namespace {

std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

int rootTypeOfWord(const std::string& word)
{
    if (word == "My Folder" || word == "マイフォルダ")
        return 1;
    if (word == "Shared Folder" || word == "共有フォルダ")
        return 6;
    // What "copy path" writes in the user's own language.
    if (word == Localization::text("folder_name_myfolder2"))
        return 1;
    if (word == Localization::text("folder_name_sharefolder2"))
        return 6;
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
        static const std::pair<const char*, int> keys[] = {{"FOLDER", 1}, {"FILE", 1}, {"SHAREFOLDER", 6}, {"SHAREFILE", 6}};
        auto parts = components(path);
        if (parts.empty())
            return std::nullopt;
        for (const auto& [key, type] : keys) {
            if (parts[0] == key) {
                parts.erase(parts.begin());
                return Parsed{type, parts};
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
    return Parsed{type, parts};
}

RemotePath::Resolved RemotePath::walk(const Parsed& parsed)
{
    auto& shared = AppDataManager::shardAppDataManager();
    shared.setRootNodeType(parsed.rootType);
    Resolved resolved;
    resolved.entry = shared.rootNode();
    resolved.result = 1;
    for (const auto& name : parsed.components) {
        Entry folder = resolved.entry;
        if (!folder->isFolder()) {
            resolved.result = 9;
            return resolved;
        }
        // Hidden entries too: a path that names one reaches it.
        const int listed = MainQueueWait::forResult(
            [&](std::function<void(int)> done) { StorageServiceLogic::getFolderInfo(folder, true, showingHidden(), done); });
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

RemotePath::Entry RemotePath::childNamed(const fileInformation& folder, const std::string& name)
{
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
    name = parsed->components.back();
    parsed->components.pop_back();
    auto resolved = walk(*parsed);
    if (resolved.result == 1 && !resolved.entry->isFolder())
        resolved.result = 9;
    return resolved;
}

std::string RemotePath::displayPath(const fileInformation& entry)
{
    const bool shared = entry.uk().rfind("/SHARE", 0) == 0;
    return Localization::text(shared ? "folder_name_sharefolder2" : "folder_name_myfolder2") + entry.fullPath();
}

}  // namespace tarnwick
