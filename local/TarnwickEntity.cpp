#include "local/TarnwickEntity.h"

#include "local/LocalCache.h"
#include "model/Path.h"
#include "platform/SystemLog.h"

#include <libxml/parser.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Far beyond any configuration record; a larger file is not one of ours.
constexpr std::uintmax_t kLargestFile = 16 * 1024 * 1024;

struct DocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// One lock for every save in the process: the content of a record is taken
// and written under it, so two saves never interleave and the later one's
// content is what stays.
std::mutex& saveMutex()
{
    static std::mutex mutex;
    return mutex;
}

const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// Length of the well-formed UTF-8 sequence at text[i] whose character XML
// allows, or 0.
size_t xmlCharacterLength(std::string_view text, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size())
        return 0;
    std::uint32_t code = lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    bool shortest = (length == 2) || (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000);
    bool allowed = code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
    return shortest && allowed ? length : 0;
}

// Text as an XML document may hold it: whatever is not well-formed UTF-8 or
// not allowed in XML becomes U+FFFD, so a stray byte in one field can never
// make the whole file unreadable.
std::string xmlSafeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = xmlCharacterLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

void appendText(xmlNodePtr node, std::string& out)
{
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content) {
            out += reinterpret_cast<const char*>(child->content);
        } else if (child->type == XML_ELEMENT_NODE) {
            appendText(child, out);
        }
        // Entity references are not followed: a configuration file has no
        // document type, and following them lets a small file grow huge.
    }
}

void ignoreXmlMessage(void*, const char*, ...) {}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

void syncDirectory(const fs::path& directory)
{
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool writeAtomically(const std::string& path, std::string_view bytes)
{
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(fs::path(path).parent_path());
    return true;
}

// The folders that lead to the configuration.
std::array<fs::path, 3> configFolderChain()
{
    fs::path app = Path::documentDirectory();
    return {app, app / "tmp", app / "tmp" / LocalCache::kConfigCategory};
}

// The folders that lead to the configuration are the user's alone, also
// when an earlier version made them open to others.
void makeFolderChainPrivate()
{
    for (const fs::path& folder : configFolderChain()) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0) {
            ::chmod(folder.c_str(), info.st_mode & 0700);
        }
    }
}

bool isPrivate(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & 077) == 0;
}

// True when the file and the folders that lead to it are the user's alone.
bool isPrivateChain(const std::string& file)
{
    const auto folders = configFolderChain();
    return isPrivate(file) && std::all_of(folders.begin(), folders.end(), isPrivate);
}

std::optional<std::string> readSmallFile(const std::string& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error || size > kLargestFile)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

}  // namespace

TarnwickEntity::TarnwickEntity(std::string entityName) : entityName_(std::move(entityName)) {}

xmlNodePtr TarnwickEntity::entity2XmlElement() const
{
    return xmlNewNode(nullptr, xml(entityName_.c_str()));
}

void TarnwickEntity::xmlElement2Entity(xmlNodePtr) {}

std::string TarnwickEntity::description() const
{
    return "<" + entityName_ + ">";
}

xmlNodePtr TarnwickEntity::addField(xmlNodePtr parent, const char* name, const char* type, const std::string& value)
{
    auto safe = xmlSafeText(value);
    // xmlNewTextChild escapes the text; an empty value makes an empty element.
    xmlNodePtr child = xmlNewTextChild(parent, nullptr, xml(name), safe.empty() ? nullptr : xml(safe.c_str()));
    xmlNewProp(child, xml("type"), xml(type));
    return child;
}

std::string TarnwickEntity::textOf(xmlNodePtr element)
{
    std::string out;
    if (element)
        appendText(element, out);
    return out;
}

std::string TarnwickEntity::xmlData() const
{
    Doc doc(xmlNewDoc(xml("1.0")));
    xmlDocSetRootElement(doc.get(), entity2XmlElement());
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc.get(), &bytes, &size, "UTF-8", 0);
    std::string out(reinterpret_cast<const char*>(bytes), bytes ? static_cast<size_t>(size) : 0);
    xmlFree(bytes);
    return out;
}

