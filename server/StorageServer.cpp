#include "server/StorageServer.h"

#include "server/ListenerStream.h"
#include "server/RequestPath.h"
#include "server/Replies.h"
#include "server/ServerLimits.h"
#include "server/ServerText.h"
#include "server/Thumbnailer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

namespace tarnwick {

namespace {

const size_t kReadBlock = 256 * 1024;
const size_t kSendFileBlock = 8 * 1024 * 1024;
const size_t kWriteBlock = 64 * 1024;
const int64_t kPage = 4096;
const int64_t kPrintSizeLimit = 20 * 1024 * 1024;
const int64_t kPrintMaxRegistrations = 50;
// The print service turns these kinds of document into prints; any other is
// registered, and listed with this error code, but never printable.
const char* const kPrintableExtensions[] = {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt",
                                            "jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff"};
const char* const kUnprintableFormat = "3";
const std::string kPrintPicturePath = "/NetPrint/thumbnail/";
const int kPrintPictureEdge = 160;

bool printable(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = ServerText::lower(name.substr(dot + 1));
    return std::any_of(std::begin(kPrintableExtensions), std::end(kPrintableExtensions),
                       [&extension](const char* known) { return extension == known; });
}

// Picture names are made here as hex; anything else in the address could
// reach outside the pictures' folder.
bool pictureName(const std::string& name) {
    return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string fileMd5(const std::string& path, int64_t size) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return "";
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    std::string buf(kReadBlock, '\0');
    int64_t left = size;
    while (left > 0) {
        ssize_t n = ::read(fd.get(), buf.data(), static_cast<size_t>(std::min<int64_t>(left, kReadBlock)));
        if (n <= 0) return "";
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
        left -= n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return ServerText::hex(digest, len);
}

bool syncDirectory(const std::string& dir) {
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

std::string header(const httplib::Request& req, const char* name) { return req.get_header_value(name); }

std::string csvField(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += "\"\"";
        else if (c == '\\') out += "\\\\";
        else out.push_back(c);
    }
    return out + "\"";
}

enum class RangeKind { None, Satisfiable, Unsatisfiable };

// "bytes=A-B", "bytes=A-", "bytes=-N" and the bare "A-B" (only the first of
// several). Text that is none of these is no range at all and the whole
// file goes out; a range that is well formed but names no byte of the file
// (reversed, or starting past its end) cannot be served. start and end are
// set only for a satisfiable range.
RangeKind parseRange(std::string text, int64_t size, int64_t& start, int64_t& end) {
    if (ServerText::startsWith(ServerText::lower(text), "bytes=")) text = text.substr(6);
    size_t comma = text.find(',');
    if (comma != std::string::npos) text = text.substr(0, comma);
    size_t dash = text.find('-');
    if (dash == std::string::npos) return RangeKind::None;
    std::string a = text.substr(0, dash), b = text.substr(dash + 1);
    auto digits = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (a.empty()) {
        if (!digits(b)) return RangeKind::None;
        int64_t suffix = ServerText::toInt(b);
        if (suffix == 0) return RangeKind::Unsatisfiable;
        start = std::max<int64_t>(0, size - suffix);
        end = size - 1;
        return RangeKind::Satisfiable;
    }
    if (!digits(a) || (!b.empty() && !digits(b))) return RangeKind::None;
    int64_t first = ServerText::toInt(a);
    int64_t last = b.empty() ? size - 1 : ServerText::toInt(b);
    if (last < first || first >= size) return RangeKind::Unsatisfiable;
    start = first;
    end = std::min(last, size - 1);
    return RangeKind::Satisfiable;
}

}  // namespace

StorageServer::StorageServer(Database& db, AccountStore& accounts, EntryStore& entries, std::string dataDir)
    : db_(db), accounts_(accounts), entries_(entries), dataDir_(std::move(dataDir)) {}

void StorageServer::drain(const BodyReader& body) {
    int64_t seen = 0;
    body([&seen](const char*, size_t length) {
        seen += static_cast<int64_t>(length);
        return seen <= ServerLimits::maxRequestBytes();
    });
    if (seen > ServerLimits::maxRequestBytes())
        if (auto* stream = ListenerStream::current()) stream->closeAfterReply();
}

void StorageServer::leaveBody(const httplib::Request& req) {
    bool hasBody = req.has_header("Transfer-Encoding") || ServerText::toInt(req.get_header_value("Content-Length"), 0) != 0;
    if (hasBody)
        if (auto* stream = ListenerStream::current()) stream->closeAfterReply();
}

void StorageServer::handle(const httplib::Request& req, httplib::Response& res, const BodyReader& body) {
    if (req.path == "/Version") {
        Replies::xml(res, 200, "<version>" + std::string("1.0.0") + "</version>");
        return leaveBody(req);
    }
    // The print service's previews are fetched like any web picture,
    // without the storage headers.
    if (req.method == "GET" && ServerText::startsWith(req.path, kPrintPicturePath)) {
        leaveBody(req);
        return printPicture(req.path.substr(kPrintPicturePath.size()), res);
    }
    db_.beginCachedReads();
    struct EndCachedReads {
        Database& db;
        ~EndCachedReads() { db.endCachedReads(); }
    } endCachedReads{db_};
    User user;
    if (!authenticate(req, res, user)) return leaveBody(req);
    dispatch(user, req, res, body);
    finish(user, res);
}

bool StorageServer::authenticate(const httplib::Request& req, httplib::Response& res, User& user) {
    auto found = accounts_.userByAuthorization(header(req, "Authorization"));
    if (!found) {
        Replies::fault(res, 401, "PE003", "The authorization is not valid; please sign in again.");
        return false;
    }
    user = *found;
    if (user.suspended) {
        Replies::fault(res, 403, "SuspendAccount", "This account is suspended.");
        return false;
    }
    std::string device = header(req, "X-Device-Id");
    bool deviceOk = !device.empty() && (user.devicePolicy == "any" || accounts_.deviceKnown(user.id, device));
    if (!deviceOk) {
        Replies::fault(res, 401, "Device not authorized", "This device is not registered for the account.");
        return false;
    }
    return true;
}

void StorageServer::finish(const User& user, httplib::Response& res) {
    std::string quota = user.quota > 0 ? std::to_string(user.quota) : "0";
    AccountStore::ReplyFacts facts = accounts_.replyFacts(user);
    res.set_header("X-Zks-Storage", std::to_string(facts.usedBytes) + "/" + quota);
    if (!facts.notice.empty()) res.set_header("X-Zks-Informationseq", facts.notice);
    if (res.status >= 400) return;
    for (const auto& [name, value] : facts.policies)
        if (ServerText::lower(name) != "x-zks-storage") res.set_header(name, value);
}

void StorageServer::dispatch(const User& user, const httplib::Request& req, httplib::Response& res,
                             const BodyReader& body) {
    const std::string& path = req.path;
    if (req.method == "GET") {
        if (path == "/NETPRINT") return printList(user, req, res);
        if (ServerText::startsWith(path, "/SEARCH") || ServerText::startsWith(path, "/SHARESEARCH"))
            return search(user, req, res);
        return getEntry(user, req, res);
    }
    if (req.method == "DELETE") {
        if (ServerText::startsWith(path, "/NETPRINT/")) return printDelete(user, path.substr(10), res);
        Target target;
        if (!resolve(user, path, target)) return Replies::fault(res, 404, "NoSuchKey", "No such path.");
        return remove(user, target, res);
    }
    bool post = req.method == "POST";
    if (post && path == "/MAKEURL") {
        drain(body);
        return publish(user, req, res);
    }
    if (post && path == "/NETPRINT") {
        drain(body);
        return print(user, req, res);
    }
    Target target;
    if (!resolve(user, path, target)) {
        drain(body);
        return Replies::fault(res, 404, "NoSuchKey", "No such path.");
    }
    if (target.lock) {
        drain(body);
        return lock(user, target, req, res);
    }
    if (post && header(req, "x-zks-app-type") == "folder") {
        drain(body);
        return makeFolder(user, req, res);
    }
    if (req.has_param("md5")) return uploadChunk(user, req, res, body);
    drain(body);
    if (post) return Replies::fault(res, 400, "InvalidArgument", "An upload needs its md5 and size.");
    if (req.has_header("x-zks-copy-src")) return copy(user, target, req, res);
    if (req.has_header("x-zks-move-src") || req.has_header("x-zks-folder-rename-src"))
        return move(user, target, req, res);
    if (req.has_header("x-zks-editpermission")) return permission(user, target, req, res);
    Replies::fault(res, 400, "InvalidArgument", "The request names no operation.");
}

StorageServer::Target StorageServer::targetFor(const User& user, const PathTarget& where) const {
    Target target;
    target.shared = where.shared;
    target.lock = where.lock;
    target.tree = where.shared ? user.sharedTree() : user.privateTree();
    target.path = where.path;
    return target;
}

bool StorageServer::resolve(const User& user, const std::string& rawPath, Target& target) {
    auto where = RequestPath::resolve(rawPath);
    if (!where) return false;
    target = targetFor(user, *where);
    return true;
}

bool StorageServer::locate(const User& user, const std::vector<PathTarget>& readings, Target& target,
                           std::optional<Entry>* found) {
    std::optional<Entry> seen;
    auto chosen = RequestPath::choose(readings, [&](const PathTarget& where) {
        Target t = targetFor(user, where);
        if (t.path.empty()) return true;
        seen = entries_.find(t.tree, t.path);
        return seen.has_value();
    });
    if (!chosen) return false;
    target = targetFor(user, *chosen);
    bool same = seen && seen->tree == target.tree && seen->path == target.path;
    if (found) *found = same ? seen : entries_.find(target.tree, target.path);
    return true;
}

bool StorageServer::resolveHeaderPath(const User& user, const std::string& value, Target& target) {
    return locate(user, RequestPath::headerReadings(value), target);
}

StorageServer::Access StorageServer::access(const User& user, const Target& target) {
    if (!target.shared) return {true, true};
    if (target.path.empty()) return {true, false};
    ShareAccess sa = accounts_.shareAccess(user, RequestPath::shareOf({target.shared, target.lock, target.path}));
    return {sa.member, sa.member && !sa.readOnly};
}

bool StorageServer::isShareTop(const Target& target) const {
    return target.shared && !target.path.empty() && target.path.find('/', 1) == std::string::npos;
}

bool StorageServer::lockedByOther(const User& user, const Entry& entry) {
    return !entry.lockUser.empty() && entry.lockUser != user.name;
}

bool StorageServer::mayChange(const User& user, const Target& target, const Entry& entry) {
    Access a = access(user, target);
    if (!a.writable) return false;
    if (!target.shared) return true;
    if (lockedByOther(user, entry)) return false;
    return user.manager || entry.owner == user.name || entry.editpermission == 1;
}

std::optional<Entry> StorageServer::firstUnchangeable(const User& user, const Target& target) {
    for (const Entry& e : entries_.subtree(target.tree, target.path)) {
        Target own = target;
        own.path = e.path;
        if (!mayChange(user, own, e)) return e;
    }
    return std::nullopt;
}

std::string StorageServer::ukOf(const Target& target, const Entry& entry) const {
    if (target.shared) return (entry.folder ? "/SHAREFOLDER" : "/SHAREFILE") + entry.path;
    return (entry.folder ? "/FOLDER" : "/FILE") + entry.path;
}

void StorageServer::getEntry(const User& user, const httplib::Request& req, httplib::Response& res) {
    bool statusQuery = req.has_param("md5") && !req.has_param("size");
    // Thumbnail addresses arrive escaped twice; an upload's status is asked
    // for the path as it stands.
    std::vector<PathTarget> readings = RequestPath::addressReadings(req.path);
    if (statusQuery && readings.size() > 1) readings.resize(1);
    Target target;
    std::optional<Entry> entry;
    if (!locate(user, readings, target, &entry)) return Replies::fault(res, 404, "NoSuchKey", "No such path.");
    if (!access(user, target).visible) return Replies::fault(res, 403, "PE010", "No access to this folder.");
    if (statusQuery) return uploadStatus(target, req, res);
    if (target.path.empty()) return list(user, target, res);
    if (!entry) return Replies::fault(res, 404, "NoSuchKey", "No such file or folder.");
    if (entry->folder) return list(user, target, res);
    if (req.has_param("thumbnail")) return thumbnail(*entry, req.get_param_value("thumbnail"), res);
    download(*entry, req, res);
}

void StorageServer::appendContents(std::string& out, const User& user, const Target& listed, const Entry& e,
                                   const std::string& folderId, const std::string& fatherId) {
    Target own = listed;
    own.path = e.path;
    Access a = access(user, own);
    bool owner = !listed.shared || e.owner == user.name;
    bool isEmpty = e.folder && !entries_.hasChildren(e.tree, e.path);
    auto el = [&out](const char* name, std::string_view text) { Replies::appendElement(out, name, text); };
    out += "<Contents>";
    el("Name", e.name);
    el("resourcename", ukOf(listed, e));
    el("folderid", folderId);
    el("fatherid", fatherId);
    el("author", e.author);
    el("deviceid", e.deviceid);
    el("Type", e.folder ? "folder" : "file");
    el("Size", std::to_string(e.folder ? 0 : e.size));
    el("LastModified", e.modified);
    el("isEmpty", isEmpty ? "true" : "false");
    el("isowner", owner ? "1" : "0");
    el("editpermission", std::to_string(e.editpermission));
    el("timestamp", std::to_string(e.timestamp));
    el("fullpath", e.path);
    el("ownername", e.ownername);
    el("creationdate", e.created);
    el("owner", e.owner);
    el("authorname", e.authorname);
    el("offlineflg", "0");
    el("expiretime", "0");
    el("isReadOnly", a.writable ? "false" : "true");
    el("lockUserId", e.lockUser);
    el("lockUserName", e.lockUserName);
    el("lockStartTime", e.lockTime);
    el("actionType", "");
    el("actionFileType", "");
    el("actionProgress", "");
    el("actionSrc", "");
    el("actionDest", "");
    el("isManager", listed.shared && user.manager ? "true" : "false");
    out += "</Contents>";
}

void StorageServer::list(const User& user, const Target& target, httplib::Response& res) {
    std::vector<Entry> children = entries_.children(target.tree, target.path);
    if (target.shared && target.path.empty()) {
        std::vector<std::string> shares = accounts_.visibleShares(user);
        std::erase_if(children, [&](const Entry& e) {
            return std::find(shares.begin(), shares.end(), e.name) == shares.end();
        });
    }
    auto self = entries_.find(target.tree, target.path);
    auto parent = target.path.empty() ? std::nullopt : entries_.find(target.tree, EntryStore::parentOf(target.path));
    std::string folderId = self ? std::to_string(self->id) : target.tree;
    std::string fatherId = parent ? std::to_string(parent->id) : (target.path.empty() ? "" : target.tree);
    std::string doc = Replies::xmlHead() + "<ListBucketResult xmlns=\"" + std::string(Replies::kNamespace) + "\">";
    doc += Replies::element("Name", target.path.empty() ? "" : EntryStore::nameOf(target.path));
    doc += Replies::element("Prefix", (target.shared ? "/SHAREFOLDER" : "/FOLDER") + target.path);
    // About a kilobyte an entry: grown once rather than doubled again and again.
    doc.reserve(doc.size() + children.size() * 1024 + 64);
    for (const Entry& e : children) appendContents(doc, user, target, e, folderId, fatherId);
    doc += "</ListBucketResult>";
    Replies::wholeXml(res, 200, std::move(doc));
}

void StorageServer::download(const Entry& entry, const httplib::Request& req, httplib::Response& res) {
    std::string stamp = header(req, "x-zks-timestamp");
    // A piecewise download names the version it started with, so it never
    // joins ranges of two versions.
    if (!stamp.empty() && stamp != std::to_string(entry.timestamp))
        return Replies::fault(res, 409, "ResourceChanged", "The file changed on the server.");
    int64_t since = ServerText::parseHttpDate(header(req, "If-Modified-Since"));
    if (since >= 0 && entry.mtime <= since) {
        res.status = 304;
        return;
    }
    auto fd = std::make_shared<FileDescriptor>(::open(entries_.blobPath(entry.blob).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd->get() < 0) return Replies::fault(res, 500, "InternalError", "The stored content cannot be read.");
    int64_t start = 0, end = entry.size - 1;
    std::string range = header(req, "x-rng");
    RangeKind kind = range.empty() || entry.size == 0 ? RangeKind::None : parseRange(range, entry.size, start, end);
    if (kind == RangeKind::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(entry.size));
        return;
    }
    bool ranged = kind == RangeKind::Satisfiable;
    res.status = ranged ? 206 : 200;
    if (ranged)
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                            std::to_string(entry.size));
    res.set_header("Last-Modified", ServerText::httpDate(entry.mtime));
    res.set_header("x-zks-timestamp", std::to_string(entry.timestamp));
    res.set_header("ETag", "\"" + entry.md5 + "\"");
    res.set_header("Accept-Ranges", "bytes");
    int64_t length = entry.size == 0 ? 0 : end - start + 1;
    if (length == 0) {
        res.set_content("", "application/octet-stream");
        return;
    }
    res.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                             [fd, start](size_t offset, size_t want, httplib::DataSink& sink) {
                                 thread_local std::string buf(kReadBlock, '\0');
                                 int64_t at = start + static_cast<int64_t>(offset);
                                 auto* stream = ListenerStream::current();
                                 if (stream && stream->canSendFile()) {
                                     ssize_t sent = stream->sendFile(fd->get(), at, std::min(want, kSendFileBlock));
                                     return sent > 0 && sink.write(buf.data(), static_cast<size_t>(sent));
                                 }
                                 size_t n = std::min(want, kReadBlock);
                                 ssize_t got = ::pread(fd->get(), buf.data(), n,
                                                       static_cast<off_t>(start + static_cast<int64_t>(offset)));
                                 if (got <= 0) return false;
                                 return sink.write(buf.data(), static_cast<size_t>(got));
                             });
}

