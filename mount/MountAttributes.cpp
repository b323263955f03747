#include "mount/MountAttributes.h"

#include "model/fileInformation.h"

#include <cerrno>

namespace tarnwick {

namespace {

const std::string lockName = "user.tarnwick.lock";
const std::string editName = "user.tarnwick.editpermission";
const std::string linkName = "user.tarnwick.weblink";
const std::string md5Name = "user.tarnwick.md5";
const std::string ourSpace = "user.tarnwick.";

}  // namespace

const std::vector<std::string>& MountAttributes::names()
{
    static const std::vector<std::string> all = {lockName, editName, linkName, md5Name};
    return all;
}

bool MountAttributes::ours(const std::string& name)
{
    return name.rfind(ourSpace, 0) == 0;
}

std::optional<std::string> MountAttributes::read(const fileInformation& entry, bool shared, const std::string& name)
{
    if (entry.isFolder())
        return std::nullopt;
    if (name == lockName && !entry.lockUserId().empty())
        return entry.lockUserName().empty() ? entry.lockUserId() : entry.lockUserName();
    if (name == editName && shared)
        return std::string(entry.editpermission() ? "1" : "0");
    // A web link's address and a file's digest are the listing's to tell,
    // and today's listings carry neither: they are never guessed here (a
    // local copy may be of another version).
    return std::nullopt;
}

int MountAttributes::change(const std::string& name, const std::string& value, Change& change)
{
    if (name == linkName || name == md5Name)
        return -EPERM;
    if (name != lockName && name != editName)
        return ours(name) ? -EPERM : -ENOTSUP;
    if (value != "1" && value != "0")
        return -EINVAL;
    if (name == lockName)
        change = value == "1" ? Change::lock : Change::unlock;
    else
        change = value == "1" ? Change::allowEditing : Change::denyEditing;
    return 0;
}

}  // namespace tarnwick
