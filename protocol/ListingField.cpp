/*
 * Maps each child element name of a listing entry to a function that converts its text and sets
 * one property through the entry's Filling. The table is searched linearly by exact name. A
 * field's position in the table is its index, which readers use to mark the field as already
 * applied.
 */
#include "protocol/ListingField.h"

#include "model/fileInformation.h"
#include "protocol/ListingReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarnwick {
namespace {

using Entry = fileInformation::Filling;

// Order here fixes each field's index, and the static_assert keeps the entry count equal to count.
// Type is 1 only for the exact text 'folder'. Size turns negative or unreadable text into 0.
// isowner sets the edit flag. Integer fields go through ListingReader::integerValue, so unparsable
// text becomes 0; offlineflg and expiretime are then cast to 32 bits.
const ListingField fields[] = {
    {"Name", [](Entry& e, std::string&& v) { e.setDisplayName(std::move(v)); }},
    {"resourcename", [](Entry& e, std::string&& v) { e.setUk(std::move(v)); }},
    {"folderid", [](Entry& e, std::string&& v) { e.setFolderid(std::move(v)); }},
    {"fatherid", [](Entry& e, std::string&& v) { e.setFatherid(std::move(v)); }},
    {"author", [](Entry& e, std::string&& v) { e.setAuthor(std::move(v)); }},
    {"deviceid", [](Entry& e, std::string&& v) { e.setDeviceid(std::move(v)); }},
    {"Type", [](Entry& e, std::string&& v) { e.setFileType(v == "folder" ? 1 : 0); }},
    {"Size", [](Entry& e, std::string&& v) { e.setFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(0, ListingReader::integerValue(v)))); }},
    {"LastModified", [](Entry& e, std::string&& v) { e.setLastModifiedTime(std::move(v)); }},
    {"isEmpty", [](Entry& e, std::string&& v) { e.setIsEmpty(ListingReader::booleanValue(v)); }},
    {"isowner", [](Entry& e, std::string&& v) { e.setCanEdit(ListingReader::integerValue(v)); }},
    {"editpermission", [](Entry& e, std::string&& v) { e.setEditpermission(ListingReader::integerValue(v)); }},
    {"timestamp", [](Entry& e, std::string&& v) { e.setTimestamp(std::move(v)); }},
    {"fullpath", [](Entry& e, std::string&& v) { e.setFullPath(std::move(v)); }},
    {"ownername", [](Entry& e, std::string&& v) { e.setOwnername(std::move(v)); }},
    {"creationdate", [](Entry& e, std::string&& v) { e.setCreationdate(std::move(v)); }},
    {"owner", [](Entry& e, std::string&& v) { e.setOwner(std::move(v)); }},
    {"authorname", [](Entry& e, std::string&& v) { e.setAuthorname(std::move(v)); }},
    {"offlineflg", [](Entry& e, std::string&& v) { e.setOfflineflg(static_cast<std::int32_t>(ListingReader::integerValue(v))); }},
    {"expiretime", [](Entry& e, std::string&& v) { e.setExpiretime(static_cast<std::int32_t>(ListingReader::integerValue(v))); }},
    {"isReadOnly", [](Entry& e, std::string&& v) { e.setIsReadOnly(ListingReader::booleanValue(v)); }},
    {"lockUserId", [](Entry& e, std::string&& v) { e.setLockUserId(std::move(v)); }},
    {"lockUserName", [](Entry& e, std::string&& v) { e.setLockUserName(std::move(v)); }},
    {"lockStartTime", [](Entry& e, std::string&& v) { e.setLockStartTime(std::move(v)); }},
    {"actionType", [](Entry& e, std::string&& v) { e.setActionType(std::move(v)); }},
    {"actionFileType", [](Entry& e, std::string&& v) { e.setActionFileType(std::move(v)); }},
    {"actionProgress", [](Entry& e, std::string&& v) { e.setActionProgress(std::move(v)); }},
    {"actionSrc", [](Entry& e, std::string&& v) { e.setActionSrc(std::move(v)); }},
    {"actionDest", [](Entry& e, std::string&& v) { e.setActionDest(std::move(v)); }},
    {"isManager", [](Entry& e, std::string&& v) { e.setIsManager(ListingReader::booleanValue(v)); }},
};
static_assert(sizeof fields / sizeof fields[0] == ListingField::count);

}  // namespace

const ListingField* ListingField::named(const char* name)
{
    for (const ListingField& field : fields) {
        // An exact, case-sensitive match: 'name' finds nothing, while 'Name' fills the display
        // name.
        if (std::strcmp(field.element, name) == 0)
            return &field;
    }
    // Unknown element names give null, which entryFrom skips.
    return nullptr;
}

std::size_t ListingField::index() const
{
    // A pointer difference from the table start, meaningful only for pointers that named returned.
    return static_cast<std::size_t>(this - fields);
}

}  // namespace tarnwick