void StorageServer::thumbnail(const Entry& entry, const std::string& size, httplib::Response& res) {
    std::vector<std::string> wh = ServerText::split(size, 'x');
    int width = static_cast<int>(ServerText::toInt(wh[0], 0));
    int height = wh.size() > 1 ? static_cast<int>(ServerText::toInt(wh[1], 0)) : width;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return Replies::fault(res, 400, "InvalidArgument", "A thumbnail size is WIDTHxHEIGHT.");
    std::string image = Thumbnailer::scaled(entries_.blobPath(entry.blob), width, height);
    if (image.empty()) return Replies::fault(res, 404, "NoThumbnail", "This file has no picture.");
    res.status = 200;
    res.set_header("X-Zks-Thumbnail-Length", std::to_string(image.size()));
    res.set_content(image, "image/jpeg");
}

void StorageServer::uploadStatus(const Target& target, const httplib::Request& req, httplib::Response& res) {
    std::string md5 = ServerText::lower(req.get_param_value("md5"));
    // Only a committed file answers "every byte is here".
    std::string offset =
        db_.value("SELECT MAX(offset) FROM uploads WHERE tree = ? AND path = ? AND md5 = ? AND offset < size",
                  {target.tree, target.path, md5});
    if (offset.empty()) {
        auto entry = entries_.find(target.tree, target.path);
        offset = entry && !entry->folder && entry->md5 == md5 ? std::to_string(entry->size) : "0";
    }
    Replies::xml(res, 200, "<UploadStatus>" + Replies::element("offset", offset) + "</UploadStatus>");
}

