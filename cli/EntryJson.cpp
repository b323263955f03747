/*
 * Builds one JSON object per file entry through JsonObject. The path is rebuilt under My Folder or
 * Shared Folder, chosen by the prefix of the entry's uk. The time becomes local ISO 8601 with its
 * offset, the kind comes from the file type of the display name, and each person falls back from
 * display name to user id.
 */
#include "cli/EntryJson.h"

#include "app/AppDataManager.h"
#include "cli/JsonObject.h"
#include "local/NSDateRFC1123.h"

#include <cstdio>
#include <ctime>

namespace tarnwick {

namespace {

bool isSharedTree(const fileInformation& entry)
{
    // Any uk starting with /SHARE belongs to the shared tree, /SHAREFOLDER included.
    return entry.uk().rfind("/SHARE", 0) == 0;
}

bool isRoot(const fileInformation& entry)
{
    return entry.uk() == "/FOLDER" || entry.uk() == "/SHAREFOLDER";
}

// The display name where the server gave one, else the user id, else nothing.
std::optional<std::string> person(const std::string& name, const std::string& id)
{
    if (!name.empty())
        return name;
    if (!id.empty())
        return id;
    return std::nullopt;
}

}  // namespace

std::string EntryJson::pathOf(const fileInformation& entry)
{
    const std::string root = isSharedTree(entry) ? "Shared Folder" : "My Folder";
    std::string below = entry.fullPath();
    if (below.empty()) {
        // Without a full path the resource name tells it, past its kind.
        const std::string uk = entry.uk();
        // Example: uk "/FOLDER/a/b" with no full path gives "/a/b" and so "My Folder/a/b";
        // "/FOLDER" has no second slash and gives the root alone.
        const size_t slash = uk.find('/', 1);
        below = slash == std::string::npos ? std::string() : uk.substr(slash);
    }
    if (below.empty() || below == "/")
        return root;
    return root + (below[0] == '/' ? below : "/" + below);
}

std::optional<std::string> EntryJson::modTime(const std::string& httpDate)
{
    const auto time = NSDateRFC1123::dateFromRFC1123(httpDate);
    if (!time)
        return std::nullopt;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*time);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return std::nullopt;
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is the local offset east of UTC in seconds: -18000 gives 300 minutes and the
    // suffix "-05:00".
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text) + zone;
}

const char* EntryJson::kindOf(const fileInformation& entry)
{
    if (entry.isFolder())
        return "folder";
    // Each type code listed maps to its own word; any other code gives "shortcut" or "file".
    switch (fileInformation::getFileTypeByFileName(entry.displayName())) {
    case 2: return "photo";
    case 3: return "video";
    case 5: return "memo";
    case 6: return "recording";
    case 7: return "word";
    case 8: return "pdf";
    case 9: return "excel";
    case 10: return "rtf";
    case 11: return "xps";
    case 12: return "xbd";
    case 13: return "xdw";
    case 14: return "powerpoint";
    case 22: return "html";
    case 23: return "ehtml";
    case 24: return "csv";
    default: return entry.isShortCutOfFile() || entry.isShortCutOfFolder() ? "shortcut" : "file";
    }
}

std::string EntryJson::of(const fileInformation& entry, const std::string& user)
{
    const std::string path = pathOf(entry);
    JsonObject object;
    // A root entry takes its path, My Folder or Shared Folder, as its name instead of its display
    // name.
    object.text("Path", path)
        .text("Name", isRoot(entry) ? path : entry.displayName())
        .number("Size", static_cast<std::int64_t>(entry.fileSize()))
        .text("ModTime", modTime(entry.lastModifiedTime()))
        .flag("IsDir", entry.isFolder())
        .text("Kind", std::string(kindOf(entry)))
        .text("Owner", person(entry.ownername(), entry.owner()))
        .text("UpdatedBy", person(entry.authorname(), entry.author()))
        .text("LockedBy", person(entry.lockUserName(), entry.lockUserId()))
        .flag("EditPermission", entry.editpermission() == 1)
        .flag("ReadOnly", AppDataManager::isFileReadOnly(entry, user));
    return object.str();
}

}  // namespace tarnwick
