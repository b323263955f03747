/*
 * Parses a reply body held in memory into a libxml2 tree that this object owns and frees, and
 * keeps the parser's message when parsing fails. Callers check errorText() or root() before
 * walking nodes. They then pull values with the static helpers text() and firstChildText(), which
 * work on any node and return copies.
 */
#include "protocol/XmlDocument.h"

#include <climits>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace tarnwick {

XmlDocument::XmlDocument(std::string_view bytes)
{
    // xmlReadMemory takes its length as an int, so a buffer larger than INT_MAX is refused here
    // along with an empty one.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
        error_ = "empty document";
        return;
    }
    doc_ = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc_) {
        const xmlError* failure = xmlGetLastError();
        error_ = failure && failure->message ? failure->message : "unreadable XML";
        // Trailing newlines and spaces are cut from the parser's message so the text can sit
        // inside another message.
        while (!error_.empty() && (error_.back() == '\n' || error_.back() == ' '))
            error_.pop_back();
        return;
    }
    root_ = xmlDocGetRootElement(doc_);
    // A document that parsed but has no root still keeps doc_ for the destructor to free, and it
    // reports through error_.
    if (!root_)
        error_ = "no root element";
}

XmlDocument::~XmlDocument()
{
    if (doc_)
        xmlFreeDoc(doc_);
}

std::string XmlDocument::text(xmlNode* node)
{
    // The usual element holds one text node: read it in place rather than
    // have libxml2 allocate a copy for every field of every entry.
    if (node && node->type == XML_ELEMENT_NODE && node->children && !node->children->next &&
        (node->children->type == XML_TEXT_NODE || node->children->type == XML_CDATA_SECTION_NODE))
        return node->children->content ? reinterpret_cast<const char*>(node->children->content) : "";
    // An element with no children yields an empty string without asking libxml2 for content.
    if (node && node->type == XML_ELEMENT_NODE && !node->children)
        return {};
    // Other shapes, such as mixed text and child elements, get libxml2's concatenated text
    // content, which is copied out and then freed.
    xmlChar* content = xmlNodeGetContent(node);
    std::string value = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return value;
}

// Only direct element children are searched, and the first one with the name wins. nullopt means
// the child is absent, while an empty element gives an empty string.
std::optional<std::string> XmlDocument::firstChildText(xmlNode* parent, const char* name)
{
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return text(child);
    }
    return std::nullopt;
}

}  // namespace tarnwick
