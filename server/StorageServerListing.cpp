// Listing a folder, and the route that sends a GET to the listing, the
// file or its picture.
#include "server/StorageServer.h"

#include "server/ListenerStream.h"
#include "server/Replies.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

namespace tarnwick {

namespace {

// Ends the connection where the reply stands, before its end.
bool cutReply()
{
    if (auto* stream = ListenerStream::current())
        stream->abort();
    return false;
}

}  // namespace

void StorageServer::getEntry(const User& user, const httplib::Request& req, httplib::Response& res)
{
    bool statusQuery = req.has_param("md5") && !req.has_param("size");
    // Thumbnail addresses arrive escaped twice; an upload's status is asked
    // for the path as it stands.
    std::vector<PathTarget> readings = RequestPath::addressReadings(req.path);
    if (statusQuery && readings.size() > 1)
        readings.resize(1);
    Target target;
    std::optional<Entry> entry;
    if (!locate(user, readings, target, &entry))
        return Replies::fault(res, 404, "NoSuchKey", "No such path.");
    if (!access(user, target).visible)
        return Replies::fault(res, 403, "PE010", "No access to this folder.");
    if (statusQuery)
        return uploadStatus(target, req, res);
    if (target.path.empty())
        return list(user, target, req, res);
    if (!entry)
        return Replies::fault(res, 404, "NoSuchKey", "No such file or folder.");
    if (entry->folder)
        return list(user, target, req, res);
    if (req.has_param("thumbnail"))
        return thumbnail(*entry, req.get_param_value("thumbnail"), res);
    download(*entry, req, res);
}

bool StorageServer::appendContents(std::string& out, const User& user, const Target& listed, const Entry& e, const std::string& folderId,
                                   const std::string& fatherId)
{
    Target own = listed;
    own.path = e.path;
    Access a = access(user, own);
    bool owner = !listed.shared || e.owner == user.name;
    std::optional<bool> hasChildren = e.folder ? entries_.hasChildren(e.tree, e.path) : false;
    if (!hasChildren)
        return false;
    bool isEmpty = e.folder && !*hasChildren;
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
    return true;
}

void StorageServer::list(const User& user, const Target& target, const httplib::Request& req, httplib::Response& res)
{
    std::vector<Entry> children = entries_.children(target.tree, target.path);
    if (target.shared && target.path.empty()) {
        std::vector<std::string> shares = accounts_.visibleShares(user);
        std::erase_if(children, [&](const Entry& e) { return std::find(shares.begin(), shares.end(), e.name) == shares.end(); });
    }
    auto self = entries_.find(target.tree, target.path);
    auto parent = target.path.empty() ? std::nullopt : entries_.find(target.tree, EntryStore::parentOf(target.path));
    std::string folderId = self ? std::to_string(self->id) : target.tree;
    std::string fatherId = parent ? std::to_string(parent->id) : (target.path.empty() ? "" : target.tree);
    std::string head = Replies::xmlHead() + "<ListBucketResult xmlns=\"" + std::string(Replies::kNamespace) + "\">";
    head += Replies::element("Name", target.path.empty() ? "" : EntryStore::nameOf(target.path));
    head += Replies::element("Prefix", (target.shared ? "/SHAREFOLDER" : "/FOLDER") + target.path);
    static constexpr std::string_view kTail = "</ListBucketResult>";

    // HTTP/1.0 knows no chunks: such a client gets the document whole.
    if (req.version == "HTTP/1.0") {
        std::string doc = std::move(head);
        // About a kilobyte an entry: grown once rather than doubled again and again.
        doc.reserve(doc.size() + children.size() * 1024 + 64);
        for (const Entry& e : children)
            if (!appendContents(doc, user, target, e, folderId, fatherId))
                return Replies::fault(res, 500, "InternalError", "The folder cannot be read.");
        doc += kTail;
        return Replies::wholeXml(res, 200, std::move(doc));
    }

    // The rows are in; each entry's own facts are looked up and written as
    // the reply goes out, so the client reads the first entries while the
    // last are still being written. The headers are all set before the
    // first byte. A lookup that fails cuts the reply short of its end
    // chunk, so no client takes the part for the whole folder.
    auto rows = std::make_shared<std::vector<Entry>>(std::move(children));
    auto next = std::make_shared<size_t>(0);
    auto types = res.headers.equal_range("Content-Type");
    res.headers.erase(types.first, types.second);
    res.status = 200;
    res.set_chunked_content_provider("application/xml; charset=utf-8",
                                     [this, user, target, folderId, fatherId, rows, next, head](size_t, httplib::DataSink& sink) {
                                         constexpr size_t kPiece = 64 * 1024;
                                         try {
                                             std::string piece = *next == 0 ? head : std::string();
                                             piece.reserve(kPiece + 2048);
                                             while (*next < rows->size() && piece.size() < kPiece)
                                                 if (!appendContents(piece, user, target, (*rows)[(*next)++], folderId, fatherId))
                                                     return cutReply();
                                             bool last = *next == rows->size();
                                             if (last)
                                                 piece += kTail;
                                             if (!sink.write(piece.data(), piece.size()))
                                                 return false;
                                             if (last)
                                                 sink.done();
                                             return true;
                                         } catch (const std::exception&) {
                                             return cutReply();
                                         }
                                     });
}

}  // namespace tarnwick
