#pragma once

#include "protocol/ListingField.h"
#include "protocol/ListingReader.h"
#include "model/fileInformation.h"

#include <libxml/parser.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// The listing read element by element: every "Contents" of the namespace,
// at any depth and in document order, takes the text of its direct child
// elements that name fields (the first of each name), that text being all
// the character data within the child, as the tree would give it.
class StreamingListing {
public:
    explicit StreamingListing(const char* namespaceURI) : namespaceURI_(namespaceURI) {}
    StreamingListing(const StreamingListing&) = delete;
    StreamingListing& operator=(const StreamingListing&) = delete;

    ListingReader::Streamed parse(std::string_view bytes, std::vector<std::shared_ptr<fileInformation>>& entries, std::string* error);

    // The same reading done on the pieces of the document as they arrive,
    // so that it overlaps their transfer. False once the pieces pushed so
    // far cannot end in a listing read this way (not XML, or one that needs
    // the tree): pushing more is then of no use.
    bool push(std::string_view piece);
    // Ends the pushed document: true with the entries appended when it was
    // read whole and cleanly; else nothing is appended, and reading the
    // whole document in one piece says what it holds.
    bool end(std::vector<std::shared_ptr<fileInformation>>& entries);
    std::uint64_t pushedBytes() const { return pushed_; }

private:
    struct Open {
        // The entry this element is the "Contents" of, if it is one, held
        // for filling until the element ends, and the entry and field it
        // fills, if it is a field of one; found_ keeps the entries alive, so
        // no count is taken for every element.
        std::unique_ptr<fileInformation::Filling> contents;
        fileInformation::Filling* owner = nullptr;
        const ListingField* field = nullptr;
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
    static xmlSAXHandler handlers();
    struct FreeParser {
        void operator()(xmlParserCtxtPtr parser) const { xmlFreeParserCtxt(parser); }
    };
    void needTree(void* context);
    // The parser keeps one copy of each element name, so a name met before
    // is known by its address without comparing it to every field again.
    const ListingField* fieldFor(const xmlChar* name);
    // Whether the element is named "Contents", known by address once met.
    bool namesContents(const xmlChar* name);

    const char* namespaceURI_;
    std::vector<std::pair<const xmlChar*, const ListingField*>> knownNames_;
    std::size_t lastKnown_ = 0;
    const xmlChar* contentsName_ = nullptr;
    std::vector<std::shared_ptr<fileInformation>> found_;
    // After found_: an element still open when the reading stops holds its
    // entry until it goes.
    std::vector<Open> open_;
    // Fields already taken, per entry in found_.
    std::vector<std::array<bool, ListingField::count>> seen_;
    std::vector<std::size_t> contentsIndex_;
    bool needsTree_ = false;
    std::unique_ptr<xmlParserCtxt, FreeParser> pushParser_;
    std::uint64_t pushed_ = 0;
    bool givenUp_ = false;
};

}  // namespace tarnwick
