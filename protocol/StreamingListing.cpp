#include "protocol/StreamingListing.h"

#include "model/fileInformation.h"

#include <climits>
#include <cstring>
#include <utility>
#include <libxml/parserInternals.h>

namespace tarnwick {

void StreamingListing::startElement(void* context, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int, int,
                                    const xmlChar**)
{
    auto& self = of(context);
    fileInformation::Filling* parent = self.open_.empty() ? nullptr : self.open_.back().contents.get();
    Open& element = self.open_.emplace_back();
    if (parent) {
        const ListingField* field = self.fieldFor(localname);
        const std::size_t index = self.contentsIndex_.back();
        if (field && !self.seen_[index][field->index()]) {
            self.seen_[index][field->index()] = true;
            element.owner = parent;
            element.field = field;
        }
    }
    // The name first: every field is in the namespace too, and comparing
    // its address is cheaper than comparing the namespace's text.
    if (self.namesContents(localname) && uri && std::strcmp(reinterpret_cast<const char*>(uri), self.namespaceURI_) == 0) {
        self.found_.push_back(std::make_shared<fileInformation>());
        element.contents = std::make_unique<fileInformation::Filling>(*self.found_.back());
        self.seen_.emplace_back();
        self.contentsIndex_.push_back(self.found_.size() - 1);
    }
}

bool StreamingListing::namesContents(const xmlChar* name)
{
    if (!contentsName_ && xmlStrcmp(name, reinterpret_cast<const xmlChar*>("Contents")) == 0)
        contentsName_ = name;
    return name == contentsName_;
}

void StreamingListing::endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto& self = of(context);
    if (self.open_.empty())
        return;
    Open& element = self.open_.back();
    if (element.field)
        element.field->apply(*element.owner, std::move(element.text));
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

const ListingField* StreamingListing::fieldFor(const xmlChar* name)
{
    // Every entry has its fields in the same order, so the name after the
    // one met last is nearly always the one met now.
    for (std::size_t tried = 0; tried < knownNames_.size(); ++tried) {
        const std::size_t at = (lastKnown_ + 1 + tried) % knownNames_.size();
        if (knownNames_[at].first == name) {
            lastKnown_ = at;
            return knownNames_[at].second;
        }
    }
    const ListingField* field = ListingField::named(reinterpret_cast<const char*>(name));
    knownNames_.emplace_back(name, field);
    lastKnown_ = knownNames_.size() - 1;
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

xmlSAXHandler StreamingListing::handlers()
{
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
    return handler;
}

ListingReader::Streamed StreamingListing::parse(std::string_view bytes, std::vector<std::shared_ptr<fileInformation>>& entries, std::string* error)
{
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX))
        return ListingReader::Streamed::needsTree;
    xmlSAXHandler handler = handlers();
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

bool StreamingListing::push(std::string_view piece)
{
    if (givenUp_ || piece.empty())
        return !givenUp_;
    // The whole document is read in one piece up to this size; the pushed
    // one is held to the same.
    if (piece.size() > static_cast<std::uint64_t>(INT_MAX) - pushed_) {
        givenUp_ = true;
        return false;
    }
    if (!pushParser_) {
        xmlSAXHandler handler = handlers();
        // The parser copies the handlers; with no user data of ours it hands
        // itself to them, as the one-piece reading does.
        pushParser_.reset(xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
        if (!pushParser_) {
            givenUp_ = true;
            return false;
        }
        pushParser_->_private = this;
        xmlCtxtUseOptions(pushParser_.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    pushed_ += piece.size();
    // Any error counts, not only those that make the document ill-formed: a
    // piece that cannot be converted from its encoding ends the pushed parse
    // with the document still counted well-formed.
    if (xmlParseChunk(pushParser_.get(), piece.data(), static_cast<int>(piece.size()), 0) != 0 || needsTree_ || pushParser_->wellFormed == 0)
        givenUp_ = true;
    return !givenUp_;
}

bool StreamingListing::end(std::vector<std::shared_ptr<fileInformation>>& entries)
{
    if (givenUp_ || !pushParser_)
        return false;
    givenUp_ = true;
    if (xmlParseChunk(pushParser_.get(), nullptr, 0, 1) != 0 || needsTree_ || pushParser_->wellFormed == 0)
        return false;
    entries.reserve(entries.size() + found_.size());
    for (auto& entry : found_)
        entries.push_back(std::move(entry));
    return true;
}

}  // namespace tarnwick
