#include "protocol/ListingReader.h"

#include "model/fileInformation.h"
#include "protocol/XmlDocument.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace tarnwick {
namespace {

using Entry = fileInformation;

// Each listing child element and how it fills the entry. The first child of
// a name counts, so each is applied at most once per "Contents".
struct Field {
    const char* element;
    void (*apply)(Entry&, const std::string&);
};

const Field fields[] = {
    {"Name", [](Entry& e, const std::string& v) { e.setDisplayName(v); }},
    {"resourcename", [](Entry& e, const std::string& v) { e.setUk(v); }},
    {"folderid", [](Entry& e, const std::string& v) { e.setFolderid(v); }},
    {"fatherid", [](Entry& e, const std::string& v) { e.setFatherid(v); }},
    {"author", [](Entry& e, const std::string& v) { e.setAuthor(v); }},
    {"deviceid", [](Entry& e, const std::string& v) { e.setDeviceid(v); }},
    {"Type", [](Entry& e, const std::string& v) { e.setFileType(v == "folder" ? 1 : 0); }},
    {"Size", [](Entry& e, const std::string& v) { e.setFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(0, ListingReader::integerValue(v)))); }},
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
constexpr size_t fieldCount = sizeof fields / sizeof fields[0];

const Field* fieldNamed(const xmlChar* name)
{
    for (const Field& field : fields) {
        if (std::strcmp(field.element, reinterpret_cast<const char*>(name)) == 0)
            return &field;
    }
    return nullptr;
}

std::shared_ptr<Entry> entryFrom(xmlNode* contents)
{
    auto entry = std::make_shared<Entry>();
    bool seen[fieldCount] = {};
    for (xmlNode* child = contents->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const Field* field = fieldNamed(child->name);
        if (!field || seen[field - fields])
            continue;
        seen[field - fields] = true;
        field->apply(*entry, XmlDocument::text(child));
    }
    return entry;
}

}  // namespace

std::int64_t ListingReader::integerValue(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        return text.front() == '-' ? INT64_MIN : INT64_MAX;
    return ec == std::errc() ? value : 0;
}

bool ListingReader::booleanValue(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool ListingReader::read(std::string_view bytes, const char* namespaceURI, std::vector<std::shared_ptr<fileInformation>>& entries, std::string* error)
{
    XmlDocument document(bytes);
    if (!document.document()) {
        if (error)
            *error = document.errorText();
        return false;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(document.document());
    if (!context) {
        if (error)
            *error = "cannot select in the listing";
        return false;
    }
    xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>("s"), reinterpret_cast<const xmlChar*>(namespaceURI));
    xmlXPathObjectPtr selected = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//s:Contents"), context);
    if (!selected) {
        xmlXPathFreeContext(context);
        if (error)
            *error = "cannot select in the listing";
        return false;
    }
    if (selected->nodesetval) {
        entries.reserve(entries.size() + static_cast<size_t>(selected->nodesetval->nodeNr));
        for (int i = 0; i < selected->nodesetval->nodeNr; ++i)
            entries.push_back(entryFrom(selected->nodesetval->nodeTab[i]));
    }
    xmlXPathFreeObject(selected);
    xmlXPathFreeContext(context);
    return true;
}

std::shared_ptr<fileInformation> ListingReader::entryFromSearchLine(const CommaSeparatedReader::Line& line)
{
    auto entry = std::make_shared<Entry>();
    // Search replies carry numbers as 32-bit values; larger ones saturate.
    auto int32Value = [](const std::string& text) { return std::clamp<std::int64_t>(integerValue(text), INT32_MIN, INT32_MAX); };
    entry->setEditpermission(int32Value(line[0]));
    entry->setLastModifiedTime(line[1]);
    entry->setDisplayName(line[2]);
    entry->setFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(0, int32Value(line[3]))));
    entry->setFileType(line[4] == "folder" ? 1 : 0);
    entry->setAuthor(line[5]);
    entry->setAuthorname(line[6]);
    entry->setCreationdate(line[7]);
    entry->setFullPath(line[8]);
    entry->setOwner(line[9]);
    entry->setOwnername(line[10]);
    entry->setTimestamp(line[11]);
    entry->setUk(line[12]);
    entry->setIsEmpty(line[13] == "1");
    if (line.size() >= 18) {
        entry->setLockUserId(line[15]);
        entry->setLockUserName(line[16]);
        entry->setLockStartTime(line[17]);
    } else {
        entry->setLockUserId(std::nullopt);
        entry->setLockUserName(std::nullopt);
        entry->setLockStartTime(std::nullopt);
    }
    if (line.size() >= 23) {
        entry->setActionType(line[18]);
        entry->setActionProgress(line[19]);
        entry->setActionFileType(line[20]);
        entry->setActionSrc(line[21]);
        entry->setActionDest(line[22]);
    } else {
        entry->setActionType(std::nullopt);
        entry->setActionProgress(std::nullopt);
        entry->setActionFileType(std::nullopt);
        entry->setActionSrc(std::nullopt);
        entry->setActionDest(std::nullopt);
    }
    return entry;
}

}  // namespace tarnwick
