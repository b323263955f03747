/*
 * Converts a network-print registration between its XML element, its archived dictionary and a
 * list-query record. All of these conversions run through one table that pairs each string member
 * with its element name and its archive key, walking it in order, so a field added to the table is
 * added to every form at once.
 */
#include "local/NetPrintInfo.h"

#include <cstdlib>
#include <cstring>

namespace tarnwick {

namespace {

struct Field {
    const char* element;
    const char* archiveKey;
    // A pointer to a member lets one loop read and write any of the string fields.
    std::string NetPrintInfo::*member;
};

const Field fields[] = {
    {"Key", "kKey", &NetPrintInfo::key},
    {"resultCode", "kResultCodeKey", &NetPrintInfo::resultCode},
    {"fileName", "kFileNameKey", &NetPrintInfo::fileName},
    {"printID", "kPrintIDKey", &NetPrintInfo::printID},
    {"uploadDate", "kUploadDateKey", &NetPrintInfo::uploadDate},
    {"endDate", "kEndDateKey", &NetPrintInfo::endDate},
    {"thumbnail", "kThumbnailKey", &NetPrintInfo::thumbnail},
    {"accessKey", "kAccessKeyKey", &NetPrintInfo::accessKey},
    {"printableCount", "kPrintableCountKey", &NetPrintInfo::printableCount},
    {"printFinishCount", "kPrintFinishCountKey", &NetPrintInfo::printFinishCount},
};

xmlNodePtr firstChildNamed(xmlNodePtr root, const char* name)
{
    // A null root has no children, so the lookup then finds nothing.
    for (xmlNodePtr child = root ? root->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), name) == 0)
            return child;
    return nullptr;
}

}  // namespace

NetPrintInfo::NetPrintInfo() : TarnwickEntity("FileInfo") {}

xmlNodePtr NetPrintInfo::entity2XmlElement() const
{
    xmlNodePtr element = TarnwickEntity::entity2XmlElement();
    for (const auto& field : fields)
        addField(element, field.element, "string", this->*field.member);
    return element;
}

void NetPrintInfo::xmlElement2Entity(xmlNodePtr root)
{
    for (const auto& field : fields) {
        xmlNodePtr child = firstChildNamed(root, field.element);
        // Only direct children of root are searched; a missing one overwrites any earlier value
        // with an empty string.
        this->*field.member = child ? textOf(child) : std::string();
    }
    TarnwickEntity::xmlElement2Entity(root);
}

Dictionary NetPrintInfo::encodeWithCoder() const
{
    Dictionary coder;
    for (const auto& field : fields)
        coder.set(field.archiveKey, this->*field.member);
    return coder;
}

void NetPrintInfo::initWithCoder(const Dictionary& coder)
{
    for (const auto& field : fields)
        this->*field.member = coder.stringOr(field.archiveKey, "");
}

void NetPrintInfo::fromRecord(NetPrintInfo& info, const Dictionary& record)
{
    for (const auto& field : fields)
        info.*field.member = record.stringOr(field.element, "");
}

bool NetPrintInfo::isRegistered() const
{
    // atoi gives 0 for empty or non-numeric text, so such codes count as registered, as do "0" and
    // "-1"; "1" does not.
    return std::atoi(resultCode.c_str()) < 1;
}

}  // namespace tarnwick
