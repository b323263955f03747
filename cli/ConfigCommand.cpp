/*
 * Implements the config command's show, get and set actions by walking the saved XML form of a
 * ConfigInfo, so each action sees the element names and order the file holds. run picks the action
 * from the argument words. get and set first resolve the typed name without regard to case through
 * fieldNamed, which suggests a near name when there is no match. set checks the value against the
 * field's kind, rewrites the element in a parsed copy of the XML, then reloads the configuration
 * from the new text and saves it; userPass goes through setUserPass instead. A refused or failed
 * change gives exit status 2.
 */
#include "cli/ConfigCommand.h"

#include "cli/CommandLine.h"
#include "cli/JsonObject.h"

#include "local/ConfigInfo.h"
#include "platform/Localization.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <set>

namespace tarnwick {
namespace {

// Walks the saved form of the configuration, so show and set see exactly
// the fields the file holds, in its order.
template <typename Visit>
bool eachField(const ConfigInfo& config, Visit visit)
{
    const std::string bytes = config.xmlData();
    auto document = TarnwickEntity::readDocument(bytes);
    // An unreadable document yields false without visiting any field; show and get ignore this
    // result, so they then print no fields.
    if (!document)
        return false;
    // Only element children of the root are fields; text nodes, such as whitespace between
    // elements, are skipped.
    for (xmlNodePtr child = xmlDocGetRootElement(document.get())->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            visit(child);
    }
    return true;
}

bool isInteger(const std::string& text)
{
    // A leading minus counts only when more text follows it, so a lone "-" is tested as a digit
    // and fails, and empty text fails at the next test. Example: "-12" starts at index 1 and
    // passes; "1.5" fails at the dot. There is no length limit, so callers that convert the text
    // must bound its size.
    size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (at == text.size())
        return false;
    for (; at < text.size(); ++at)
        if (text[at] < '0' || text[at] > '9')
            return false;
    return true;
}

std::string lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 0x7F valid input for std::tolower; only ASCII
    // letters change.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Fields the client keeps for itself: the sign-in's keys and the passwords
// of a change under way. Shown with --all, never set by hand.
bool isInternal(const std::string& name)
{
    static const std::set<std::string> internal = {"authorization", "userKey", "oldPass", "theNewPass"};
    return internal.count(name) > 0;
}

bool isFlag(const std::string& name)
{
    // The field-list macro yields the field's name for each entry whose kind starts with F, and an
    // empty string for every other entry, so the set also holds "" and the test below excludes an
    // empty name.
    static const std::set<std::string> flags = {
#define TARNWICK_CONFIG_FLAG_NAME(kind, name, Name, initial) #kind[0] == 'F' ? #name : "",
        TARNWICK_CONFIG_FIELDS(TARNWICK_CONFIG_FLAG_NAME)
#undef TARNWICK_CONFIG_FLAG_NAME
    };
    return !name.empty() && flags.count(name) > 0;
}

bool isPort(const std::string& name)
{
    return name == "serverPort" || name == "loginServerPort" || name == "proxyPort";
}

size_t editDistance(const std::string& a, const std::string& b)
{
    // Levenshtein distance kept in one row: row[j] holds the distance from the first i characters
    // of a to the first j characters of b, and diagonal holds the previous row's row[j-1].
    // Example: "port" and "prot" give 2, one substitution for each swapped letter.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The stored name of the field typed, whatever its case; empty, having said
// so and named the nearest field, when there is none.
std::string fieldNamed(const ConfigInfo& config, const std::string& typed, std::ostream& err)
{
    std::string found;
    std::string nearest;
    // Starting at 3 means only names within two edits are offered, and the strict comparison keeps
    // the first of equally near names. Example: "serverPrt" is one edit from "serverPort". An
    // exact match has distance 0, so it also becomes the nearest.
    size_t best = 3;
    eachField(config, [&](xmlNodePtr field) {
        const std::string name = reinterpret_cast<const char*>(field->name);
        // When two stored names differ only in case, the later one wins.
        if (lower(name) == lower(typed))
            found = name;
        const size_t distance = editDistance(lower(name), lower(typed));
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    });
    if (found.empty())
        err << "tarnwick-cli: "
            << (nearest.empty() ? Localization::format("cli_no_config_field", {typed})
                                : Localization::format("cli_no_config_field_did_you_mean", {typed, nearest}))
            << "\n";
    return found;
}

// The value as the file keeps it, or why it cannot be kept.
std::optional<std::string> checkedValue(const std::string& name, const std::string& value, bool integer, std::ostream& err)
{
    // Switches accept several spellings in any case and are stored as "1" or "0": "YES" becomes
    // "1", and "maybe" is refused.
    if (isFlag(name)) {
        const std::string word = lower(value);
        if (word == "1" || word == "yes" || word == "true" || word == "on")
            return "1";
        if (word == "0" || word == "no" || word == "false" || word == "off")
            return "0";
        err << "tarnwick-cli: " << Localization::format("cli_takes_switch", {name}) << "\n";
        return std::nullopt;
    }
    if (isPort(name)) {
        // 0 leaves the port unset, as a fresh configuration has it.
        if (!isInteger(value) || value.size() > 5 || std::stoi(value) < 0 || std::stoi(value) > 65535) {
            err << "tarnwick-cli: " << Localization::format("cli_takes_port", {name}) << "\n";
            return std::nullopt;
        }
        // The text is kept as typed, so "08080" is stored with its leading zero.
        return value;
    }
    // integer comes from the element's type attribute, which the caller reads.
    if (integer && !isInteger(value)) {
        err << "tarnwick-cli: " << Localization::format("cli_takes_whole_number", {name}) << "\n";
        return std::nullopt;
    }
    // An empty path is not checked and is stored as given, leaving the certificate unset.
    if (name == "caCertificatePath" && !value.empty()) {
        std::error_code error;
        // The error_code overload reports a failure as false instead of throwing, so a missing
        // path and an unreadable one give the same message.
        if (!std::filesystem::is_regular_file(value, error)) {
            err << "tarnwick-cli: " << Localization::format("cli_not_readable_file", {"caCertificatePath", value}) << "\n";
            return std::nullopt;
        }
        // The certificate is read later from wherever the command runs.
        return std::filesystem::absolute(value, error).string();
    }
    return value;
}

// Both password fields print only whether they hold anything, never their stored text; every other
// field prints its element text.
std::string shownValue(const ConfigInfo& config, const std::string& name, xmlNodePtr field)
{
    std::string value = TarnwickEntity::textOf(field);
    // A stored empty password is still cipher text: it shows as unset.
    if (name == "userPass" && config.userPass().empty())
        value.clear();
    if (name == "userPass" || name == "proxyPass")
        value = value.empty() ? "" : "(set)";
    return value;
}

// Prints name = value lines as it walks, or with json builds one object across the walk and writes
// it at the end.
int show(const ConfigInfo& config, bool all, bool json, std::ostream& out)
{
    JsonObject object;
    eachField(config, [&](xmlNodePtr field) {
        const std::string name = reinterpret_cast<const char*>(field->name);
        // The session's keys and a password change under way are no
        // settings: a script that stores or passes on the object must not
        // carry them along unless it asked for everything.
        if (!all && isInternal(name))
            return;
        const std::string value = shownValue(config, name, field);
        if (!json) {
            out << name << " = " << value << "\n";
            return;
        }
        xmlChar* type = xmlGetProp(field, reinterpret_cast<const xmlChar*>("type"));
        const bool integer = type && std::string(reinterpret_cast<const char*>(type)) == "integer";
        xmlFree(type);
        std::int64_t number = 0;
        const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
        // A value becomes a JSON number only when the element is typed integer and from_chars
        // reads all of it: "8080" becomes 8080, while an empty value or "12ab" stays a string.
        if (integer && !value.empty() && parsed.ec == std::errc() && parsed.ptr == value.data() + value.size())
            object.number(name, number);
        else
            object.text(name, value);
    });
    if (json)
        out << object.str() << "\n";
    return 0;
}

// Resolves the typed name, then prints the shown value of the matching element; an unknown name
// gives status 2 after fieldNamed's message.
int get(const ConfigInfo& config, const std::string& typed, std::ostream& out, std::ostream& err)
{
    const std::string name = fieldNamed(config, typed, err);
    if (name.empty())
        return 2;
    eachField(config, [&](xmlNodePtr field) {
        if (name == reinterpret_cast<const char*>(field->name))
            out << shownValue(config, name, field) << "\n";
    });
    return 0;
}

int set(ConfigInfo& config, const std::string& typed, const std::string& given, std::ostream& err)
{
    const std::string name = fieldNamed(config, typed, err);
    if (name.empty())
        return 2;
    if (isInternal(name)) {
        err << "tarnwick-cli: " << Localization::format("cli_kept_by_client", {name}) << "\n";
        return 2;
    }
    // userPass goes through setUserPass and save rather than through the XML rewrite below.
    if (name == "userPass") {
        // The file would drop it at once: say so rather than report success.
        if (config.savePasswordServer() == 0) {
            err << "tarnwick-cli: " << Localization::text("cli_password_not_saved") << "\n";
            return 2;
        }
        config.setUserPass(given);
        return config.save() ? 0 : 2;
    }
    // Works on a parsed copy of the saved XML. The configuration itself changes only through
    // loadXmlData, after every check has passed.
    const std::string bytes = config.xmlData();
    auto document = TarnwickEntity::readDocument(bytes);
    if (!document) {
        err << "tarnwick-cli: " << Localization::text("cli_config_unreadable") << "\n";
        return 2;
    }
    for (xmlNodePtr child = xmlDocGetRootElement(document.get())->children; child; child = child->next) {
        // Every element bearing the name is rewritten; a refused value returns before anything is
        // saved.
        if (child->type != XML_ELEMENT_NODE || name != reinterpret_cast<const char*>(child->name))
            continue;
        xmlChar* type = xmlGetProp(child, reinterpret_cast<const xmlChar*>("type"));
        const bool integer = type && std::string(reinterpret_cast<const char*>(type)) == "integer";
        xmlFree(type);
        const auto value = checkedValue(name, given, integer, err);
        if (!value)
            return 2;
        // Clearing first drops the old content. xmlNodeAddContent then takes the value as raw
        // text, so a character such as & is escaped on output rather than read as an entity
        // reference.
        xmlNodeSetContent(child, nullptr);
        xmlNodeAddContent(child, reinterpret_cast<const xmlChar*>(value->c_str()));
    }
    xmlChar* text = nullptr;
    int length = 0;
    // The whole document is serialised to UTF-8 and handed back to the configuration, which must
    // accept it before it is saved.
    xmlDocDumpMemoryEnc(document.get(), &text, &length, "UTF-8");
    const std::string updated(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    xmlFree(text);
    if (!config.loadXmlData(updated) || !config.save()) {
        err << "tarnwick-cli: " << Localization::text("cli_config_not_saved") << "\n";
        return 2;
    }
    return 0;
}

}  // namespace

int ConfigCommand::run(ConfigInfo& config, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (!arguments.empty() && arguments[0] == "show") {
        const auto has = [&arguments](const char* option) { return std::find(arguments.begin() + 1, arguments.end(), option) != arguments.end(); };
        // show takes only --all and --json after it: known counts the distinct options present,
        // and it must equal the number of words after show. Example: "show --json" gives 1 against
        // 1; "show --all --all" gives 1 against 2 and falls through to the usage message.
        const size_t known = (has("--all") ? 1 : 0) + (has("--json") ? 1 : 0);
        if (known == arguments.size() - 1)
            return show(config, has("--all"), has("--json"), out);
    }
    // get and set need exact word counts; anything else, including show with an unknown option,
    // ends in the usage message.
    if (arguments.size() == 2 && arguments[0] == "get")
        return get(config, arguments[1], out, err);
    if (arguments.size() == 3 && arguments[0] == "set")
        return set(config, arguments[1], arguments[2], err);
    err << Localization::format("cli_usage", {"tarnwick-cli config show [--all] [--json] | config get FIELD | config set FIELD VALUE"}) << "\n";
    return CommandLine::usageFailed;
}

}  // namespace tarnwick