ChangeInfo StorageServer::changeInfo(const User& user, const httplib::Request& req, const std::string& deviceId) {
    ChangeInfo info;
    info.owner = user.name;
    info.author = user.name;
    std::string ownername = ServerText::percentDecode(header(req, "x-zks-ownername"));
    std::string authorname = ServerText::percentDecode(header(req, "x-zks-authorname"));
    info.ownername = ownername.empty() ? user.fullname : ownername;
    info.authorname = authorname.empty() ? user.fullname : authorname;
    info.created = header(req, "x-zks-creationdate");
    info.modified = header(req, "x-zks-modifydate");
    std::string permission = header(req, "x-zks-editpermission");
    if (permission == "0" || permission == "1") info.editpermission = permission == "1" ? 1 : 0;
    info.deviceid = deviceId;
    return info;
}

void StorageServer::lockRefused(const Entry& entry, httplib::Response& res) {
    Replies::xml(res, 409,
                 "<LockFileResult>" + Replies::element("Code", "FileStatusError_locked") +
                     Replies::element("Message", "The file is locked by another user.") +
                     Replies::element("UserId", entry.lockUser) + Replies::element("UserName", entry.lockUserName) +
                     "</LockFileResult>");
}

bool StorageServer::uploadAllowed(const User& user, const Target& target, const httplib::Request& req,
                                  int64_t size, const std::string& stamp, httplib::Response& res) {
    bool post = req.method == "POST";
    Target parentTarget = target;
    parentTarget.path = EntryStore::parentOf(target.path);
    auto parent = entries_.find(parentTarget.tree, parentTarget.path);
    if (!parentTarget.path.empty() && !(parent && parent->folder)) {
        Replies::fault(res, 404, "NoSuchKey", "The folder does not exist.");
        return false;
    }
    if (!access(user, parentTarget).writable) {
        Replies::fault(res, 403, "PE010", "You may not write in this folder.");
        return false;
    }
    auto existing = entries_.find(target.tree, target.path);
    if (existing && existing->folder) {
        Replies::fault(res, 409, "FolderExists", "A folder of that name exists.");
        return false;
    }
    if (existing && lockedByOther(user, *existing)) {
        lockRefused(*existing, res);
        return false;
    }
    if (existing && !mayChange(user, target, *existing)) {
        Replies::fault(res, 403, "PE010", "You may not change this file.");
        return false;
    }
    if (!post && !existing) {
        Replies::fault(res, 410, "Gone", "The file is no longer on the server.");
        return false;
    }
    if (!post && !stamp.empty() && stamp != std::to_string(existing->timestamp)) {
        Replies::fault(res, 409, "ResourceChanged", "The file changed on the server.");
        return false;
    }
    if (post && existing && header(req, "x-zks-uptype") == "1") {
        Replies::fault(res, 409, "FileExists", "A file of that name exists.");
        return false;
    }
    if (user.quota > 0 && accounts_.usedBytes(user) - (existing ? existing->size : 0) + size > user.quota) {
        Replies::fault(res, 507, "QuotaExceeded", "There is not enough storage space.");
        return false;
    }
    return true;
}

