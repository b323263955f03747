/*
 * Formats file entries for the terminal and for JSON. sequenceLength checks each UTF-8 sequence.
 * quote and printable walk the text with it, passing valid multibyte characters through unchanged
 * and escaping single bytes. longLine gathers an entry's fields into one tab-separated line, with
 * each text field made printable.
 */
#include "cli/EntryFormat.h"

#include "app/AppDataManager.h"
#include "app/FileKindWord.h"
#include "local/NSDateRFC1123.h"
#include "platform/Localization.h"

#include <cstdio>
#include <ctime>

namespace tarnwick {

namespace {

// Length of the UTF-8 sequence starting at `at`, or 0 when it is malformed.
size_t sequenceLength(const std::string& text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and surrogate halves are malformed. Example: C0 80
    // decodes to 0, which is below the two-byte minimum of 0x80, so the result is 0.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string accessText(const fileInformation& entry, const std::string& user)
{
    // A top-level share is never renamed or deleted, yet its members write
    // into it unless the share lists them as read-only.
    const bool writable = entry.isFolder() && AppDataManager::isTopLevelSharedFolder(entry) ? !entry.isReadOnly() && !entry.isOffLineMode()
                                                                                            : !AppDataManager::isFileReadOnly(entry, user);
    if (!writable)
        return Localization::text("cli_access_read_only");
    // Writable entries with accessType 2 show as shared edit; all other writable entries show as
    // read-write.
    return Localization::text(entry.accessType() == 2 ? "cli_access_shared_edit" : "cli_access_read_write");
}

}  // namespace

std::string EntryFormat::quote(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = sequenceLength(text, i);
        if (length == 0) {
            // A malformed byte becomes the three UTF-8 bytes of U+FFFD, and the walk moves on by
            // one byte, so the bytes after it are checked afresh.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    return out + "\"";
}

std::string EntryFormat::printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = sequenceLength(text, i);
        if (length == 0) {
            // A stray byte such as 0x9B is a control sequence to some terminals.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
            ++i;
            continue;
        }
        const auto second = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && second >= 0x80 && second <= 0x9F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", second);
            out += escaped;
        } else if (length > 1) {
            out.append(text, i, length);
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
        i += length;
    }
    return out;
}

std::string EntryFormat::localTime(const std::string& httpDate)
{
    const auto time = NSDateRFC1123::dateFromRFC1123(httpDate);
    if (!time)
        return httpDate;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*time);
    std::tm local{};
    char text[32];
    // Falls back to the text as received when the local time cannot be worked out or cannot be
    // formatted.
    if (!localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
        return httpDate;
    return text;
}

std::string EntryFormat::longLine(const fileInformation& entry, const std::string& user, const std::string& shown, bool exactBytes)
{
    const std::string type = entry.isFolder() ? Localization::text("word_file_type_folder") : FileKindWord::of(entry);
    const auto bytes = static_cast<std::int64_t>(entry.fileSize());
    // Folders show "-" for size; with exactBytes a file shows its byte count instead of
    // formatFileSize's text.
    const std::string size = entry.isFolder() ? "-" : exactBytes ? std::to_string(bytes) : fileInformation::formatFileSize(bytes);
    // A missing name falls back to the user id, and a missing value to "-", so every line keeps
    // seven tab-separated fields.
    const std::string lock = entry.lockUserName().empty() ? (entry.lockUserId().empty() ? "-" : entry.lockUserId()) : entry.lockUserName();
    const std::string owner = entry.ownername().empty() ? (entry.owner().empty() ? "-" : entry.owner()) : entry.ownername();
    const std::string date = entry.lastModifiedTime().empty() ? "-" : localTime(entry.lastModifiedTime());
    return type + "\t" + size + "\t" + printable(date) + "\t" + printable(owner) + "\t" + printable(lock) + "\t" + accessText(entry, user) + "\t" +
           printable(shown);
}

}  // namespace tarnwick
