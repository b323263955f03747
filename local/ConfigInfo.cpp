/*
 * Writes ConfigInfo's settings to XML child elements and reads them back, expanding the
 * TARNWICK_CONFIG_FIELDS list once per operation into calls of small per-kind helpers. Writing and
 * reading each hold the object's mutex across the whole list, so they handle one consistent set of
 * values. The user password stays in its field as Base64-encoded cipher text and is decrypted only
 * when asked for. Descriptions show password values as a marker.
 */
#include "local/ConfigInfo.h"

#include "local/APBase64Converter.h"
#include "local/TextValue.h"
#include "local/cc_crypto.h"

#include <cstring>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace tarnwick {

namespace {

// Key and initialisation vector of the stored password, one and the same.
const std::string& passwordKey()
{
    // The explicit length makes the string hold exactly these 16 bytes, whatever their values.
    static const std::string key("\x7e\x3a\x95\xc1\xd0\x4f\x2b\x68\xa1\xc9\xe5\x73\x0d\x8f\x46\xb2", 16);
    return key;
}

using Children = std::unordered_map<std::string_view, xmlNodePtr>;

// The first child element of each name.
Children childrenByName(xmlNodePtr root)
{
    Children children;
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !child->name)
            continue;
        // emplace leaves an existing entry alone, so a repeated name keeps its first element. The
        // keys view the nodes' own names and stay valid only while the tree lives.
        children.emplace(reinterpret_cast<const char*>(child->name), child);
    }
    return children;
}

void addString(xmlNodePtr root, const char* name, const std::string& value)
{
    TarnwickEntity::addField(root, name, "string", value);
}

void addInteger(xmlNodePtr root, const char* name, std::int64_t value)
{
    TarnwickEntity::addField(root, name, "integer", std::to_string(value));
}

// A flag is written as an integer element, so the file does not tell flags apart from integers.
void addFlag(xmlNodePtr root, const char* name, std::int8_t value)
{
    addInteger(root, name, value);
}

// The stored password is written only where the company lets clients keep
// it; otherwise it lives in memory for this run and the element stays empty.
void addSecret(xmlNodePtr root, const char* name, const std::string& value, bool mayKeep)
{
    addString(root, name, mayKeep ? value : std::string());
}

void addTransient(xmlNodePtr root, const char* name, const std::string&)
{
    addString(root, name, {});
}

const xmlNodePtr* find(const Children& children, const char* name)
{
    auto it = children.find(name);
    return it == children.end() ? nullptr : &it->second;
}

void readString(const Children& children, const char* name, std::string& field)
{
    // A missing element leaves the field as it was, so older files keep the defaults for fields
    // they lack.
    if (auto element = find(children, name))
        field = TarnwickEntity::textOf(*element);
}

void readInteger(const Children& children, const char* name, std::int64_t& field)
{
    if (auto element = find(children, name))
        field = TextValue::integerValue(TarnwickEntity::textOf(*element));
}

void readFlag(const Children& children, const char* name, std::int8_t& field)
{
    if (auto element = find(children, name)) {
        // Only the low eight bits are kept: "300" gives 300 & 0xFF = 44, and "-1" gives 0xFF,
        // which reads back as -1.
        field = static_cast<std::int8_t>(static_cast<std::uint8_t>(TextValue::integerValue(TarnwickEntity::textOf(*element)) & 0xFF));
    }
}

void readSecret(const Children& children, const char* name, std::string& field)
{
    // The element's text is stored unchanged as cipher text; userPass() decrypts it when asked.
    readString(children, name, field);
}

// Passwords typed into a password change stay in memory; a plain-text copy
// left in the file by an earlier version is not taken up again.
void readTransient(const Children&, const char*, std::string&) {}

// Descriptions end up in logs: no password appears in them.
void describe(std::ostringstream& out, const char* name, const std::string& value)
{
    static const char* const secrets[] = {"proxyPass", "userPass", "oldPass", "theNewPass"};
    for (const char* secret : secrets) {
        // A secret name with an empty value falls through and prints as "", so a log still shows
        // that no password is set.
        if (std::strcmp(name, secret) == 0 && !value.empty()) {
            out << "\n  " << name << " = (hidden)";
            return;
        }
    }
    out << "\n  " << name << " = \"" << value << "\"";
}

void describe(std::ostringstream& out, const char* name, std::int64_t value)
{
    out << "\n  " << name << " = " << value;
}

