// Changes to entries other than uploads: new folders, locks, copies,
// moves, who may edit, and deletes.
#include "server/StorageServer.h"

#include "server/Replies.h"
#include "server/ServerText.h"

namespace tarnwick {

void StorageServer::makeFolder(const User& user, const httplib::Request& req, httplib::Response& res)
{
    Target target;
    resolve(user, req.path, target);
    // The database mutex stays held from the parent check through the insert, so no other request
    // can create the same name between the existence check and makeFolder.
    std::lock_guard lock(db_.mutex());
    // An empty path names the tree's root, which has no entry of its own yet always exists, so it
    // is answered as an existing folder.
    if (target.path.empty())
        return Replies::fault(res, 409, "FolderExists", "The folder exists.");
    Target parent = target;
    parent.path = EntryStore::parentOf(target.path);
    auto parentEntry = entries_.find(parent.tree, parent.path);
    // The root parent has no entry to look up, so only a non-empty parent path must name an
    // existing folder.
    if (!parent.path.empty() && (!parentEntry || !parentEntry->folder))
        return Replies::fault(res, 404, "NoSuchKey", "The parent folder does not exist.");
    if (!access(user, parent).writable)
        return Replies::fault(res, 403, "PE010", "You may not write in this folder.");
    // Any entry of that name blocks the new folder, whether it is a file or a folder.
    if (entries_.find(target.tree, target.path))
        return Replies::fault(res, 409, "FolderExists", "The name exists.");
    if (!entries_.makeFolder(target.tree, target.path, changeInfo(user, req, header(req, "X-Device-Id"))))
        return Replies::fault(res, 500, "InternalError", "The folder cannot be made.");
    res.status = 200;
}

void StorageServer::lock(const User& user, const Target& target, const httplib::Request& req, httplib::Response& res)
{
    std::lock_guard guard(db_.mutex());
    auto entry = entries_.find(target.tree, target.path);
    if (!entry || entry->folder)
        return Replies::fault(res, 404, "NoSuchKey", "No such file.");
    // A manager may change another user's lock; anyone else gets the lock holder's details through
    // lockRefused.
    if (lockedByOther(user, *entry) && !user.manager)
        return lockRefused(*entry, res);
    if (!access(user, target).writable)
        return Replies::fault(res, 403, "PE010", "You may not lock this file.");
    // Only the value "1" locks; any other value, including a missing header, clears the lock and
    // writes empty strings to all three lock fields.
    bool lockIt = header(req, "x-zks-lock-flg") == "1";
    std::string name = ServerText::percentDecode(header(req, "x-zks-lock-username"));
    if (lockIt)
        entries_.setLock(entry->id, user.name, name.empty() ? user.fullname : name, ServerText::httpDate(ServerText::nowSeconds()));
    else
        entries_.setLock(entry->id, "", "", "");
    res.status = 200;
}

bool StorageServer::prepareReplace(const User& user, const Target& target, const httplib::Request& req, httplib::Response& res, bool* replace)
{
    *replace = false;
    auto existing = entries_.find(target.tree, target.path);
    if (!existing)
        return true;
    // Only an explicit x-zks-uptype of "0" permits overwriting; a missing header counts as a
    // refusal.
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

void StorageServer::copy(const User& user, const Target& dest, const httplib::Request& req, httplib::Response& res)
{
    Target src;
    // The root of a tree (an empty path) cannot be a copy source.
    if (!resolveHeaderPath(user, header(req, "x-zks-copy-src"), src) || src.path.empty())
        return Replies::fault(res, 400, "InvalidArgument", "The copy source is not a path.");
    std::lock_guard guard(db_.mutex());
    auto source = entries_.find(src.tree, src.path);
    // A source the user cannot see answers the same 404 as one that does not exist.
    if (!source || !access(user, src).visible)
        return Replies::fault(res, 404, "NoSuchKey", "No such source.");
    Target target = dest;
    auto destEntry = entries_.find(dest.tree, dest.path);
    // A destination that is the root or an existing folder receives the copy inside it under the
    // source's name: copying "/a/x" to the folder "/b" gives "/b/x", and to the root gives "/x".
    if (dest.path.empty() || (destEntry && destEntry->folder))
        target.path = dest.path + "/" + source->name;
    Target parent = target;
    parent.path = EntryStore::parentOf(target.path);
    auto parentEntry = entries_.find(parent.tree, parent.path);
    if (!parent.path.empty() && (!parentEntry || !parentEntry->folder))
        return Replies::fault(res, 404, "NoSuchKey", "The destination folder does not exist.");
    if (!access(user, parent).writable)
        return Replies::fault(res, 403, "PE010", "You may not write there.");
    // The trailing "/" keeps "/ab" from counting as inside "/a", while "/a/b" does count.
    if (target.tree == src.tree && (target.path == src.path || ServerText::startsWith(target.path, src.path + "/")))
        return Replies::fault(res, 400, "InvalidArgument", "A folder cannot be copied into itself.");
    int64_t bytes = 0;
    // Only files add to the total: a subtree of one folder and two files of 10 and 30 bytes counts
    // 40.
    for (const Entry& e : entries_.subtree(src.tree, src.path))
        bytes += e.folder ? 0 : e.size;
    // A quota of zero or less means no limit.
    if (user.quota > 0 && accounts_.usedBytes(user) + bytes > user.quota)
        return Replies::fault(res, 507, "QuotaExceeded", "There is not enough storage space.");
    bool replace = false;
    // prepareReplace has already written its refusal to res when it returns false.
    if (!prepareReplace(user, target, req, res, &replace))
        return;
    std::vector<std::string> oldBlobs, newBlobs;
    {
        DbTransaction tx(db_);
        // The steps run in order and stop at the first failure: remove the replaced entry, copy,
        // then commit.
        bool done = tx.active() && (!replace || entries_.remove(target.tree, target.path, &oldBlobs)) &&
                    entries_.copy(src.tree, src.path, target.tree, target.path, changeInfo(user, req, header(req, "X-Device-Id")), &newBlobs) &&
                    tx.commit();
        // Not committed: the replaced entries still name their blobs, and
        // the copy's own are nobody's.
        if (!done) {
            entries_.removeBlobs(newBlobs);
            return storeFailed(db_.lastFailureWasFull(), res);
        }
    }
    // The replaced entries' blobs are deleted only after the commit, so a failed transaction
    // leaves their content in place.
    entries_.removeBlobs(oldBlobs);
    res.status = 200;
}

void StorageServer::move(const User& user, const Target& dest, const httplib::Request& req, httplib::Response& res)
{
    // The source comes from x-zks-move-src, or from x-zks-folder-rename-src when the first header
    // is absent.
    std::string raw = req.has_header("x-zks-move-src") ? header(req, "x-zks-move-src") : header(req, "x-zks-folder-rename-src");
    Target src;
    // Neither the source nor the destination may be a tree's root.
    if (!resolveHeaderPath(user, raw, src) || src.path.empty() || dest.path.empty())
        return Replies::fault(res, 400, "InvalidArgument", "The move source or destination is not a path.");
    std::lock_guard guard(db_.mutex());
    auto source = entries_.find(src.tree, src.path);
    if (!source || !access(user, src).visible)
        return Replies::fault(res, 404, "NoSuchKey", "No such source.");
    // Moving an entry onto its own path succeeds without changing anything.
    if (src.tree == dest.tree && src.path == dest.path) {
        res.status = 200;
        return;
    }
    // A move takes every entry inside from where it was, as a delete would.
    if (isShareTop(src))
        return Replies::fault(res, 403, "PE010", "You may not move this entry.");
    if (auto refused = firstUnchangeable(user, src)) {
        // The refusal names a lock when another user's lock is what blocks the entry, and
        // otherwise names the entry itself.
        if (lockedByOther(user, *refused))
            return Replies::fault(res, 403, "PE010", "An entry inside is locked.");
        return Replies::fault(res, 403, "PE010", "You may not move " + refused->name + ".");
    }
    // Unlike copy, dest is taken as the new path itself; an entry already there is left to
    // prepareReplace.
    Target parent = dest;
    parent.path = EntryStore::parentOf(dest.path);
    auto parentEntry = entries_.find(parent.tree, parent.path);
    if (!parent.path.empty() && (!parentEntry || !parentEntry->folder))
        return Replies::fault(res, 404, "NoSuchKey", "The destination folder does not exist.");
    if (!access(user, parent).writable)
        return Replies::fault(res, 403, "PE010", "You may not write there.");
    // dest equal to src has already returned above, so only a path strictly inside the source
    // remains to refuse here.
    if (dest.tree == src.tree && ServerText::startsWith(dest.path, src.path + "/"))
        return Replies::fault(res, 400, "InvalidArgument", "A folder cannot move into itself.");
    bool replace = false;
    if (!prepareReplace(user, dest, req, res, &replace))
        return;
    std::vector<std::string> oldBlobs;
    {
        DbTransaction tx(db_);
        ChangeInfo info = changeInfo(user, req, header(req, "X-Device-Id"));
        if (!req.has_header("x-zks-editpermission"))
            info.editpermission = -1;
        bool done = tx.active() && (!replace || entries_.remove(dest.tree, dest.path, &oldBlobs)) &&
                    entries_.move(src.tree, src.path, dest.tree, dest.path, info) &&
                    db_.exec("DELETE FROM uploads WHERE tree = ? AND path = ?", {src.tree, src.path}) && tx.commit();
        if (!done)
            return storeFailed(db_.lastFailureWasFull(), res);
    }
    entries_.removeBlobs(oldBlobs);
    res.status = 200;
}

void StorageServer::permission(const User& user, const Target& target, const httplib::Request& req, httplib::Response& res)
{
    std::lock_guard guard(db_.mutex());
    auto entry = entries_.find(target.tree, target.path);
    if (!entry)
        return Replies::fault(res, 404, "NoSuchKey", "No such file or folder.");
    std::string value = header(req, "x-zks-editpermission");
    if (value != "0" && value != "1")
        return Replies::fault(res, 400, "InvalidArgument", "Permission is 0 or 1.");
    // In a tree that is not shared the user counts as owner; in a shared tree only the entry's
    // owner does. A manager passes this test but still needs write access and no other user's
    // lock.
    bool owner = !target.shared || entry->owner == user.name;
    if (!(owner || user.manager) || !access(user, target).writable || lockedByOther(user, *entry))
        return Replies::fault(res, 403, "PE010", "Only the owner may change who can edit.");
    entries_.setEditPermission(entry->id, value == "1" ? 1 : 0);
    res.status = 200;
}

void StorageServer::remove(const User& user, const Target& target, httplib::Response& res)
{
    std::vector<std::string> blobs;
    {
        std::lock_guard guard(db_.mutex());
        // Neither a tree's root nor the top of a share can be deleted.
        if (target.path.empty() || isShareTop(target))
            return Replies::fault(res, 403, "PE010", "This folder cannot be deleted.");
        auto entry = entries_.find(target.tree, target.path);
        if (!entry)
            return Replies::fault(res, 404, "NoSuchKey", "No such file or folder.");
        // One entry that cannot go refuses the whole delete, so nothing is removed partway.
        if (auto refused = firstUnchangeable(user, target))
            return Replies::fault(res, 403, "PE010", "You may not delete " + refused->name + ".");
        DbTransaction tx(db_);
        if (!tx.active() || !entries_.remove(target.tree, target.path, &blobs) || !tx.commit())
            return storeFailed(db_.lastFailureWasFull(), res);
    }
    // Blobs are deleted after the commit and after the database mutex is released at the end of
    // the block.
    entries_.removeBlobs(blobs);
    res.status = 200;
}

}  // namespace tarnwick