void StorageServer::storeFailed(bool full, httplib::Response& res) {
    if (full) return Replies::fault(res, 507, "QuotaExceeded", "The service's disk is full.");
    Replies::fault(res, 500, "InternalError", "The change cannot be stored.");
}

std::string StorageServer::partialPath(const std::string& uploadId) {
    return dataDir_ + "/partial/" + db_.value("SELECT partial FROM uploads WHERE id = ?", {uploadId});
}

void StorageServer::dropUpload(const std::string& uploadId) {
    digests_.forget(uploadId);
    std::string partial = partialPath(uploadId);
    db_.exec("DELETE FROM uploads WHERE id = ?", {uploadId});
    ::unlink(partial.c_str());
}

void StorageServer::uploadChunk(const User& user, const httplib::Request& req, httplib::Response& res,
                                const BodyReader& body) {
    Target target;
    resolve(user, req.path, target);
    std::string md5 = ServerText::lower(req.get_param_value("md5"));
    int64_t size = ServerText::toInt(req.get_param_value("size"), -1);
    int64_t start = 0, last = -1;
    std::string range = header(req, "x-zks-file-write-range");
    if (!range.empty()) {
        size_t dash = range.find('-');
        start = ServerText::toInt(range.substr(0, dash), -1);
        // An empty chunk at the end comes as "N-(N-1)", sent unsigned.
        std::string tail = dash == std::string::npos ? "" : range.substr(dash + 1);
        last = tail.size() > 18 ? start - 1 : ServerText::toInt(tail, -2);
    }
    int64_t length = last - start + 1;
    if (md5.size() != 32 || size < 0 || start < 0 || length < 0 || start + length > size ||
        (range.empty() && size > 0) || target.path.empty()) {
        drain(body);
        return Replies::fault(res, 400, "InvalidArgument", "The upload's md5, size or write range is not valid.");
    }
    if (length > ServerLimits::maxRequestBytes() || size > ServerLimits::maxFileBytes()) {
        drain(body);
        return Replies::fault(res, 413, "EntityTooLarge", "The upload is larger than this service accepts.");
    }
    std::string uploadId;
    int64_t stored = 0;
    // Refusals are decided under the database lock and the body they leave
    // is read after it: read inside, a client sending it slowly would hold
    // up every other request.
    const bool accepted = [&] {
        std::lock_guard lock(db_.mutex());
        std::string stamp = header(req, "x-zks-timestamp");
        if (!uploadAllowed(user, target, req, size, stamp, res)) return false;
        auto existing = entries_.find(target.tree, target.path);
        DbRows rows;
        db_.exec("SELECT id, offset FROM uploads WHERE tree = ? AND path = ? AND md5 = ? AND size = ?",
                 {target.tree, target.path, md5, std::to_string(size)}, &rows);
        if (rows.empty() && existing && existing->md5 == md5 && existing->size == size && start == size) {
            res.status = 200;
            return false;
        }
        if (rows.empty() && start == 0) {
            // A partial file's name is not its upload's number: a file
            // stored elsewhere that could name it must not find it.
            if (!db_.exec("INSERT INTO uploads(tree, path, md5, size, offset, base_timestamp, started, partial) "
                          "VALUES(?, ?, ?, ?, 0, ?, ?, ?)",
                          {target.tree, target.path, md5, std::to_string(size), stamp,
                           std::to_string(ServerText::nowSeconds()), ServerText::randomHex(16)})) {
                storeFailed(db_.lastFailureWasFull(), res);
                return false;
            }
            rows.push_back({std::to_string(db_.lastInsertId()), "0"});
        }
        stored = rows.empty() ? 0 : ServerText::toInt(rows[0][1]);
        if (rows.empty() || start != stored) {
            res.set_header("X-Zks-Offset-In-Database", std::to_string(stored));
            Replies::fault(res, 416, "InvalidRange", "The chunk does not start where the upload stands.");
            return false;
        }
        std::lock_guard busy(busyMutex_);
        if (!busyUploads_.insert(rows[0][0]).second) {
            res.set_header("X-Zks-Offset-In-Database", std::to_string(stored));
            Replies::fault(res, 416, "InvalidRange", "Another chunk of this upload is arriving.");
            return false;
        }
        uploadId = rows[0][0];
        return true;
    }();
    if (!accepted) return drain(body);
    struct Release {
        StorageServer* self;
        std::string id;
        ~Release() {
            std::lock_guard busy(self->busyMutex_);
            self->busyUploads_.erase(id);
        }
    } release{this, uploadId};

    std::string partial = partialPath(uploadId);
    FileDescriptor fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        drain(body);
        return Replies::fault(res, 500, "InternalError", "The upload cannot be stored.");
    }
    // The body comes in pieces of a few kilobytes that straddle pages;
    // written one by one, each would make the file system zero the rest of
    // a fresh page first. Gathered, they go out in large writes that end on
    // a page boundary of the file.
    std::string pending;
    pending.reserve(kWriteBlock + kPage);
    int64_t received = 0, inFile = 0;
    int writeError = 0;
    auto flush = [&](bool all) {
        size_t n = pending.size();
        if (!all) n -= static_cast<size_t>((start + inFile + static_cast<int64_t>(n)) % kPage);
        ssize_t written = ::pwrite(fd.get(), pending.data(), n, static_cast<off_t>(start + inFile));
        if (written != static_cast<ssize_t>(n)) {
            // A short write is the disk running out.
            writeError = written < 0 ? errno : ENOSPC;
            return false;
        }
        digests_.written(uploadId, partial, start + inFile, static_cast<int64_t>(n));
        inFile += static_cast<int64_t>(n);
        pending.erase(0, n);
        return true;
    };
    bool complete = body([&](const char* data, size_t n) {
        if (received + static_cast<int64_t>(n) > length) return false;
        pending.append(data, n);
        received += static_cast<int64_t>(n);
        return pending.size() < kWriteBlock || flush(false);
    });
    if (!writeError && !pending.empty()) flush(true);
    // A partial upload the disk cannot hold would only keep the disk full.
    if (writeError) {
        dropUpload(uploadId);
        return storeFailed(writeError == ENOSPC || writeError == EDQUOT, res);
    }
    if (!complete || received != length) {
        // Part of the chunk is in the file beyond the recorded offset; the
        // resent chunk will write over it.
        digests_.forget(uploadId);
        return Replies::fault(res, 400, "InvalidArgument", "The chunk's length does not match its write range.");
    }
    // The chunk is in the file before its offset is recorded, and neither
    // waits for the disk: a flush per megabyte would cost more than the
    // transfer. That is safe because of what each failure can leave:
    // - a killed service: the page cache outlives the process, so the bytes
    //   and the record both stand, and the record is never ahead of them;
    //   a kill between the two leaves the older offset, and the chunk is
    //   simply sent again;
    // - a power cut: recent records may be lost (a lower offset, still
    //   behind the bytes), and so may bytes whose record reached the disk;
    //   the start clamps each offset to its partial file's length, and the
    //   digest check at the commit refuses a file with a lost middle rather
    //   than commit wrong bytes.
    // The commit itself syncs the file, its folder and its transaction, so
    // a file once answered 200 survives a power cut.
    int64_t offset = start + length;
    if (offset < size) {
        if (!db_.execUnsynced("UPDATE uploads SET offset = ?, started = ? WHERE id = ?",
                              {std::to_string(offset), std::to_string(ServerText::nowSeconds()), uploadId})) {
            bool full = db_.lastFailureWasFull();
            dropUpload(uploadId);
            return storeFailed(full, res);
        }
        res.status = 200;
        return;
    }
    // The last chunk's offset is never recorded: a record that says every
    // byte is here would answer a status query for a file not committed.
    commitUpload(user, target, req, uploadId, fd.get(), size, md5, res);
}

