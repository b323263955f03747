/*
 * Implements an entry's locked text storage, its copying, comparison and debug text, and the
 * static helpers that turn a name into a type code, a code into a label, and a byte count into a
 * size string. The texts and the thumbnail are guarded by textMutex_, and each read or write takes
 * it for one field. The value fields are atomics read one at a time, and the children go through
 * monitor_. getFileTypeByFileName reads typeTable, setFileType stores its result in fileExt, and
 * getFileTypeString turns fileExt back into a label.
 */
#include "model/fileInformation.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <utility>

namespace tarnwick {

namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Only A to Z are folded, so a non-ASCII letter in an extension stays as it is and matches no row.
std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The text after the last "." of the last path component; empty when none.
std::string extensionOf(const std::string& name)
{
    // Taking the last component first keeps a dot in a folder name out of the result:
    // "dir.v2/readme" gives "", "a/Report.PDF" gives "PDF", and "name." also gives "".
    auto slash = name.find_last_of('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    auto dot = last.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    return last.substr(dot + 1);
}

struct TypeRow {
    std::int64_t code;
    std::vector<const char*> extensions;
};

// Searched in this order; the first match decides.
const std::vector<TypeRow>& typeTable()
{
    // Each extension appears in only one row. wav and m4a share code 3 with the video types, not
    // code 6 with caf and mp3.
    static const std::vector<TypeRow> table = {
        {2, {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "tif", "tiff"}},
        {5, {"txt"}},
        {6, {"caf", "mp3"}},
        {3, {"mov", "3gp", "mp4", "m4v", "wav", "m4a", "qt"}},
        {14, {"ppt", "pptx"}},
        {7, {"doc", "docx"}},
        {9, {"xls", "xlsx"}},
        {24, {"csv"}},
        {10, {"rtf"}},
        {11, {"xps"}},
        {8, {"pdf"}},
        {12, {"xbd"}},
        {13, {"xdw"}},
        {22, {"htm", "html"}},
        {23, {"ehtml"}},
    };
    return table;
}

}  // namespace

// Returns a copy of the optional made under the lock, so the caller's string stays valid whatever
// later setters do.
std::optional<std::string> fileInformation::text(Text field) const
{
    std::lock_guard lock(textMutex_);
    return texts_[static_cast<int>(field)];
}

void fileInformation::setText(Text field, std::optional<std::string> value)
{
    std::lock_guard lock(textMutex_);
    texts_[static_cast<int>(field)] = std::move(value);
}

// The thumbnail shares textMutex_ with the texts. The bytes are const, so holders of the pointer
// can share them without the lock.
std::shared_ptr<const std::string> fileInformation::thumb() const
{
    std::lock_guard lock(textMutex_);
    return thumb_;
}

void fileInformation::setThumb(std::shared_ptr<const std::string> image)
{
    std::lock_guard lock(textMutex_);
    thumb_ = std::move(image);
}

// Copies the child pointers under monitor_, so a caller can walk them without holding the lock
// while a listing refills childrens_.
fileInformation::Children fileInformation::childrensSnapshot() const
{
    std::lock_guard lock(monitor_);
    return childrens_;
}

std::int64_t fileInformation::accessType() const
{
    // canEdit wins over editpermission: with both at 1 the result is 1, with only editpermission
    // at 1 it is 2, and anything else, including the 0 defaults, is 3.
    if (canEdit() == 1)
        return 1;
    if (editpermission() == 1)
        return 2;
    return 3;
}

bool fileInformation::isShortCutOfFolder() const
{
    return endsWith(displayName(), ".folder.fvrt");
}

bool fileInformation::isShortCutOfFile() const
{
    auto name = displayName();
    // A name ending in ".folder.fvrt" also ends in ".fvrt", so it is excluded here to keep the two
    // shortcut tests exclusive.
    return endsWith(name, ".fvrt") && !endsWith(name, ".folder.fvrt");
}

std::shared_ptr<fileInformation> fileInformation::copy() const
{
    auto other = std::make_shared<fileInformation>();
    {
        std::lock_guard lock(textMutex_);
        // Taking the new entry's lock after this one's cannot deadlock, because no other thread
        // can reach other yet.
        std::lock_guard otherLock(other->textMutex_);
        for (int i = 0; i < static_cast<int>(Text::count); ++i)
            other->texts_[i] = texts_[i];
        // The url belongs to this entry's display only.
        other->texts_[static_cast<int>(Text::url)].reset();
    }
    // isStartDownloadThumbnail, copyFromOtherApp, isSearchResult and the two index fields keep
    // their initial values.
    other->setFileType(fileType());
    other->setFileSize(fileSize());
    other->setIsEmpty(isEmpty());
    other->setFileExt(fileExt());
    other->setCanEdit(canEdit());
    other->setEditpermission(editpermission());
    other->setOfflineflg(offlineflg());
    other->setExpiretime(expiretime());
    other->setIsOffLineMode(isOffLineMode());
    other->setIsManager(isManager());
    other->setIsReadOnly(isReadOnly());
    return other;
}

bool fileInformation::compareFileInformation(const fileInformation& o) const
{
    if (this == &o)
        return true;
    // Both text sets are read under their own locks, one after the other, so
    // two threads comparing a pair in opposite order cannot deadlock.
    std::array<std::optional<std::string>, static_cast<int>(Text::count)> mine, theirs;
    {
        std::lock_guard lock(textMutex_);
        std::copy(std::begin(texts_), std::end(texts_), mine.begin());
    }
    {
        std::lock_guard lock(o.textMutex_);
        std::copy(std::begin(o.texts_), std::end(o.texts_), theirs.begin());
    }
    auto same = [&](Text t) { return mine[static_cast<int>(t)] == theirs[static_cast<int>(t)]; };
    // Every text except url must match, with an absent text differing from an empty one. Of the
    // value fields copy() carries, all but isReadOnly and isManager are compared.
    return same(Text::fileId) && fileType() == o.fileType() && fileSize() == o.fileSize() && same(Text::displayName) &&
           same(Text::lastModifiedTime) && same(Text::accessiBility) && same(Text::fullPath) && isEmpty() == o.isEmpty() &&
           fileExt() == o.fileExt() && same(Text::uk) && same(Text::folderid) && same(Text::fatherid) && same(Text::author) && same(Text::deviceid) &&
           same(Text::cryptoFileName) && canEdit() == o.canEdit() && editpermission() == o.editpermission() && same(Text::timestamp) &&
           same(Text::ownername) && same(Text::creationdate) && same(Text::owner) && same(Text::authorname) && offlineflg() == o.offlineflg() &&
           expiretime() == o.expiretime() && isOffLineMode() == o.isOffLineMode() && same(Text::lockUserId) && same(Text::lockUserName) &&
           same(Text::lockStartTime) && same(Text::actionType) && same(Text::actionFileType) && same(Text::actionProgress) && same(Text::actionSrc) &&
           same(Text::actionDest);
}

std::string fileInformation::description() const
{
    std::ostringstream out;
    out << "<fileInformation";
// An absent text prints as =(null), so it can be told apart from an empty one, which prints as "".
#define TARNWICK_DESCRIBE_TEXT(name, Name)        \
    if (auto value = text(Text::name))            \
        out << " " #name "=\"" << *value << "\""; \
    else                                          \
        out << " " #name "=(null)";
    TARNWICK_FILE_TEXT_FIELDS(TARNWICK_DESCRIBE_TEXT)
#undef TARNWICK_DESCRIBE_TEXT
#define TARNWICK_DESCRIBE_VALUE(type, name, Name, initial) out << " " #name "=" << +name();
    TARNWICK_FILE_VALUE_FIELDS(TARNWICK_DESCRIBE_VALUE)
#undef TARNWICK_DESCRIBE_VALUE
    out << " childrens=" << childrensSnapshot().size() << ">";
    return out.str();
}

std::int64_t fileInformation::getFileTypeByFileName(const std::string& name)
{
    // "Photos/IMG.JPG" lowers to "jpg" and returns 2. A name with no extension, or with one in no
    // row, gives 0.
    auto extension = asciiLower(extensionOf(name));
    if (extension.empty())
        return 0;
    for (const auto& row : typeTable()) {
        for (const char* candidate : row.extensions) {
            if (extension == candidate)
                return row.code;
        }
    }
    return 0;
}

void fileInformation::setFileType(fileInformation& entry)
{
    // A folder gets 15, the code getFileTypeString labels as a folder, whatever its name. The
    // result goes to fileExt, not fileType.
    if (entry.isFolder()) {
        entry.setFileExt(15);
        return;
    }
    entry.setFileExt(getFileTypeByFileName(entry.displayName()));
}

std::string fileInformation::getFileTypeString(const fileInformation& entry)
{
    switch (entry.fileExt()) {
    case 1: return "イベント";
    case 2: return "写真";
    case 3: return "動画";
    case 4: return "通話";
    case 5: return "メモ";
    case 6: return "録音";
    case 7: return "ワード";
    case 8: return "PDF";
    case 9: return "エクセル";
    case 10: return "RTF";
    case 11: return "XPS";
    case 12: return "XBD";
    case 13: return "XDW";
    case 14: return "パワーポイント";
    case 15: return "フォルダ";
    case 16: return "送信中";
    case 21: return "ショートカット";
    case 22: return "HTML";
    case 23: return "EHTML";
    case 24: return "CSV";
    default: return "不明";
    }
}

std::string fileInformation::formatFileSize(std::int64_t bytes)
{
    constexpr double kilo = 1024.0;
    char text[64];
    // Each unit is 1024 of the one below. 1536 gives "1.5 KB", while 1048575, still under the MB
    // bound, rounds to "1024.0 KB". Values under 1024, negatives included, print as whole bytes.
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    } else if (bytes < 1048576) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / kilo);
    } else if (bytes < 1073741824) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (kilo * kilo));
    } else if (bytes <= 1099511627775LL) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (kilo * kilo * kilo));
    } else {
        std::snprintf(text, sizeof text, "%.1f TB", static_cast<double>(bytes) / (kilo * kilo * kilo * kilo));
    }
    return text;
}

}  // namespace tarnwick