void describe(std::ostringstream& out, const char* name, std::int8_t value)
{
    describe(out, name, static_cast<std::int64_t>(value));
}

}  // namespace

ConfigInfo::ConfigInfo() : TarnwickEntity("ConfigInfo") {}

std::string ConfigInfo::userPass() const
{
    // Only the copy is taken under the lock; decoding and decrypting run outside it.
    std::string stored;
    {
        std::lock_guard lock(mutex_);
        stored = userPass_;
    }
    auto cipherText = APBase64Converter::base64DataFromString(stored);
    auto plain = cc_crypto(cc_crypto::kDecrypt, passwordKey(), passwordKey()).CCCrypto(cipherText);
    // A failed decryption gives the empty password, not an error.
    return plain.value_or(std::string());
}

void ConfigInfo::setUserPass(const std::string& password)
{
    auto cipherText = cc_crypto(cc_crypto::kEncrypt, passwordKey(), passwordKey()).CCCrypto(password);
    // A failed encryption stores the empty string in place of the password.
    std::string stored = cipherText ? APBase64Converter::base64forData(*cipherText) : std::string();
    std::lock_guard lock(mutex_);
    // The change counter moves only when the stored text differs.
    if (userPass_ != stored) {
        userPass_ = std::move(stored);
        ++changes_;
    }
}

std::optional<std::uint64_t> ConfigInfo::changeCount() const
{
    std::lock_guard lock(mutex_);
    return changes_;
}

xmlNodePtr ConfigInfo::entity2XmlElement() const
{
    xmlNodePtr root = TarnwickEntity::entity2XmlElement();
    std::lock_guard lock(mutex_);
    // mayKeep is computed under the same lock as the writes below, so the decision matches the
    // values written.
    const bool mayKeep = savePasswordServer_ != 0 && passwordInKeyring_ == 0;
#define TARNWICK_CONFIG_WRITE_String(name) addString(root, #name, name##_);
#define TARNWICK_CONFIG_WRITE_Integer(name) addInteger(root, #name, name##_);
#define TARNWICK_CONFIG_WRITE_Flag(name) addFlag(root, #name, name##_);
#define TARNWICK_CONFIG_WRITE_Transient(name) addTransient(root, #name, name##_);
#define TARNWICK_CONFIG_WRITE_Secret(name) addSecret(root, #name, name##_, mayKeep);
#define TARNWICK_CONFIG_WRITE(kind, name, Name, initial) TARNWICK_CONFIG_WRITE_##kind(name)
    // Expands to one add call per field in list order, each call picking its helper from the
    // field's kind.
    TARNWICK_CONFIG_FIELDS(TARNWICK_CONFIG_WRITE)
#undef TARNWICK_CONFIG_WRITE
#undef TARNWICK_CONFIG_WRITE_Secret
#undef TARNWICK_CONFIG_WRITE_Transient
#undef TARNWICK_CONFIG_WRITE_Flag
#undef TARNWICK_CONFIG_WRITE_Integer
#undef TARNWICK_CONFIG_WRITE_String
    return root;
}

void ConfigInfo::xmlElement2Entity(xmlNodePtr root)
{
    // The element map is built before locking, since it touches only the XML tree.
    auto children = childrenByName(root);
    {
        std::lock_guard lock(mutex_);
#define TARNWICK_CONFIG_READ(kind, name, Name, initial) read##kind(children, #name, name##_);
        // Each read leaves fields whose elements are missing untouched. The counter below rises
        // once per load, even when nothing changed.
        TARNWICK_CONFIG_FIELDS(TARNWICK_CONFIG_READ)
#undef TARNWICK_CONFIG_READ
        ++changes_;
    }
    // The base class reads its part after the lock is released, so this mutex is never held during
    // that step.
    TarnwickEntity::xmlElement2Entity(root);
}

std::string ConfigInfo::description() const
{
    std::ostringstream out;
    out << "<ConfigInfo";
    std::lock_guard lock(mutex_);
#define TARNWICK_CONFIG_DESCRIBE(kind, name, Name, initial) describe(out, #name, name##_);
    TARNWICK_CONFIG_FIELDS(TARNWICK_CONFIG_DESCRIBE)
    TARNWICK_CONFIG_MEMORY_FIELDS(TARNWICK_CONFIG_DESCRIBE)
#undef TARNWICK_CONFIG_DESCRIBE
    out << ">";
    return out.str();
}

}  // namespace tarnwick
