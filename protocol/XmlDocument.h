#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace tarnwick {

// A parsed reply body. Network input: no entity expansion, no network
// access, no DTD loading, and libxml2's own size limits stay on.
class XmlDocument {
public:
    explicit XmlDocument(std::string_view bytes);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    xmlDoc* document() const { return doc_; }
    xmlNode* root() const { return root_; }
    // The parser's complaint when the bytes did not parse.
    const std::string& errorText() const { return error_; }

    static std::optional<std::string> firstChildText(xmlNode* parent, const char* name);
    static std::string text(xmlNode* node);

private:
    xmlDoc* doc_ = nullptr;
    xmlNode* root_ = nullptr;
    std::string error_;
};

}  // namespace tarnwick
