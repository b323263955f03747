#include "protocol/ListingField.h"

#include "model/fileInformation.h"
#include "protocol/ListingReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarnwick {
namespace {

using Entry = fileInformation;

const ListingField fields[] = {
    {"Name", [](Entry& e, const std::string& v) { e.setDisplayName(v); }},
    {"resourcename", [](Entry& e, const std::string& v) { e.setUk(v); }},
    {"folderid", [](Entry& e, const std::string& v) { e.setFolderid(v); }},
    {"fatherid", [](Entry& e, const std::string& v) { e.setFatherid(v); }},
    {"author", [](Entry& e, const std::string& v) { e.setAuthor(v); }},
    {"deviceid", [](Entry& e, const std::string& v) { e.setDeviceid(v); }},
    {"Type", [](Entry& e, const std::string& v) { e.setFileType(v == "folder" ? 1 : 0); }},
    {"Size",
     [](Entry& e, const std::string& v) { e.setFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(0, ListingReader::integerValue(v)))); }},
    {"LastModified", [](Entry& e, const std::string& v) { e.setLastModifiedTime(v); }},
    {"isEmpty", [](Entry& e, const std::string& v) { e.setIsEmpty(ListingReader::booleanValue(v)); }},
    {"isowner", [](Entry& e, const std::string& v) { e.setCanEdit(ListingReader::integerValue(v)); }},
    {"editpermission", [](Entry& e, const std::string& v) { e.setEditpermission(ListingReader::integerValue(v)); }},
    {"timestamp", [](Entry& e, const std::string& v) { e.setTimestamp(v); }},
    {"fullpath", [](Entry& e, const std::string& v) { e.setFullPath(v); }},
    {"ownername", [](Entry& e, const std::string& v) { e.setOwnername(v); }},
    {"creationdate", [](Entry& e, const std::string& v) { e.setCreationdate(v); }},
    {"owner", [](Entry& e, const std::string& v) { e.setOwner(v); }},
    {"authorname", [](Entry& e, const std::string& v) { e.setAuthorname(v); }},
    {"offlineflg", [](Entry& e, const std::string& v) { e.setOfflineflg(static_cast<std::int32_t>(ListingReader::integerValue(v))); }},
    {"expiretime", [](Entry& e, const std::string& v) { e.setExpiretime(static_cast<std::int32_t>(ListingReader::integerValue(v))); }},
    {"isReadOnly", [](Entry& e, const std::string& v) { e.setIsReadOnly(ListingReader::booleanValue(v)); }},
    {"lockUserId", [](Entry& e, const std::string& v) { e.setLockUserId(v); }},
    {"lockUserName", [](Entry& e, const std::string& v) { e.setLockUserName(v); }},
    {"lockStartTime", [](Entry& e, const std::string& v) { e.setLockStartTime(v); }},
    {"actionType", [](Entry& e, const std::string& v) { e.setActionType(v); }},
    {"actionFileType", [](Entry& e, const std::string& v) { e.setActionFileType(v); }},
    {"actionProgress", [](Entry& e, const std::string& v) { e.setActionProgress(v); }},
    {"actionSrc", [](Entry& e, const std::string& v) { e.setActionSrc(v); }},
    {"actionDest", [](Entry& e, const std::string& v) { e.setActionDest(v); }},
    {"isManager", [](Entry& e, const std::string& v) { e.setIsManager(ListingReader::booleanValue(v)); }},
};
static_assert(sizeof fields / sizeof fields[0] == ListingField::count);

}  // namespace

const ListingField* ListingField::named(const char* name)
{
    for (const ListingField& field : fields) {
        if (std::strcmp(field.element, name) == 0)
            return &field;
    }
    return nullptr;
}

std::size_t ListingField::index() const
{
    return static_cast<std::size_t>(this - fields);
}

}  // namespace tarnwick