void StorageServer::commitUpload(const User& user, const Target& target, const httplib::Request& req,
                                 const std::string& uploadId, int fd, int64_t size, const std::string& md5,
                                 httplib::Response& res) {
    std::string partial = partialPath(uploadId);
    // The digest taken as the chunks came in, or else the file read again.
    auto digestOf = [&] {
        std::optional<std::string> digested = digests_.finish(uploadId, size);
        return digested ? *digested : fileMd5(partial, size);
    };
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || digestOf() != md5) {
        dropUpload(uploadId);
        return Replies::fault(res, 400, "PE012", "The content does not match its MD5 digest; send it again.");
    }
    std::string blob = entries_.newBlobName();
    if (::fsync(fd) != 0 || ::rename(partial.c_str(), entries_.blobPath(blob).c_str()) != 0) {
        bool full = errno == ENOSPC || errno == EDQUOT;
        dropUpload(uploadId);
        return storeFailed(full, res);
    }
    if (!syncDirectory(dataDir_ + "/blobs")) {
        bool full = errno == ENOSPC || errno == EDQUOT;
        entries_.removeBlobs({blob});
        dropUpload(uploadId);
        return storeFailed(full, res);
    }
    std::string oldBlob;
    bool refused = false, stored = false, full = false;
    {
        // What was checked when the upload began is checked again here,
        // in the transaction that makes the file: others may have made,
        // locked or removed entries while the bytes were arriving.
        DbTransaction tx(db_);
        bool post = req.method == "POST";
        auto existing = entries_.find(target.tree, target.path);
        std::string base = db_.value("SELECT base_timestamp FROM uploads WHERE id = ?", {uploadId});
        if (!post && !base.empty() && (!existing || std::to_string(existing->timestamp) != base)) {
            Replies::fault(res, 409, "ResourceChanged", "The file changed on the server.");
            refused = true;
        } else {
            refused = !uploadAllowed(user, target, req, size, base, res);
        }
        stored = !refused && tx.active() && db_.exec("DELETE FROM uploads WHERE id = ?", {uploadId}) &&
                 entries_.commitFile(target.tree, target.path, blob, size, md5,
                                     changeInfo(user, req, header(req, "X-Device-Id")), &oldBlob) &&
                 tx.commit();
        full = !stored && db_.lastFailureWasFull();
    }
    // Not committed: the entry still names its old blob, which stays.
    if (!stored) {
        entries_.removeBlobs({blob});
        dropUpload(uploadId);
        if (!refused) storeFailed(full, res);
        return;
    }
    if (!oldBlob.empty()) entries_.removeBlobs({oldBlob});
    auto committed = entries_.find(target.tree, target.path);
    res.status = 200;
    if (committed) res.set_header("x-zks-timestamp", std::to_string(committed->timestamp));
}