TarnwickEntity::Document TarnwickEntity::readDocument(std::string_view bytes)
{
    Document none(nullptr, xmlFreeDoc);
    if (bytes.empty() || bytes.size() > kLargestFile)
        return none;
    xmlInitParser();
    // Encoding errors bypass the parser's own switches and go to the
    // thread's generic handler; silence it for this parse only.
    void* savedContext = xmlGenericErrorContext;
    xmlGenericErrorFunc savedHandler = xmlGenericError;
    xmlSetGenericErrorFunc(nullptr, ignoreXmlMessage);
    xmlDocPtr doc =
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlSetGenericErrorFunc(savedContext, savedHandler);
    return Document(doc, xmlFreeDoc);
}

bool TarnwickEntity::loadXmlData(std::string_view bytes)
{
    auto doc = readDocument(bytes);
    if (!doc)
        return false;
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (!root)
        return false;
    xmlElement2Entity(root);
    return true;
}

bool TarnwickEntity::save()
{
    std::lock_guard lock(saveMutex());
    // Policy headers arrive with every reply and store their values each
    // time; rewriting (and syncing) an unchanged file on every request
    // would cost more than the request itself. Even finding the folder
    // again (and making sure it exists) is a cost worth sparing each reply:
    // while the application folder is the same, only the file is looked at.
    // The file is looked for at most once a second: a file removed from
    // outside is back within that time, and a burst of replies costs no
    // more than one look.
    struct stat info {};
    const auto changes = changeCount();
    const auto now = std::chrono::steady_clock::now();
    if (changes && changes == lastSavedChanges_ && !lastSavedPath_.empty() && lastSavedHome_ == Path::documentDirectory() &&
        (now - lastFoundAt_ < kLookAgainAfter || ::stat(lastSavedPath_.c_str(), &info) == 0)) {
        if (now - lastFoundAt_ >= kLookAgainAfter)
            lastFoundAt_ = now;
        return true;
    }
    auto path = Path::pathOfConfigEntity(entityName_, true);
    if (path.empty()) {
        SystemLog::error("no folder for %s", entityName_.c_str());
        return false;
    }
    std::string bytes = xmlData();
    if (path == lastSavedPath_ && bytes == lastSavedBytes_ && ::stat(path.c_str(), &info) == 0) {
        lastSavedChanges_ = changes;
        lastFoundAt_ = now;
        return true;
    }
    makeFolderChainPrivate();
    SystemLog::info("Saving xml data to %s...", path.c_str());
    if (!writeAtomically(path, bytes)) {
        SystemLog::error("could not write %s: %s", path.c_str(), std::strerror(errno));
        lastSavedPath_.clear();
        return false;
    }
    lastSavedPath_ = path;
    lastSavedHome_ = Path::documentDirectory();
    lastSavedBytes_ = std::move(bytes);
    lastSavedChanges_ = changes;
    lastFoundAt_ = now;
    return true;
}

void TarnwickEntity::load()
{
    auto path = Path::pathOfConfigEntity(entityName_, false);
    auto bytes = readSmallFile(path);
    if (!bytes)
        return;
    const bool current = path == Path::pathOfConfigEntity(entityName_, true);
    if (!current) {
        // An earlier version may have left the file readable by others.
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
            ::chmod(path.c_str(), info.st_mode & 0700);
    }
    if (!loadXmlData(*bytes)) {
        SystemLog::error("ignored unreadable %s", path.c_str());
        // The next save replaces the file; keep what it held beside it, so a
        // damaged configuration can still be looked at and repaired.
        if (!bytes->empty() && !writeAtomically(path + ".unreadable", *bytes))
            SystemLog::error("could not keep a copy of %s", path.c_str());
        return;
    }
    // A save that would write these very bytes back (as every program start
    // does) leaves the file alone, provided it is where it belongs and as
    // private as a save would make it.
    if (current && isPrivateChain(path)) {
        std::lock_guard lock(saveMutex());
        lastSavedPath_ = path;
        lastSavedHome_ = Path::documentDirectory();
        lastSavedBytes_ = std::move(*bytes);
    }
}

}  // namespace tarnwick
