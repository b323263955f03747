// Why a command could not do its work, in the words of the service's answer.
#include "cli/CommandLine.h"

#include "app/AppDataManager.h"
#include "cli/EntryFormat.h"
#include "cli/RemotePath.h"
#include "platform/Localization.h"

namespace tarnwick {

void CommandLine::explainMissing(const std::string& path)
{
    // Which part is missing: a folder on the way, or the last name itself.
    std::string name;
    const auto parent = RemotePath::resolveParent(path, name);
    const bool lastMissing = parent.result == 1 && !path.ends_with("/");
    if (lastMissing) {
        say("tarnwick-cli: " + EntryFormat::printable(Localization::format("cli_no_such_file", {path})));
        return;
    }
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The shortest leading part that does not resolve names the missing folder.
    for (size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (RemotePath::parse(prefix) && RemotePath::resolve(prefix).result == 9) {
            folder = prefix;
            break;
        }
    }
    say("tarnwick-cli: " + EntryFormat::printable(Localization::format("cli_no_such_folder", {folder})));
}

bool CommandLine::refuseLockedByOther(const fileInformation& entry, const std::string& path)
{
    const std::string user = AppDataManager::shardAppDataManager().configDefine()->userName();
    if (entry.lockUserId().empty() || entry.lockUserId() == user)
        return false;
    const std::string holder = entry.lockUserName().empty() ? entry.lockUserId() : entry.lockUserName();
    say("tarnwick-cli: " + EntryFormat::printable(path + ": " + Localization::format("custom_person_locking", {holder})));
    return true;
}

}  // namespace tarnwick
