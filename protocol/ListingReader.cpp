/*
 * Turns storage listings into fileInformation entries. The streaming reader runs first; when it
 * asks for one, a libxml2 tree is built and XPath selects every Contents element in the given
 * namespace. Search replies arrive as comma-separated lines and are mapped to entries by column
 * position. The integer and boolean parsing here maps bad input to 0 or false instead of failing.
 */
#include "protocol/ListingReader.h"

#include "model/fileInformation.h"
#include "protocol/ListingField.h"
#include "protocol/StreamingListing.h"
#include "protocol/XmlDocument.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace tarnwick {
namespace {

using Entry = fileInformation;

std::shared_ptr<Entry> entryFrom(xmlNode* contents)
{
    auto entry = std::make_shared<Entry>();
    Entry::Filling filling(*entry);
    // One flag per table field, indexed by ListingField::index, so only the first child of a name
    // is applied and later duplicates are ignored.
    bool seen[ListingField::count] = {};
    for (xmlNode* child = contents->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const ListingField* field = ListingField::named(reinterpret_cast<const char*>(child->name));
        if (!field || seen[field->index()])
            continue;
        seen[field->index()] = true;
        field->apply(filling, XmlDocument::text(child));
    }
    return entry;
}

}  // namespace

std::int64_t ListingReader::integerValue(std::string_view text)
{
    // Leading blanks are skipped and one '+' is allowed, since from_chars accepts neither; ' +42'
    // gives 42.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        return text.front() == '-' ? INT64_MIN : INT64_MAX;
    // Empty or non-numeric text gives 0; characters after the digits are ignored, so '12kb' gives
    // 12.
    return ec == std::errc() ? value : 0;
}

bool ListingReader::booleanValue(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const char c = text.front();
    // Only the first character counts: 'yes', 'True' and '7' are true; '0', 'no', '-1' and empty
    // text are false.
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool ListingReader::read(std::string_view bytes, const char* namespaceURI, std::vector<std::shared_ptr<fileInformation>>& entries, std::string* error)
{
    // A listing of a large folder is most of a megabyte: read as it goes by
    // rather than built into a tree and searched. A document with a type
    // declaration may define entities of its own; the tree keeps their
    // meaning exactly, so such a rare one is read that way instead.
    switch (readStreaming(bytes, namespaceURI, entries, error)) {
    case Streamed::read: return true;
    // A refusal is final: the tree reader is not tried.
    case Streamed::refused: return false;
    case Streamed::needsTree: break;
    }
    return readTree(bytes, namespaceURI, entries, error);
}

bool ListingReader::readTree(std::string_view bytes, const char* namespaceURI, std::vector<std::shared_ptr<fileInformation>>& entries,
                             std::string* error)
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
    // The prefix s is bound to the caller's namespace, so Contents in any other namespace, or in
    // none, is not selected.
    xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>("s"), reinterpret_cast<const xmlChar*>(namespaceURI));
    xmlXPathObjectPtr selected = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//s:Contents"), context);
    if (!selected) {
        xmlXPathFreeContext(context);
        if (error)
            *error = "cannot select in the listing";
        return false;
    }
    if (selected->nodesetval) {
        // Entries are appended after any the caller already holds; nothing is cleared.
        entries.reserve(entries.size() + static_cast<size_t>(selected->nodesetval->nodeNr));
        for (int i = 0; i < selected->nodesetval->nodeNr; ++i)
            entries.push_back(entryFrom(selected->nodesetval->nodeTab[i]));
    }
    xmlXPathFreeObject(selected);
    xmlXPathFreeContext(context);
    return true;
}

ListingReader::Streamed ListingReader::readStreaming(std::string_view bytes, const char* namespaceURI,
                                                     std::vector<std::shared_ptr<fileInformation>>& entries, std::string* error)
{
    StreamingListing listing(namespaceURI);
    return listing.parse(bytes, entries, error);
}

std::shared_ptr<fileInformation> ListingReader::entryFromSearchLine(const CommaSeparatedReader::Line& line)
{
    auto entry = std::make_shared<Entry>();
    // Search replies carry numbers as 32-bit values; larger ones saturate.
    auto int32Value = [](const std::string& text) { return std::clamp<std::int64_t>(integerValue(text), INT32_MIN, INT32_MAX); };
    // Columns are read by fixed position, and indices 0 to 13 are always read, so the caller must
    // pass at least 14 fields; column 14 is not read.
    entry->setEditpermission(int32Value(line[0]));
    entry->setLastModifiedTime(line[1]);
    entry->setDisplayName(line[2]);
    // Size is clamped to 32 bits first, then a negative becomes 0: '5000000000' gives 2147483647.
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
    // Unlike booleanValue, only the exact text '1' marks the entry as empty.
    entry->setIsEmpty(line[13] == "1");
    // Lock columns 15 to 17 are used only when the line has 18 or more fields; otherwise each is
    // set to none.
    if (line.size() >= 18) {
        entry->setLockUserId(line[15]);
        entry->setLockUserName(line[16]);
        entry->setLockStartTime(line[17]);
    } else {
        entry->setLockUserId(std::nullopt);
        entry->setLockUserName(std::nullopt);
        entry->setLockStartTime(std::nullopt);
    }
    // Action columns need 23 fields; their order on the line is type, progress, file type, source,
    // destination.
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
