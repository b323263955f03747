/*
 * Answers where the application keeps its files and which names and keys it accepts.
 * documentDirectory picks the data folder from XDG_DATA_HOME or the home folder and caches the
 * answer while those variables stay the same. temporaryDirectory, fullPathOfTempFile and
 * pathOfConfigEntity build on it, and fullPathOfTempFile refuses unsafe names and creates missing
 * folders with owner-only permissions. pathOfConfigEntity falls back to the older location
 * directly in the data folder when loading. The remaining functions classify server path keys,
 * check typed file names against illegal characters and reserved device names, percent-escape
 * paths for URLs and wrap stat and remove calls.
 */
#include "model/Path.h"

#include "model/fileInformation.h"
#include "platform/AlertView.h"
#include "platform/SystemLog.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

const char* const kApplicationName = "tarnwick";
const char* const kConfigCategory = "do_not_delete_config";

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// Characters that may stand in a URL as they are: RFC 2396's unreserved
// and reserved sets. Everything else, "%" and "#" included, is escaped.
bool isLegalURLCharacter(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero, so a zero byte would count as legal without the
    // second test.
    return std::strchr("-_.!~*'();/?:@&=+$,", c) != nullptr && c != '\0';
}

const std::vector<std::string>& reservedDeviceNames()
{
    static const std::vector<std::string> names = [] {
        // Six fixed names plus COM1 to COM10 and LPT1 to LPT10, 26 in all, built once on first
        // use.
        std::vector<std::string> list = {"AUX", "CLOCK$", "CON", "CONFIG$", "NUL", "PRN"};
        for (int i = 1; i <= 10; ++i) {
            list.push_back("COM" + std::to_string(i));
            list.push_back("LPT" + std::to_string(i));
        }
        return list;
    }();
    return names;
}

std::string homeDirectory()
{
    // An empty HOME is passed over, then the password database is asked, then /tmp is used.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

// One path component that stays where it is put.
bool isSafeComponent(const std::string& part)
{
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos && part.find('\0') == std::string::npos;
}

bool isSafeCategory(const std::string& category)
{
    size_t start = 0;
    while (true) {
        auto slash = category.find('/', start);
        // Splits on each slash; a leading, trailing or doubled slash yields an empty part and
        // fails, as do "." and "..". For the last part, slash - start exceeds the rest and substr
        // takes all of it.
        if (!isSafeComponent(category.substr(start, slash - start)))
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

}  // namespace

std::string Path::urlPathFromPath(const std::string& path)
{
    return urlPathFromPath(path, "");
}

std::string Path::urlPathFromPath(const std::string& path, const std::string& legalURLCharactersToBeEscaped)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() * 3);
    for (unsigned char c : path) {
        // Example: a space, 0x20, becomes "%20"; a legal character listed in the second argument
        // is escaped too.
        bool escape = !isLegalURLCharacter(c) || legalURLCharactersToBeEscaped.find(static_cast<char>(c)) != std::string::npos;
        if (!escape) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0x0F]);
    }
    return out;
}

bool Path::isPdfPath(const std::string& path)
{
    return startsWith(path, "/PDF/") || startsWith(path, "/SHAREPDF/");
}

bool Path::isFavoriteFolder(const std::string& path)
{
    return path == "/FOLDER/.Favorite." || startsWith(path, "/FOLDER/.Favorite./") || path == "UK_FVRTFOLDER";
}

std::optional<std::string> Path::fileFormOfFolder(const std::string& folderKey)
{
    // Swaps only the prefix, whose length substr skips: "/FOLDER/a" becomes "/FILE/a", and
    // "/SHAREFOLDER/a" becomes "/SHAREFILE/a".
    if (startsWith(folderKey, "/FOLDER"))
        return "/FILE" + folderKey.substr(7);
    if (startsWith(folderKey, "/SHAREFOLDER"))
        return "/SHAREFILE" + folderKey.substr(12);
    return std::nullopt;
}

bool Path::isBackupFolder(const fileInformation& entry)
{
    auto fullPath = entry.fullPath();
    // The trailing slash keeps a sibling such as "/BackupFolder2" out.
    if (fullPath != "/BackupFolder" && !startsWith(fullPath, "/BackupFolder/"))
        return false;
    auto uk = entry.uk();
    // Shared entries under the backup folder do not count.
    return !startsWith(uk, "/SHAREFOLDER") && !startsWith(uk, "/SHAREFILE");
}

bool Path::checkFileName(const std::string& name)
{
    auto key = fileNameMessageKey(name);
    if (!key)
        return true;
    // Shows the alert as a side effect, so callers that only need the reason use
    // fileNameMessageKey.
    AlertView::alertWithTitle("alert", *key).show();
    return false;
}

std::optional<std::string> Path::fileNameMessageKey(const std::string& name)
{
    // The order of checks decides the message: "a:." reports the illegal character, not the
    // trailing dot.
    if (name.empty())
        return "message_please_input_file_folder_name";
    if (hasIllegalCharacter(name))
        return "message_word_can_not_use_for_file_folder_name";
    if (hasIllegalSuffix(name))
        return "message_point_space_can_not_use_for_name_end";
    if (isSpecialFileName(name) || hasSpecialPrefix(name))
        return "message_can_not_use_for_plan_name";
    return std::nullopt;
}