void StorageServer::makeFolder(const User& user, const httplib::Request& req, httplib::Response& res) {
    Target target;
    resolve(user, req.path, target);
    std::lock_guard lock(db_.mutex());
    if (target.path.empty()) return Replies::fault(res, 409, "FolderExists", "The folder exists.");
    Target parent = target;
    parent.path = EntryStore::parentOf(target.path);
    auto parentEntry = entries_.find(parent.tree, parent.path);
    if (!parent.path.empty() && (!parentEntry || !parentEntry->folder))
        return Replies::fault(res, 404, "NoSuchKey", "The parent folder does not exist.");
    if (!access(user, parent).writable) return Replies::fault(res, 403, "PE010", "You may not write in this folder.");
    if (entries_.find(target.tree, target.path)) return Replies::fault(res, 409, "FolderExists", "The name exists.");
    if (!entries_.makeFolder(target.tree, target.path, changeInfo(user, req, header(req, "X-Device-Id"))))
        return Replies::fault(res, 500, "InternalError", "The folder cannot be made.");
    res.status = 200;
}

void StorageServer::lock(const User& user, const Target& target, const httplib::Request& req,
                         httplib::Response& res) {
    std::lock_guard guard(db_.mutex());
    auto entry = entries_.find(target.tree, target.path);
    if (!entry || entry->folder) return Replies::fault(res, 404, "NoSuchKey", "No such file.");
    if (lockedByOther(user, *entry) && !user.manager) return lockRefused(*entry, res);
    if (!access(user, target).writable) return Replies::fault(res, 403, "PE010", "You may not lock this file.");
    bool lockIt = header(req, "x-zks-lock-flg") == "1";
    std::string name = ServerText::percentDecode(header(req, "x-zks-lock-username"));
    if (lockIt)
        entries_.setLock(entry->id, user.name, name.empty() ? user.fullname : name,
                         ServerText::httpDate(ServerText::nowSeconds()));
    else
        entries_.setLock(entry->id, "", "", "");
    res.status = 200;
}

bool StorageServer::prepareReplace(const User& user, const Target& target, const httplib::Request& req,
                                   httplib::Response& res, bool* replace) {
    *replace = false;
    auto existing = entries_.find(target.tree, target.path);
    if (!existing) return true;
    if (header(req, "x-zks-uptype") != "0") {
        Replies::fault(res, 409, "FileExists", "An entry of that name exists.");
        return false;
    }
    // A replace removes the whole entry, so every entry inside must be one
    // the user could delete.
    if (isShareTop(target) || firstUnchangeable(user, target)) {
        Replies::fault(res, 403, "PE010", "You may not replace this entry.");
        return false;
    }
    *replace = true;
    return true;
}

void StorageServer::copy(const User& user, const Target& dest, const httplib::Request& req,
                         httplib::Response& res) {
    Target src;
    if (!resolveHeaderPath(user, header(req, "x-zks-copy-src"), src) || src.path.empty())
        return Replies::fault(res, 400, "InvalidArgument", "The copy source is not a path.");
    std::lock_guard guard(db_.mutex());
    auto source = entries_.find(src.tree, src.path);
    if (!source || !access(user, src).visible) return Replies::fault(res, 404, "NoSuchKey", "No such source.");
    Target target = dest;
    auto destEntry = entries_.find(dest.tree, dest.path);
    if (dest.path.empty() || (destEntry && destEntry->folder)) target.path = dest.path + "/" + source->name;
    Target parent = target;
    parent.path = EntryStore::parentOf(target.path);
    auto parentEntry = entries_.find(parent.tree, parent.path);
    if (!parent.path.empty() && (!parentEntry || !parentEntry->folder))
        return Replies::fault(res, 404, "NoSuchKey", "The destination folder does not exist.");
    if (!access(user, parent).writable) return Replies::fault(res, 403, "PE010", "You may not write there.");
    if (target.tree == src.tree && (target.path == src.path || ServerText::startsWith(target.path, src.path + "/")))
        return Replies::fault(res, 400, "InvalidArgument", "A folder cannot be copied into itself.");
    int64_t bytes = 0;
    for (const Entry& e : entries_.subtree(src.tree, src.path)) bytes += e.folder ? 0 : e.size;
    if (user.quota > 0 && accounts_.usedBytes(user) + bytes > user.quota)
        return Replies::fault(res, 507, "QuotaExceeded", "There is not enough storage space.");
    bool replace = false;
    if (!prepareReplace(user, target, req, res, &replace)) return;
    std::vector<std::string> oldBlobs, newBlobs;
    {
        DbTransaction tx(db_);
        bool done = tx.active() && (!replace || entries_.remove(target.tree, target.path, &oldBlobs)) &&
                    entries_.copy(src.tree, src.path, target.tree, target.path,
                                  changeInfo(user, req, header(req, "X-Device-Id")), &newBlobs) &&
                    tx.commit();
        // Not committed: the replaced entries still name their blobs, and
        // the copy's own are nobody's.
        if (!done) {
            entries_.removeBlobs(newBlobs);
            return storeFailed(db_.lastFailureWasFull(), res);
        }
    }
    entries_.removeBlobs(oldBlobs);
    res.status = 200;
}

