// Requests taken in: who sends them, where they go, and what the sender
// may see and change there. The routes themselves are in the
// StorageServer*.cpp files beside this one.
#include "server/StorageServer.h"

#include "server/ListenerStream.h"
#include "server/Replies.h"
#include "server/ServerLimits.h"
#include "server/ServerText.h"

#include <optional>

namespace tarnwick {

StorageServer::StorageServer(Database& db, AccountStore& accounts, EntryStore& entries, std::string dataDir)
    : db_(db), accounts_(accounts), entries_(entries), dataDir_(std::move(dataDir))
{
}

// Reads and discards a body the route does not use, so the next request on the connection starts
// at its own bytes. Reading stops once more than maxRequestBytes have arrived. The connection then
// closes after the reply, because the rest of the body is still unread.
void StorageServer::drain(const BodyReader& body)
{
    int64_t seen = 0;
    body([&seen](const char*, size_t length) {
        seen += static_cast<int64_t>(length);
        return seen <= ServerLimits::maxRequestBytes();
    });
    if (seen > ServerLimits::maxRequestBytes())
        if (auto* stream = ListenerStream::current())
            stream->closeAfterReply();
}

// Used by replies that never touch the body. When a body was announced, by Transfer-Encoding or a
// nonzero Content-Length, the connection closes after the reply instead of reading those bytes as
// the next request.
void StorageServer::leaveBody(const httplib::Request& req)
{
    bool hasBody = req.has_header("Transfer-Encoding") || ServerText::toInt(req.get_header_value("Content-Length"), 0) != 0;
    if (hasBody)
        if (auto* stream = ListenerStream::current())
            stream->closeAfterReply();
}

void StorageServer::handle(const httplib::Request& req, httplib::Response& res, const BodyReader& body)
{
    if (req.path == "/Version") {
        Replies::xml(res, 200, "<version>" + std::string("1.0.0") + "</version>");
        return leaveBody(req);
    }
    // The print service's previews are fetched like any web picture,
    // without the storage headers.
    if (req.method == "GET" && ServerText::startsWith(req.path, kPrintPicturePath)) {
        leaveBody(req);
        // The picture's name is whatever follows the prefix. This route returns before any
        // authentication or cached reads.
        return printPicture(req.path.substr(kPrintPicturePath.size()), res);
    }
    // Cached reads last for the rest of the request. The guard below ends them on every return,
    // including a failed authentication.
    db_.beginCachedReads();
    struct EndCachedReads {
        Database& db;
        ~EndCachedReads() { db.endCachedReads(); }
    } endCachedReads{db_};
    User user;
    if (!authenticate(req, res, user))
        return leaveBody(req);
    // finish runs for error replies from dispatch too, so every authenticated reply carries the
    // storage header.
    dispatch(user, req, res, body);
    finish(user, res);
}

bool StorageServer::authenticate(const httplib::Request& req, httplib::Response& res, User& user)
{
    // A failed lookup of the Authorization header answers 401 before the suspension and device
    // checks.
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
    // A device id is always required. Only the "any" policy skips the test that the device is
    // registered for this user.
    bool deviceOk = !device.empty() && (user.devicePolicy == "any" || accounts_.deviceKnown(user.id, device));
    if (!deviceOk) {
        Replies::fault(res, 401, "Device not authorized", "This device is not registered for the account.");
        return false;
    }
    return true;
}

void StorageServer::finish(const User& user, httplib::Response& res)
{
    // A quota of zero or less is reported as 0, for example "X-Zks-Storage: 1024/0".
    std::string quota = user.quota > 0 ? std::to_string(user.quota) : "0";
    AccountStore::ReplyFacts facts = accounts_.replyFacts(user);
    res.set_header("X-Zks-Storage", std::to_string(facts.usedBytes) + "/" + quota);
    if (!facts.notice.empty())
        res.set_header("X-Zks-Informationseq", facts.notice);
    // Usage and notice go on every reply. Policy headers go only on replies below 400.
    if (res.status >= 400)
        return;
    // The name is compared in lower case, so no policy can overwrite the storage header set above.
    for (const auto& [name, value] : facts.policies)
        if (ServerText::lower(name) != "x-zks-storage")
            res.set_header(name, value);
}

void StorageServer::dispatch(const User& user, const httplib::Request& req, httplib::Response& res, const BodyReader& body)
{
    const std::string& path = req.path;
    if (req.method == "GET") {
        if (path == "/NETPRINT")
            return printList(user, req, res);
        if (ServerText::startsWith(path, "/SEARCH") || ServerText::startsWith(path, "/SHARESEARCH"))
            return search(user, req, res);
        return getEntry(user, req, res);
    }
    if (req.method == "DELETE") {
        if (ServerText::startsWith(path, "/NETPRINT/"))
            return printDelete(user, path.substr(10), res);
        Target target;
        if (!resolve(user, path, target))
            return Replies::fault(res, 404, "NoSuchKey", "No such path.");
        return remove(user, target, res);
    }
    bool post = req.method == "POST";
    if (post && path == "/MAKEURL") {
        // Routes that ignore the body drain it first, so a kept-alive connection stays in step.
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
    // A lock prefix takes precedence over every other POST or PUT operation on that path.
    if (target.lock) {
        drain(body);
        return lock(user, target, req, res);
    }
    if (post && header(req, "x-zks-app-type") == "folder") {
        drain(body);
        return makeFolder(user, req, res);
    }
    // Only the chunk upload reads the body itself. Every later branch drains it on the next line.
    if (req.has_param("md5"))
        return uploadChunk(user, req, res, body);
    drain(body);
    // A POST that reaches here has no md5, so it cannot be an upload. A PUT goes on to the
    // header-named operations in order: copy, then move or rename, then permission.
    if (post)
        return Replies::fault(res, 400, "InvalidArgument", "An upload needs its md5 and size.");
    if (req.has_header("x-zks-copy-src"))
        return copy(user, target, req, res);
    if (req.has_header("x-zks-move-src") || req.has_header("x-zks-folder-rename-src"))
        return move(user, target, req, res);
    if (req.has_header("x-zks-editpermission"))
        return permission(user, target, req, res);
    Replies::fault(res, 400, "InvalidArgument", "The request names no operation.");
}

// Binds a path target to this user's tree: the shared tree for shared prefixes, otherwise the
// private one.
StorageServer::Target StorageServer::targetFor(const User& user, const PathTarget& where) const
{
    Target target;
    target.shared = where.shared;
    target.lock = where.lock;
    target.tree = where.shared ? user.sharedTree() : user.privateTree();
    target.path = where.path;
    return target;
}

bool StorageServer::resolve(const User& user, const std::string& rawPath, Target& target)
{
    auto where = RequestPath::resolve(rawPath);
    if (!where)
        return false;
    target = targetFor(user, *where);
    return true;
}

// Picks the first reading that names an existing entry; the root of a tree always counts as named.
// It reports that entry through found, reusing the lookup made during choose when it belongs to
// the chosen target.
bool StorageServer::locate(const User& user, const std::vector<PathTarget>& readings, Target& target, std::optional<Entry>* found)
{
    std::optional<Entry> seen;
    auto chosen = RequestPath::choose(readings, [&](const PathTarget& where) {
        Target t = targetFor(user, where);
        // A tree's root has no entry of its own but always counts as named.
        if (t.path.empty())
            return true;
        seen = entries_.find(t.tree, t.path);
        return seen.has_value();
    });
    if (!chosen)
        return false;
    target = targetFor(user, *chosen);
    // seen holds the last lookup made. It may belong to an earlier reading when a root reading
    // won, or be empty when none matched. This test decides whether it can be reused or must be
    // looked up again.
    bool same = seen && seen->tree == target.tree && seen->path == target.path;
    if (found)
        *found = same ? seen : entries_.find(target.tree, target.path);
    return true;
}

bool StorageServer::resolveHeaderPath(const User& user, const std::string& value, Target& target)
{
    return locate(user, RequestPath::headerReadings(value), target);
}

// Everything in My Folder may be read and changed. The Shared Folder's root may only be read.
// Anything else depends on the user's membership of, and write right in, the share named by the
// path's first segment.
StorageServer::Access StorageServer::access(const User& user, const Target& target)
{
    if (!target.shared)
        return {true, true};
    if (target.path.empty())
        return {true, false};
    ShareAccess sa = accounts_.shareAccess(user, RequestPath::shareOf({target.shared, target.lock, target.path}));
    return {sa.member, sa.member && !sa.readOnly};
}

bool StorageServer::isShareTop(const Target& target) const
{
    // A share's own folder: shared, not the root, and with no "/" after the leading one. So
    // "/Team" qualifies but "/Team/a" does not.
    return target.shared && !target.path.empty() && target.path.find('/', 1) == std::string::npos;
}

bool StorageServer::lockedByOther(const User& user, const Entry& entry)
{
    // An empty lockUser means the entry is unlocked. The lock holder may still change the entry.
    return !entry.lockUser.empty() && entry.lockUser != user.name;
}

// In My Folder, write access alone decides. In a share, the entry must also not be locked by
// someone else. Beyond that, the user must be a manager or the owner, or the entry must have
// editpermission 1.
bool StorageServer::mayChange(const User& user, const Target& target, const Entry& entry)
{
    Access a = access(user, target);
    if (!a.writable)
        return false;
    if (!target.shared)
        return true;
    if (lockedByOther(user, entry))
        return false;
    return user.manager || entry.owner == user.name || entry.editpermission == 1;
}

// Tests each entry of the subtree with mayChange under that entry's own path, and returns the
// first one refused.
std::optional<Entry> StorageServer::firstUnchangeable(const User& user, const Target& target)
{
    for (const Entry& e : entries_.subtree(target.tree, target.path)) {
        Target own = target;
        own.path = e.path;
        if (!mayChange(user, own, e))
            return e;
    }
    return std::nullopt;
}

std::string StorageServer::ukOf(const Target& target, const Entry& entry) const
{
    // Builds the key from the entry's own kind. For example, a shared folder "/Team/docs" gives
    // "/SHAREFOLDER/Team/docs".
    if (target.shared)
        return (entry.folder ? "/SHAREFOLDER" : "/SHAREFILE") + entry.path;
    return (entry.folder ? "/FOLDER" : "/FILE") + entry.path;
}

ChangeInfo StorageServer::changeInfo(const User& user, const httplib::Request& req, const std::string& deviceId)
{
    ChangeInfo info;
    info.owner = user.name;
    info.author = user.name;
    // Names arrive percent-escaped in headers. An empty one falls back to the user's full name.
    std::string ownername = ServerText::percentDecode(header(req, "x-zks-ownername"));
    std::string authorname = ServerText::percentDecode(header(req, "x-zks-authorname"));
    info.ownername = ownername.empty() ? user.fullname : ownername;
    info.authorname = authorname.empty() ? user.fullname : authorname;
    info.created = header(req, "x-zks-creationdate");
    info.modified = header(req, "x-zks-modifydate");
    std::string permission = header(req, "x-zks-editpermission");
    // Any value other than "0" or "1", including none, leaves editpermission at ChangeInfo's
    // default.
    if (permission == "0" || permission == "1")
        info.editpermission = permission == "1" ? 1 : 0;
    info.deviceid = deviceId;
    return info;
}

void StorageServer::lockRefused(const Entry& entry, httplib::Response& res)
{
    Replies::xml(res, 409,
                 "<LockFileResult>" + Replies::element("Code", "FileStatusError_locked") +
                     Replies::element("Message", "The file is locked by another user.") + Replies::element("UserId", entry.lockUser) +
                     Replies::element("UserName", entry.lockUserName) + "</LockFileResult>");
}

void StorageServer::storeFailed(bool full, httplib::Response& res)
{
    // full selects 507 for a full disk. Any other storage failure answers 500.
    if (full)
        return Replies::fault(res, 507, "QuotaExceeded", "The service's disk is full.");
    Replies::fault(res, 500, "InternalError", "The change cannot be stored.");
}

}  // namespace tarnwick
