/*
 * Builds XML replies: xml puts the declaration before a document, wholeXml moves the body into the
 * response and leaves one XML Content-Type, and fault wraps a code, message and request id in an
 * Error root.
 */
#include "server/Replies.h"

#include "server/ServerText.h"

namespace tarnwick {

const char* Replies::kNamespace = "http://tarnwick.example/storage/2012-01-01/";

std::string Replies::xmlHead()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

void Replies::xml(httplib::Response& res, int status, const std::string& document)
{
    wholeXml(res, status, xmlHead() + document);
}

void Replies::wholeXml(httplib::Response& res, int status, std::string&& document)
{
    res.status = status;
    res.body = std::move(document);
    // Removing any earlier Content-Type first leaves the reply with a single one of that header.
    auto types = res.headers.equal_range("Content-Type");
    res.headers.erase(types.first, types.second);
    res.set_header("Content-Type", "application/xml; charset=utf-8");
}

void Replies::fault(httplib::Response& res, int status, const std::string& code, const std::string& message)
{
    xml(res, status, "<Error>" + element("Code", code) + element("Message", message) + element("RequestId", ServerText::randomHex(8)) + "</Error>");
}

std::string Replies::element(const std::string& name, const std::string& text)
{
    std::string out;
    appendElement(out, name, text);
    return out;
}

void Replies::appendElement(std::string& out, std::string_view name, std::string_view text)
{
    // Only the text is escaped; the name goes out as given, so it must already be a valid element
    // name.
    out += '<';
    out += name;
    out += '>';
    ServerText::appendXmlEscaped(out, text);
    out += "</";
    out += name;
    out += '>';
}

}  // namespace tarnwick