void StorageServer::move(const User& user, const Target& dest, const httplib::Request& req,
                         httplib::Response& res) {
    std::string raw = req.has_header("x-zks-move-src") ? header(req, "x-zks-move-src")
                                                        : header(req, "x-zks-folder-rename-src");
    Target src;
    if (!resolveHeaderPath(user, raw, src) || src.path.empty() || dest.path.empty())
        return Replies::fault(res, 400, "InvalidArgument", "The move source or destination is not a path.");
    std::lock_guard guard(db_.mutex());
    auto source = entries_.find(src.tree, src.path);
    if (!source || !access(user, src).visible) return Replies::fault(res, 404, "NoSuchKey", "No such source.");
    if (src.tree == dest.tree && src.path == dest.path) {
        res.status = 200;
        return;
    }
    // A move takes every entry inside from where it was, as a delete would.
    if (isShareTop(src)) return Replies::fault(res, 403, "PE010", "You may not move this entry.");
    if (auto refused = firstUnchangeable(user, src)) {
        if (lockedByOther(user, *refused)) return Replies::fault(res, 403, "PE010", "An entry inside is locked.");
        return Replies::fault(res, 403, "PE010", "You may not move " + refused->name + ".");
    }
    Target parent = dest;
    parent.path = EntryStore::parentOf(dest.path);
    auto parentEntry = entries_.find(parent.tree, parent.path);
    if (!parent.path.empty() && (!parentEntry || !parentEntry->folder))
        return Replies::fault(res, 404, "NoSuchKey", "The destination folder does not exist.");
    if (!access(user, parent).writable) return Replies::fault(res, 403, "PE010", "You may not write there.");
    if (dest.tree == src.tree && ServerText::startsWith(dest.path, src.path + "/"))
        return Replies::fault(res, 400, "InvalidArgument", "A folder cannot move into itself.");
    bool replace = false;
    if (!prepareReplace(user, dest, req, res, &replace)) return;
    std::vector<std::string> oldBlobs;
    {
        DbTransaction tx(db_);
        ChangeInfo info = changeInfo(user, req, header(req, "X-Device-Id"));
        if (!req.has_header("x-zks-editpermission")) info.editpermission = -1;
        bool done = tx.active() && (!replace || entries_.remove(dest.tree, dest.path, &oldBlobs)) &&
                    entries_.move(src.tree, src.path, dest.tree, dest.path, info) &&
                    db_.exec("DELETE FROM uploads WHERE tree = ? AND path = ?", {src.tree, src.path}) &&
                    tx.commit();
        if (!done) return storeFailed(db_.lastFailureWasFull(), res);
    }
    entries_.removeBlobs(oldBlobs);
    res.status = 200;
}

void StorageServer::permission(const User& user, const Target& target, const httplib::Request& req,
                               httplib::Response& res) {
    std::lock_guard guard(db_.mutex());
    auto entry = entries_.find(target.tree, target.path);
    if (!entry) return Replies::fault(res, 404, "NoSuchKey", "No such file or folder.");
    std::string value = header(req, "x-zks-editpermission");
    if (value != "0" && value != "1") return Replies::fault(res, 400, "InvalidArgument", "Permission is 0 or 1.");
    bool owner = !target.shared || entry->owner == user.name;
    if (!(owner || user.manager) || !access(user, target).writable || lockedByOther(user, *entry))
        return Replies::fault(res, 403, "PE010", "Only the owner may change who can edit.");
    entries_.setEditPermission(entry->id, value == "1" ? 1 : 0);
    res.status = 200;
}

void StorageServer::remove(const User& user, const Target& target, httplib::Response& res) {
    std::vector<std::string> blobs;
    {
        std::lock_guard guard(db_.mutex());
        if (target.path.empty() || isShareTop(target))
            return Replies::fault(res, 403, "PE010", "This folder cannot be deleted.");
        auto entry = entries_.find(target.tree, target.path);
        if (!entry) return Replies::fault(res, 404, "NoSuchKey", "No such file or folder.");
        if (auto refused = firstUnchangeable(user, target))
            return Replies::fault(res, 403, "PE010", "You may not delete " + refused->name + ".");
        DbTransaction tx(db_);
        if (!tx.active() || !entries_.remove(target.tree, target.path, &blobs) || !tx.commit())
            return storeFailed(db_.lastFailureWasFull(), res);
    }
    entries_.removeBlobs(blobs);
    res.status = 200;
}

void StorageServer::search(const User& user, const httplib::Request& req, httplib::Response& res) {
    bool shared = ServerText::startsWith(req.path, "/SHARESEARCH");
    std::string folder = (shared ? "/SHAREFOLDER" : "/FOLDER") + req.path.substr(shared ? 12 : 7);
    Target target;
    if (!resolve(user, folder, target)) return Replies::fault(res, 404, "NoSuchKey", "No such folder.");
    bool byName = req.has_param("filename");
    std::string word = ServerText::lower(byName ? req.get_param_value("filename") : req.get_param_value("authname"));
    std::string csv;
    for (const Entry& e : entries_.subtree(target.tree, target.path)) {
        if (e.path == target.path) continue;
        Target own = target;
        own.path = e.path;
        if (!access(user, own).visible) continue;
        bool hit = byName ? ServerText::lower(e.name).find(word) != std::string::npos
                          : ServerText::lower(e.author).find(word) != std::string::npos ||
                                ServerText::lower(e.authorname).find(word) != std::string::npos;
        if (!hit) continue;
        bool isEmpty = e.folder && !entries_.hasChildren(e.tree, e.path);
        std::vector<std::string> cols = {std::to_string(e.editpermission),
                                         e.modified,
                                         e.name,
                                         std::to_string(e.folder ? 0 : e.size),
                                         e.folder ? "folder" : "file",
                                         e.author,
                                         e.authorname,
                                         e.created,
                                         e.path,
                                         e.owner,
                                         e.ownername,
                                         std::to_string(e.timestamp),
                                         ukOf(target, e),
                                         isEmpty ? "1" : "0",
                                         !shared || e.owner == user.name ? "1" : "0",
                                         e.lockUser,
                                         e.lockUserName,
                                         e.lockTime,
                                         "", "", "", "", ""};
        for (size_t i = 0; i < cols.size(); ++i) csv += (i ? "," : "") + csvField(cols[i]);
        csv += "\r\n";
    }
    res.status = 200;
    res.set_content(csv, "text/csv; charset=utf-8");
}

void StorageServer::publish(const User& user, const httplib::Request& req, httplib::Response& res) {
    if (accounts_.policy(user.companyId, "x-zks-disableWebDownload") == "1")
        return Replies::fault(res, 403, "PE020", "Web links are switched off for this company.");
    Target target;
    if (!resolveHeaderPath(user, header(req, "x-zks-makeurl-file"), target))
        return Replies::fault(res, 400, "InvalidArgument", "No file to publish.");
    auto entry = entries_.find(target.tree, target.path);
    if (!entry || entry->folder || !access(user, target).visible)
        return Replies::fault(res, 404, "NoSuchKey", "No such file.");
    int64_t days = ServerText::toInt(header(req, "x-zks-makeurl-valid-day"), 7);
    int64_t times = ServerText::toInt(header(req, "x-zks-makeurl-download-limit"), 10);
    if (days < 1 || days > 3650 || times < 1)
        return Replies::fault(res, 400, "InvalidArgument", "The period and the download count must be positive.");
    int64_t maxDays = ServerText::toInt(accounts_.policy(user.companyId, "x-zks-file-web-publish-max-day"), 0);
    int64_t maxTimes = ServerText::toInt(accounts_.policy(user.companyId, "x-zks-file-web-publish-max-count"), 0);
    if ((maxDays > 0 && days > maxDays) || (maxTimes > 0 && times > maxTimes))
        return Replies::fault(res, 400, "PE021", "The period or the download count is above the company's limit.");
    bool needPass = header(req, "x-zks-makeurl-needpass") == "1";
    std::string key = ServerText::randomHex(16);
    std::string password = needPass ? ServerText::randomHex(4) : "";
    int64_t expires = ServerText::nowSeconds() + days * 86400;
    db_.exec("INSERT INTO links(key, tree, path, password, expires, remaining) VALUES(?, ?, ?, ?, ?, ?)",
             {key, target.tree, target.path, password, std::to_string(expires), std::to_string(times)});
    std::string doc = "<MakeUrlResult>" + Replies::element("valid-day", ServerText::httpDate(expires)) +
                      Replies::element("download-key", "/Storage9/QelPrivateStorage/weblink/" + key);
    if (needPass) doc += Replies::element("download-password", password);
    Replies::xml(res, 200, doc + "</MakeUrlResult>");
}

