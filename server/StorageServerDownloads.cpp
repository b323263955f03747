// A stored file sent whole or by ranges, and its picture.
#include "server/StorageServer.h"

#include "server/FileDescriptor.h"
#include "server/ListenerStream.h"
#include "server/Replies.h"
#include "server/ServerText.h"
#include "server/Thumbnailer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

// Caps how much one sendFile call sends in a single provider callback.
const size_t kSendFileBlock = 8 * 1024 * 1024;

enum class RangeKind { None, Satisfiable, Unsatisfiable };

// "bytes=A-B", "bytes=A-", "bytes=-N" and the bare "A-B" (only the first of
// several). Text that is none of these is no range at all and the whole
// file goes out; a range that is well formed but names no byte of the file
// (reversed, or starting past its end) cannot be served. start and end are
// set only for a satisfiable range.
RangeKind parseRange(std::string text, int64_t size, int64_t& start, int64_t& end)
{
    // The "bytes=" prefix is matched in any letter case.
    if (ServerText::startsWith(ServerText::lower(text), "bytes="))
        text = text.substr(6);
    size_t comma = text.find(',');
    // Only the first range of a list is served.
    if (comma != std::string::npos)
        text = text.substr(0, comma);
    size_t dash = text.find('-');
    if (dash == std::string::npos)
        return RangeKind::None;
    std::string a = text.substr(0, dash), b = text.substr(dash + 1);
    auto digits = [](const std::string& s) { return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    // Suffix form: "-500" on a 1200-byte file gives bytes 700 to 1199, and a suffix longer than
    // the file starts at byte 0.
    if (a.empty()) {
        if (!digits(b))
            return RangeKind::None;
        int64_t suffix = ServerText::toInt(b);
        // "-0" asks for no bytes at all, so it cannot be served.
        if (suffix == 0)
            return RangeKind::Unsatisfiable;
        start = std::max<int64_t>(0, size - suffix);
        end = size - 1;
        return RangeKind::Satisfiable;
    }
    if (!digits(a) || (!b.empty() && !digits(b)))
        return RangeKind::None;
    int64_t first = ServerText::toInt(a);
    int64_t last = b.empty() ? size - 1 : ServerText::toInt(b);
    // For a 1000-byte file, "1000-" is unsatisfiable and "900-5000" is clamped to 900 through 999.
    if (last < first || first >= size)
        return RangeKind::Unsatisfiable;
    start = first;
    end = std::min(last, size - 1);
    return RangeKind::Satisfiable;
}

}  // namespace

void StorageServer::download(const Entry& entry, const httplib::Request& req, httplib::Response& res)
{
    std::string stamp = header(req, "x-zks-timestamp");
    // A piecewise download names the version it started with, so it never
    // joins ranges of two versions.
    if (!stamp.empty() && stamp != std::to_string(entry.timestamp))
        return Replies::fault(res, 409, "ResourceChanged", "The file changed on the server.");
    int64_t since = ServerText::parseHttpDate(header(req, "If-Modified-Since"));
    // Only a parsed date of zero or more takes part; a file whose mtime is no later than it gets
    // 304 with no body.
    if (since >= 0 && entry.mtime <= since) {
        res.status = 304;
        return;
    }
    // Shared ownership keeps the descriptor open for the content provider, which runs after
    // download returns.
    auto fd = std::make_shared<FileDescriptor>(::open(entries_.blobPath(entry.blob).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd->get() < 0)
        return Replies::fault(res, 500, "InternalError", "The stored content cannot be read.");
    int64_t start = 0, end = entry.size - 1;
    std::string range = header(req, "x-rng");
    // The range comes from the x-rng header, and an empty file is never sent in ranges.
    RangeKind kind = range.empty() || entry.size == 0 ? RangeKind::None : parseRange(range, entry.size, start, end);
    if (kind == RangeKind::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(entry.size));
        return;
    }
    bool ranged = kind == RangeKind::Satisfiable;
    res.status = ranged ? 206 : 200;
    if (ranged)
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(entry.size));
    res.set_header("Last-Modified", ServerText::httpDate(entry.mtime));
    res.set_header("x-zks-timestamp", std::to_string(entry.timestamp));
    res.set_header("ETag", "\"" + entry.md5 + "\"");
    res.set_header("Accept-Ranges", "bytes");
    int64_t length = entry.size == 0 ? 0 : end - start + 1;
    // An empty file, or any zero-length reply, gets an empty body rather than a content provider.
    if (length == 0) {
        res.set_content("", "application/octet-stream");
        return;
    }
    res.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                             [fd, start](size_t offset, size_t want, httplib::DataSink& sink) {
                                 thread_local std::string buf(FileDescriptor::kReadBlock, '\0');
                                 int64_t at = start + static_cast<int64_t>(offset);
                                 auto* stream = ListenerStream::current();
                                 if (stream && stream->canSendFile()) {
                                     ssize_t sent = stream->sendFile(fd->get(), at, std::min(want, kSendFileBlock));
                                     return sent > 0 && sink.write(buf.data(), static_cast<size_t>(sent));
                                 }
                                 // pread reads at an absolute position, start plus offset, so it
                                 // does not depend on a shared file position; at most one read
                                 // block goes out per call.
                                 size_t n = std::min(want, FileDescriptor::kReadBlock);
                                 ssize_t got = ::pread(fd->get(), buf.data(), n, static_cast<off_t>(start + static_cast<int64_t>(offset)));
                                 // End of file or a read error stops the reply.
                                 if (got <= 0)
                                     return false;
                                 return sink.write(buf.data(), static_cast<size_t>(got));
                             });
}

void StorageServer::thumbnail(const Entry& entry, const std::string& size, httplib::Response& res)
{
    // "200x150" gives 200 by 150, and a single number such as "128" gives a 128-pixel square; text
    // that is not a number reads as 0 and is refused.
    std::vector<std::string> wh = ServerText::split(size, 'x');
    int width = static_cast<int>(ServerText::toInt(wh[0], 0));
    int height = wh.size() > 1 ? static_cast<int>(ServerText::toInt(wh[1], 0)) : width;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return Replies::fault(res, 400, "InvalidArgument", "A thumbnail size is WIDTHxHEIGHT.");
    std::string image = Thumbnailer::scaled(entries_.blobPath(entry.blob), width, height);
    // An empty image from the thumbnailer means the file holds no picture.
    if (image.empty())
        return Replies::fault(res, 404, "NoThumbnail", "This file has no picture.");
    res.status = 200;
    res.set_header("X-Zks-Thumbnail-Length", std::to_string(image.size()));
    res.set_content(image, "image/jpeg");
}

}  // namespace tarnwick