bool Path::hasIllegalCharacter(const std::string& name)
{
    return name.find_first_of("\\/:|*?<>\"") != std::string::npos;
}

bool Path::hasIllegalSuffix(const std::string& name)
{
    return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

bool Path::isSpecialFileName(const std::string& name)
{
    for (const auto& reserved : reservedDeviceNames()) {
        if (equalsIgnoringCase(name, reserved))
            return true;
    }
    return false;
}

bool Path::hasSpecialPrefix(const std::string& name)
{
    for (const auto& reserved : reservedDeviceNames()) {
        // Case-insensitive prefix test: "con.txt" and "Com1.log" match, "cons.txt" does not.
        if (string(name, reserved + "."))
            return true;
    }
    return false;
}

bool Path::string(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string Path::documentDirectory()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Asked for with every reply, whose policies are saved each time: the
    // answer is kept while the variables it comes from stay as they were.
    struct Known {
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        std::string folder;
    };
    static std::mutex mutex;
    static std::optional<Known> known;
    // Unchanged means both unset, or both set to the same text.
    auto same = [](const std::optional<std::string>& kept, const char* now) { return kept ? now && *kept == now : !now; };
    std::lock_guard lock(mutex);
    if (known && same(known->dataHome, dataHome) && same(known->home, home))
        return known->folder;
    // XDG rules: a relative XDG_DATA_HOME is ignored.
    fs::path base = (dataHome && dataHome[0] == '/') ? fs::path(dataHome) : fs::path(homeDirectory()) / ".local" / "share";
    known = Known{dataHome ? std::optional<std::string>(dataHome) : std::nullopt, home ? std::optional<std::string>(home) : std::nullopt,
                  (base / kApplicationName).string()};
    return known->folder;
}

std::string Path::temporaryDirectory()
{
    return (fs::path(documentDirectory()) / "tmp").string();
}

std::string Path::fullPathOfTempFile(const std::string& name, const std::string& category)
{
    std::string folder = category;
    if (folder.empty()) {
        auto dot = name.find_last_of('.');
        // "report.pdf" goes to "pdf"; a name with no dot, or ending in a dot, goes to "other".
        folder = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        if (folder.empty())
            folder = "other";
    }
    if (!isSafeComponent(name) || !isSafeCategory(folder)) {
        SystemLog::error("refused temporary file name \"%s\" in \"%s\"", name.c_str(), folder.c_str());
        // An empty result means refused or uncreatable; callers test for it.
        return {};
    }
    auto directory = fs::path(temporaryDirectory()) / folder;
    if (!createIfNotExistDir(directory.string()))
        return {};
    return (directory / name).string();
}

std::string Path::pathOfConfigEntity(const std::string& name, bool forSave)
{
    auto current = fullPathOfTempFile(name + ".xml", kConfigCategory);
    // Saving always targets the current location, even when it is empty. Loading falls back to the
    // older one in the data folder only when the current file is absent and the older exists.
    // Computing current creates its folder even for a load.
    if (forSave || (!current.empty() && fileExistsAtPath(current)))
        return current;
    auto earlier = (fs::path(documentDirectory()) / (name + ".xml")).string();
    return fileExistsAtPath(earlier) ? earlier : current;
}

bool Path::createIfNotExistDir(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code error;
    if (fs::is_directory(path, error))
        return true;
    fs::path built;
    for (const auto& part : fs::path(path)) {
        built /= part;
        // Iterating a path yields the root "/" and, after a trailing slash, an empty part; neither
        // is made.
        if (part == "/" || part.empty())
            continue;
        // EEXIST is tolerated even when the entry is a file; the final is_directory check catches
        // that.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return fs::is_directory(path, error);
}

bool Path::fileExistsAtPath(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a dangling link counts as absent.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::uint64_t Path::sizeOfFile(const std::string& path, Error* error)
{
    struct stat info {};
    // 0 is also the size of an empty file; only error tells the two cases apart.
    if (::stat(path.c_str(), &info) == 0)
        return static_cast<std::uint64_t>(info.st_size);
    if (error) {
        // errno is saved before strerror and the string work can change it.
        int code = errno;
        *error = Error{"NSPOSIXErrorDomain", code, std::strerror(code) + (": " + path), {}, nullptr};
    }
    return 0;
}

void Path::deleteFile(const std::string& path)
{
    std::error_code ignored;
    // Removes a folder with all it holds; a missing path or a failure is silently ignored.
    fs::remove_all(path, ignored);
}

void Path::deletePDFXmlInfoFile()
{
    // Both locations: removing only the new one would let an older copy
    // come back at the next load.
    deleteFile(pathOfConfigEntity("PDFEditorInfo", true));
    deleteFile((fs::path(documentDirectory()) / "PDFEditorInfo.xml").string());
}

}  // namespace tarnwick
