// The print service: registering a file, listing and deleting the
// registrations, and their previews.
#include "server/StorageServer.h"

#include "server/FileDescriptor.h"
#include "server/ListenerStream.h"
#include "server/Replies.h"
#include "server/ServerText.h"
#include "server/Thumbnailer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

namespace tarnwick {

namespace {

// Files over 20 MiB, that is 20,971,520 bytes, are refused with "-2" before anything is stored.
const int64_t kPrintSizeLimit = 20 * 1024 * 1024;
// Counted per user over every row in prints, whatever its end date; with 49 rows the next is still
// accepted.
const int64_t kPrintMaxRegistrations = 50;
// The print service turns these kinds of document into prints; any other is
// registered, and listed with this error code, but never printable.
const char* const kPrintableExtensions[] = {"pdf", "doc",  "docx", "xls", "xlsx", "ppt", "pptx", "txt",
                                            "jpg", "jpeg", "png",  "gif", "bmp",  "tif", "tiff"};
const char* const kUnprintableFormat = "3";
const int kPrintPictureEdge = 160;

bool printable(const std::string& name)
{
    // Only the text after the last dot counts: "report.final.PDF" gives "pdf" and is printable,
    // while "README" or "notes." are not.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = ServerText::lower(name.substr(dot + 1));
    return std::any_of(std::begin(kPrintableExtensions), std::end(kPrintableExtensions),
                       [&extension](const char* known) { return extension == known; });
}

// Picture names are made here as hex; anything else in the address could
// reach outside the pictures' folder.
bool pictureName(const std::string& name)
{
    // Uppercase letters, a slash or a dot fail, and so does an empty stored picture name.
    return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void StorageServer::print(const User& user, const httplib::Request& req, httplib::Response& res)
{
    // Every outcome, refusals included, is a 200 XML reply; the detail element carries either the
    // print number or a negative code.
    auto reply = [&res](const std::string& detail, const std::string& why) {
        Replies::xml(res, 200,
                     "<NetPrintResult xmlns=\"" + std::string(Replies::kNamespace) + "\"><ResultInfo>" + Replies::element("detail", detail) +
                         Replies::element("faultdetail", why) + "</ResultInfo></NetPrintResult>");
    };
    Target target;
    std::optional<Entry> entry;
    // The entry is looked up only when the header path resolves and the user may see it, so a
    // hidden file, a missing one and a folder all end in "-3".
    if (resolveHeaderPath(user, header(req, "x-zks-netprint-file"), target) && access(user, target).visible)
        entry = entries_.find(target.tree, target.path);
    if (!entry || entry->folder)
        return reply("-3", "");
    if (entry->size > kPrintSizeLimit)
        return reply("-2", "");
    int64_t count = ServerText::toInt(db_.value("SELECT COUNT(*) FROM prints WHERE user_id = ?", {std::to_string(user.id)}));
    if (count >= kPrintMaxRegistrations)
        return reply("-4", "");
    // The keep days fall back to 7 and are raised to at least 1, so "0" or "-5" keeps the
    // registration for one 86,400-second day.
    int64_t days = std::max<int64_t>(1, ServerText::toInt(header(req, "x-zks-netprint-keepday"), 7));
    // A document the service cannot convert is still registered: the user
    // learns why it will not print from the list.
    const bool convertible = printable(entry->name);
    // Any value modulo 90,000,000 lies in 0..89,999,999, so the number always has eight digits,
    // from 10000000 to 99999999.
    std::string printId = convertible ? std::to_string(10000000 + std::stoll(ServerText::randomHex(4), nullptr, 16) % 90000000) : "";
    // Thumbnailer decodes only PNG, JPEG, GIF and BMP content, so a PDF or an Office document gets
    // an empty picture column.
    std::string picture = convertible ? keepPrintPicture(*entry) : "";
    int64_t now = ServerText::nowSeconds();
    // The random key names the row to printList and printDelete; result code "0" marks a printable
    // registration.
    db_.exec(
        "INSERT INTO prints(user_id, key, file_name, print_id, upload_date, end_date, access_key, result_code, "
        "picture) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {std::to_string(user.id), ServerText::randomHex(8), entry->name, printId, ServerText::httpDate(now), ServerText::httpDate(now + days * 86400),
         ServerText::randomHex(4), convertible ? "0" : kUnprintableFormat, picture});
    reply(convertible ? printId : "0", "");
}

std::string StorageServer::printPicturePath(const std::string& name) const
{
    return dataDir_ + "/netprint/" + name + ".jpg";
}

// The service keeps its own preview, so it outlives changes to the file.
std::string StorageServer::keepPrintPicture(const Entry& entry)
{
    std::string image = Thumbnailer::scaled(entries_.blobPath(entry.blob), kPrintPictureEdge, kPrintPictureEdge);
    if (image.empty())
        return "";
    std::string name = ServerText::randomHex(16);
    std::string path = printPicturePath(name);
    ::mkdir((dataDir_ + "/netprint").c_str(), 0700);
    // Writing to a side file and renaming it means printPicture never reads a half-written JPEG.
    std::string partial = path + ".part";
    FileDescriptor fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return "";
    bool written = ::write(fd.get(), image.data(), image.size()) == static_cast<ssize_t>(image.size());
    // A short write or a failed rename removes the side file and returns no name, so the row
    // records no picture.
    if (!written || ::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return "";
    }
    return name;
}

void StorageServer::printPicture(const std::string& name, httplib::Response& res)
{
    std::string image;
    if (pictureName(name)) {
        FileDescriptor fd(::open(printPicturePath(name).c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<char> buf(FileDescriptor::kReadBlock);
        ssize_t got = 0;
        // Reading stops when open failed, at end of file or on a read error.
        while (fd.get() >= 0 && (got = ::read(fd.get(), buf.data(), buf.size())) > 0)
            image.append(buf.data(), static_cast<size_t>(got));
    }
    // An invalid name, a missing or unreadable file and a zero-byte file all give the same 404.
    if (image.empty())
        return Replies::fault(res, 404, "NoSuchKey", "No such picture.");
    res.status = 200;
    res.set_content(image, "image/jpeg");
}

void StorageServer::printList(const User& user, const httplib::Request& req, httplib::Response& res)
{
    DbRows rows;
    db_.exec(
        "SELECT key, file_name, print_id, upload_date, end_date, access_key, result_code, picture FROM prints "
        "WHERE user_id = ? ORDER BY id",
        {std::to_string(user.id)}, &rows);
    // Previews are served where the list was asked for.
    const ListenerStream* stream = ListenerStream::current();
    // The thumbnail URLs use the request's Host header and the scheme of the listener that took
    // this request.
    const std::string base = std::string(stream && stream->secure() ? "https" : "http") + "://" + req.get_header_value("Host") + kPrintPicturePath;
    auto field = [](const char* name, const std::string& text) {
        return "<" + std::string(name) + " type=\"string\">" + ServerText::xmlEscape(text) + "</" + name + ">";
    };
    std::string doc = "<NetPrintList xmlns=\"" + std::string(Replies::kNamespace) + "\">";
    for (const auto& r : rows) {
        // r[0] to r[7] follow the SELECT order; printableCount is 1 only for result "0", and
        // printFinishCount is always 0.
        doc += "<FileInfo>" + field("Key", r[0]) + field("resultCode", r[6]) + field("fileName", r[1]) + field("printID", r[2]) +
               field("uploadDate", r[3]) + field("endDate", r[4]) + field("thumbnail", r[7].empty() ? "" : base + r[7]) + field("accessKey", r[5]) +
               field("printableCount", r[6] == "0" ? "1" : "0") + field("printFinishCount", "0") + "</FileInfo>";
    }
    Replies::xml(res, 200, doc + "</NetPrintList>");
}

void StorageServer::printDelete(const User& user, const std::string& key, httplib::Response& res)
{
    // The lock spans the lookup, the delete and the unlink, so the picture removed is that of the
    // row deleted.
    std::lock_guard guard(db_.mutex());
    DbRows rows;
    // Both user and key must match, so another user's key ends in the same 404 as an unknown one.
    db_.exec("SELECT picture FROM prints WHERE user_id = ? AND key = ?", {std::to_string(user.id), key}, &rows);
    if (rows.empty())
        return Replies::fault(res, 404, "NoSuchKey", "No such print registration.");
    db_.exec("DELETE FROM prints WHERE user_id = ? AND key = ?", {std::to_string(user.id), key});
    // The stored name is checked again before it becomes a path; an empty name unlinks nothing.
    if (pictureName(rows[0][0]))
        ::unlink(printPicturePath(rows[0][0]).c_str());
    res.status = 200;
}

}  // namespace tarnwick
