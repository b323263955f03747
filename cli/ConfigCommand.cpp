#include "cli/ConfigCommand.h"

#include "cli/CommandLine.h"
#include "cli/JsonObject.h"

#include "local/ConfigInfo.h"

#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <iterator>

namespace tarnwick {
namespace {

// Walks the saved form of the configuration, so show and set see exactly
// the fields the file holds, in its order.
template <typename Visit>
bool eachField(const ConfigInfo& config, Visit visit)
{
    const std::string bytes = config.xmlData();
    auto document = TarnwickEntity::readDocument(bytes);
    if (!document)
        return false;
    for (xmlNodePtr child = xmlDocGetRootElement(document.get())->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            visit(child);
    }
    return true;
}

bool isInteger(const std::string& text)
{
    size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (at == text.size())
        return false;
    for (; at < text.size(); ++at)
        if (text[at] < '0' || text[at] > '9')
            return false;
    return true;
}

}  // namespace

int ConfigCommand::run(ConfigInfo& config, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const bool json = arguments.size() == 2 && arguments[0] == "show" && arguments[1] == "--json";
    if ((arguments.size() == 1 && arguments[0] == "show") || json) {
        JsonObject object;
        eachField(config, [&](xmlNodePtr field) {
            const std::string name = reinterpret_cast<const char*>(field->name);
            // The session's keys and a password change under way are no
            // settings: a script that stores or passes on the object must
            // not carry them along.
            static const char* const internal[] = {"authorization", "userKey", "oldPass", "theNewPass"};
            if (json && std::find(std::begin(internal), std::end(internal), name) != std::end(internal))
                return;
            std::string value = TarnwickEntity::textOf(field);
            // A stored empty password is still cipher text: it shows as unset.
            if (name == "userPass" && config.userPass().empty())
                value.clear();
            if (name == "userPass" || name == "proxyPass")
                value = value.empty() ? "" : "(set)";
            xmlChar* type = xmlGetProp(field, reinterpret_cast<const xmlChar*>("type"));
            const bool integer = type && std::string(reinterpret_cast<const char*>(type)) == "integer";
            xmlFree(type);
            std::int64_t number = 0;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
            if (!json)
                out << name << " = " << value << "\n";
            else if (integer && !value.empty() && parsed.ec == std::errc() && parsed.ptr == value.data() + value.size())
                object.number(name, number);
            else
                object.text(name, value);
        });
        if (json)
            out << object.str() << "\n";
        return 0;
    }
    if (arguments.size() != 3 || arguments[0] != "set") {
        err << "usage: tarnwick-cli config show [--json] | config set FIELD VALUE\n";
        return CommandLine::usageFailed;
    }
    const std::string& name = arguments[1];
    const std::string& value = arguments[2];
    if (name == "userPass") {
        // The file would drop it at once: say so rather than report success.
        if (config.savePasswordServer() == 0) {
            err << "tarnwick-cli: the password is not saved: the company does not let clients keep it (savePasswordServer is 0)\n";
            return 2;
        }
        config.setUserPass(value);
        return config.save() ? 0 : 2;
    }
    std::string updated;
    bool found = false;
    const std::string bytes = config.xmlData();
    auto document = TarnwickEntity::readDocument(bytes);
    if (!document) {
        err << "the configuration cannot be read\n";
        return 2;
    }
    for (xmlNodePtr child = xmlDocGetRootElement(document.get())->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || name != reinterpret_cast<const char*>(child->name))
            continue;
        xmlChar* type = xmlGetProp(child, reinterpret_cast<const xmlChar*>("type"));
        const bool integer = type && std::string(reinterpret_cast<const char*>(type)) == "integer";
        xmlFree(type);
        if (integer && !isInteger(value)) {
            err << name << " takes a whole number\n";
            return 2;
        }
        xmlNodeSetContent(child, nullptr);
        xmlNodeAddContent(child, reinterpret_cast<const xmlChar*>(value.c_str()));
        found = true;
    }
    if (!found) {
        err << "no configuration field named " << name << "\n";
        return 2;
    }
    xmlChar* text = nullptr;
    int length = 0;
    xmlDocDumpMemoryEnc(document.get(), &text, &length, "UTF-8");
    updated.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    xmlFree(text);
    if (!config.loadXmlData(updated) || !config.save()) {
        err << "the configuration could not be saved\n";
        return 2;
    }
    return 0;
}

}  // namespace tarnwick
