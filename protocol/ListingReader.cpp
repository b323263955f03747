#include "protocol/ListingReader.h"

#include "model/fileInformation.h"
#include "protocol/XmlDocument.h"

#include <algorithm>
#include <array>
#include <climits>
#include <unordered_map>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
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
    // A listing of a large folder is most of a megabyte: read as it goes by
    // rather than built into a tree and searched. A document with a type
    // declaration may define entities of its own; the tree keeps their
    // meaning exactly, so such a rare one is read that way instead.
    switch (readStreaming(bytes, namespaceURI, entries, error)) {
    case Streamed::read:
        return true;
    case Streamed::refused:
        return false;
    case Streamed::needsTree:
        break;
    }
    return readTree(bytes, namespaceURI, entries, error);
}

bool ListingReader::readTree(std::string_view bytes, const char* namespaceURI, std::vector<std::shared_ptr<fileInformation>>& entries, std::string* error)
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

namespace {

// The listing read element by element: every "Contents" of the namespace,
// at any depth and in document order, takes the text of its direct child
// elements that name fields (the first of each name), that text being all
// the character data within the child, as the tree would give it.
class StreamingListing {
public:
    explicit StreamingListing(const char* namespaceURI) : namespaceURI_(namespaceURI) {}

    ListingReader::Streamed parse(std::string_view bytes, std::vector<std::shared_ptr<Entry>>& entries, std::string* error);

private:
    struct Open {
        // The entry this element is the "Contents" of, if it is one.
        std::shared_ptr<Entry> contents;
        // The entry and field this element fills, if it is a field of one.
        std::shared_ptr<Entry> owner;
        const Field* field = nullptr;
        std::string text;
    };

    static StreamingListing& of(void* context)
    {
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        return *static_cast<StreamingListing*>(parser->_private);
    }
    static void startElement(void* context, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int, int,
                             const xmlChar**);
    static void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*);
    static void characters(void* context, const xmlChar* text, int length);
    static xmlEntityPtr entity(void* context, const xmlChar*);
    static void typeDeclaration(void* context, const xmlChar*, const xmlChar*, const xmlChar*);
    static void quiet(void*, xmlErrorPtr) {}
    void needTree(void* context);
    // The parser keeps one copy of each element name, so a name met before
    // is known by its address without comparing it to every field again.
    const Field* fieldFor(const xmlChar* name);

    const char* namespaceURI_;
    std::unordered_map<const xmlChar*, const Field*> knownNames_;
    std::vector<Open> open_;
    std::vector<std::shared_ptr<Entry>> found_;
    // Fields already taken, per entry in found_.
    std::vector<std::array<bool, fieldCount>> seen_;
    std::vector<std::size_t> contentsIndex_;
    bool needsTree_ = false;
};

void StreamingListing::startElement(void* context, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int, int,
                                    const xmlChar**)
{
    auto& self = of(context);
    Open element;
    if (!self.open_.empty() && self.open_.back().contents) {
        const Field* field = self.fieldFor(localname);
        const std::size_t index = self.contentsIndex_.back();
        if (field && !self.seen_[index][static_cast<std::size_t>(field - fields)]) {
            self.seen_[index][static_cast<std::size_t>(field - fields)] = true;
            element.owner = self.open_.back().contents;
            element.field = field;
        }
    }
    if (uri && std::strcmp(reinterpret_cast<const char*>(uri), self.namespaceURI_) == 0 && xmlStrcmp(localname, reinterpret_cast<const xmlChar*>("Contents")) == 0) {
        element.contents = std::make_shared<Entry>();
        self.found_.push_back(element.contents);
        self.seen_.emplace_back();
        self.contentsIndex_.push_back(self.found_.size() - 1);
    }
    self.open_.push_back(std::move(element));
}

void StreamingListing::endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto& self = of(context);
    if (self.open_.empty())
        return;
    Open& element = self.open_.back();
    if (element.field)
        element.field->apply(*element.owner, element.text);
    if (element.contents)
        self.contentsIndex_.pop_back();
    self.open_.pop_back();
}

void StreamingListing::characters(void* context, const xmlChar* text, int length)
{
    auto& self = of(context);
    // A field's text is all the character data within it, nested
    // elements' too.
    for (Open& element : self.open_) {
        if (element.field)
            element.text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }
}

const Field* StreamingListing::fieldFor(const xmlChar* name)
{
    auto known = knownNames_.find(name);
    if (known != knownNames_.end())
        return known->second;
    const Field* field = fieldNamed(name);
    knownNames_.emplace(name, field);
    return field;
}

void StreamingListing::needTree(void* context)
{
    needsTree_ = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

xmlEntityPtr StreamingListing::entity(void* context, const xmlChar*)
{
    of(context).needTree(context);
    return nullptr;
}

void StreamingListing::typeDeclaration(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    of(context).needTree(context);
}

ListingReader::Streamed StreamingListing::parse(std::string_view bytes, std::vector<std::shared_ptr<Entry>>& entries, std::string* error)
{
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX))
        return ListingReader::Streamed::needsTree;
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = startElement;
    handler.endElementNs = endElement;
    handler.characters = characters;
    handler.ignorableWhitespace = characters;
    handler.cdataBlock = characters;
    handler.getEntity = entity;
    handler.internalSubset = typeDeclaration;
    handler.externalSubset = typeDeclaration;
    handler.serror = quiet;
    xmlParserCtxtPtr parser = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
    if (!parser)
        return ListingReader::Streamed::needsTree;
    xmlSAXHandlerPtr own = parser->sax;
    parser->sax = &handler;
    parser->userData = parser;
    parser->_private = this;
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(parser);
    const bool wellFormed = parser->wellFormed != 0;
    std::string message = parser->lastError.message ? parser->lastError.message : "unreadable XML";
    parser->sax = own;
    xmlFreeParserCtxt(parser);
    if (needsTree_)
        return ListingReader::Streamed::needsTree;
    if (!wellFormed) {
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        if (error)
            *error = message;
        return ListingReader::Streamed::refused;
    }
    entries.reserve(entries.size() + found_.size());
    for (auto& entry : found_)
        entries.push_back(std::move(entry));
    return ListingReader::Streamed::read;
}

}  // namespace

ListingReader::Streamed ListingReader::readStreaming(std::string_view bytes, const char* namespaceURI, std::vector<std::shared_ptr<fileInformation>>& entries,
                                                    std::string* error)
{
    StreamingListing listing(namespaceURI);
    return listing.parse(bytes, entries, error);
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
