/*
 * Pulls fault details from a refusal body in two ways: a literal text search for the code, or an
 * XML parse that reads children of the root.
 */
#include "protocol/FaultDocument.h"

#include "protocol/XmlDocument.h"

namespace tarnwick {

std::optional<std::string> beginEnd2Str(std::string_view text, std::string_view begin, std::string_view end)
{
    const auto start = text.find(begin);
    if (start == std::string_view::npos)
        return std::nullopt;
    // The search for end starts just after begin, so <Code></Code> yields an empty string rather
    // than none.
    const auto from = start + begin.size();
    const auto stop = text.find(end, from);
    if (stop == std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(from, stop - from));
}

std::optional<std::string> FaultDocument::codeFromText(std::string_view body)
{
    return beginEnd2Str(body, "<Code>", "</Code>");
}

std::optional<Dictionary> FaultDocument::fromXML(std::string_view body)
{
    if (body.empty())
        return std::nullopt;
    XmlDocument document(body);
    if (!document.root())
        return std::nullopt;
    Dictionary fault;
    for (const char* name : {"Code", "Message", "RequestId"}) {
        // Children that are missing or have empty text are left out, so a parsed root without them
        // gives an empty dictionary.
        if (auto value = XmlDocument::firstChildText(document.root(), name); value && !value->empty())
            fault.set(name, *value);
    }
    return fault;
}

std::optional<std::string> FaultDocument::messageFromXML(std::string_view body)
{
    XmlDocument document(body);
    if (!document.root())
        return std::nullopt;
    return XmlDocument::firstChildText(document.root(), "Message");
}

}  // namespace tarnwick