void StorageServer::print(const User& user, const httplib::Request& req, httplib::Response& res) {
    auto reply = [&res](const std::string& detail, const std::string& why) {
        Replies::xml(res, 200,
                     "<NetPrintResult xmlns=\"" + std::string(Replies::kNamespace) + "\"><ResultInfo>" +
                         Replies::element("detail", detail) + Replies::element("faultdetail", why) +
                         "</ResultInfo></NetPrintResult>");
    };
    Target target;
    std::optional<Entry> entry;
    if (resolveHeaderPath(user, header(req, "x-zks-netprint-file"), target) &&
        access(user, target).visible)
        entry = entries_.find(target.tree, target.path);
    if (!entry || entry->folder) return reply("-3", "");
    if (entry->size > kPrintSizeLimit) return reply("-2", "");
    int64_t count = ServerText::toInt(db_.value("SELECT COUNT(*) FROM prints WHERE user_id = ?",
                                                {std::to_string(user.id)}));
    if (count >= kPrintMaxRegistrations) return reply("-4", "");
    int64_t days = std::max<int64_t>(1, ServerText::toInt(header(req, "x-zks-netprint-keepday"), 7));
    // A document the service cannot convert is still registered: the user
    // learns why it will not print from the list.
    const bool convertible = printable(entry->name);
    std::string printId =
        convertible ? std::to_string(10000000 + std::stoll(ServerText::randomHex(4), nullptr, 16) % 90000000) : "";
    std::string picture = convertible ? keepPrintPicture(*entry) : "";
    int64_t now = ServerText::nowSeconds();
    db_.exec("INSERT INTO prints(user_id, key, file_name, print_id, upload_date, end_date, access_key, result_code, "
             "picture) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {std::to_string(user.id), ServerText::randomHex(8), entry->name, printId, ServerText::httpDate(now),
              ServerText::httpDate(now + days * 86400), ServerText::randomHex(4), convertible ? "0" : kUnprintableFormat,
              picture});
    reply(convertible ? printId : "0", "");
}

std::string StorageServer::printPicturePath(const std::string& name) const {
    return dataDir_ + "/netprint/" + name + ".jpg";
}

// The service keeps its own preview, so it outlives changes to the file.
std::string StorageServer::keepPrintPicture(const Entry& entry) {
    std::string image = Thumbnailer::scaled(entries_.blobPath(entry.blob), kPrintPictureEdge, kPrintPictureEdge);
    if (image.empty()) return "";
    std::string name = ServerText::randomHex(16);
    std::string path = printPicturePath(name);
    ::mkdir((dataDir_ + "/netprint").c_str(), 0700);
    std::string partial = path + ".part";
    FileDescriptor fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return "";
    bool written = ::write(fd.get(), image.data(), image.size()) == static_cast<ssize_t>(image.size());
    if (!written || ::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return "";
    }
    return name;
}

void StorageServer::printPicture(const std::string& name, httplib::Response& res) {
    std::string image;
    if (pictureName(name)) {
        FileDescriptor fd(::open(printPicturePath(name).c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<char> buf(kReadBlock);
        ssize_t got = 0;
        while (fd.get() >= 0 && (got = ::read(fd.get(), buf.data(), buf.size())) > 0)
            image.append(buf.data(), static_cast<size_t>(got));
    }
    if (image.empty()) return Replies::fault(res, 404, "NoSuchKey", "No such picture.");
    res.status = 200;
    res.set_content(image, "image/jpeg");
}

void StorageServer::printList(const User& user, const httplib::Request& req, httplib::Response& res) {
    DbRows rows;
    db_.exec("SELECT key, file_name, print_id, upload_date, end_date, access_key, result_code, picture FROM prints "
             "WHERE user_id = ? ORDER BY id",
             {std::to_string(user.id)}, &rows);
    // Previews are served where the list was asked for.
    const ListenerStream* stream = ListenerStream::current();
    const std::string base = std::string(stream && stream->secure() ? "https" : "http") + "://" +
                             req.get_header_value("Host") + kPrintPicturePath;
    auto field = [](const char* name, const std::string& text) {
        return "<" + std::string(name) + " type=\"string\">" + ServerText::xmlEscape(text) + "</" + name + ">";
    };
    std::string doc = "<NetPrintList xmlns=\"" + std::string(Replies::kNamespace) + "\">";
    for (const auto& r : rows) {
        doc += "<FileInfo>" + field("Key", r[0]) + field("resultCode", r[6]) + field("fileName", r[1]) +
               field("printID", r[2]) + field("uploadDate", r[3]) + field("endDate", r[4]) +
               field("thumbnail", r[7].empty() ? "" : base + r[7]) + field("accessKey", r[5]) +
               field("printableCount", r[6] == "0" ? "1" : "0") + field("printFinishCount", "0") + "</FileInfo>";
    }
    Replies::xml(res, 200, doc + "</NetPrintList>");
}

void StorageServer::printDelete(const User& user, const std::string& key, httplib::Response& res) {
    std::lock_guard guard(db_.mutex());
    DbRows rows;
    db_.exec("SELECT picture FROM prints WHERE user_id = ? AND key = ?", {std::to_string(user.id), key}, &rows);
    if (rows.empty()) return Replies::fault(res, 404, "NoSuchKey", "No such print registration.");
    db_.exec("DELETE FROM prints WHERE user_id = ? AND key = ?", {std::to_string(user.id), key});
    if (pictureName(rows[0][0])) ::unlink(printPicturePath(rows[0][0]).c_str());
    res.status = 200;
}

}  // namespace tarnwick
