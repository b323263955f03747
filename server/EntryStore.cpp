/*
 * Keeps the file and folder entries of each tree as rows of the entries table, and their contents
 * as files under dataDir/blobs named by random hex. Reads go through kColumns and fromRow, whose
 * column orders must agree; writes are single statements through Database, and callers that need
 * several to stand together hold a DbTransaction around them. Subtree queries return parents
 * before children, which move and copy rely on to rewrite or insert a folder before its contents.
 * Blob files are made and unlinked outside the database, so methods hand blob names back for the
 * caller to delete once the transaction's outcome is known.
 */
#include "server/EntryStore.h"

#include "server/ServerText.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

namespace tarnwick {

namespace {

// The column order here fixes the indices fromRow reads; a column added or moved must change both.
const char* kColumns =
    "SELECT id, tree, path, parent, name, is_folder, size, md5, blob, timestamp, mtime, created, modified, owner, "
    "ownername, author, authorname, editpermission, deviceid, lock_user, lock_username, lock_time FROM entries ";

// Takes tree, path, path, path as parameters and matches the entry itself and everything under it:
// for "/a" it matches "/a" and "/a/b" but not "/ab", since the prefix must end in a slash. For the
// root "" the prefix is just "/", so the whole tree matches.
const char* kSubtree = "tree = ? AND (path = ? OR substr(path, 1, length(?) + 1) = ? || '/')";

// Shared by every EntryStore, so concurrent calls to nextTimestamp read and raise lastTimestamp_
// one at a time.
std::mutex timestampMutex;

}  // namespace

EntryStore::EntryStore(Database& db, std::string dataDir) : db_(db), dataDir_(std::move(dataDir)) {}

Entry EntryStore::fromRow(DbRow&& r)
{
    // The texts are taken over: a listing reads a row per entry.
    Entry e;
    e.id = ServerText::toInt(r[0]);
    e.tree = std::move(r[1]);
    e.path = std::move(r[2]);
    e.parent = std::move(r[3]);
    e.name = std::move(r[4]);
    // Values come back as text, so a folder reads as "1".
    e.folder = r[5] == "1";
    e.size = ServerText::toInt(r[6]);
    e.md5 = std::move(r[7]);
    e.blob = std::move(r[8]);
    e.timestamp = ServerText::toInt(r[9]);
    e.mtime = ServerText::toInt(r[10]);
    e.created = std::move(r[11]);
    e.modified = std::move(r[12]);
    e.owner = std::move(r[13]);
    e.ownername = std::move(r[14]);
    e.author = std::move(r[15]);
    e.authorname = std::move(r[16]);
    e.editpermission = static_cast<int>(ServerText::toInt(r[17]));
    e.deviceid = std::move(r[18]);
    e.lockUser = std::move(r[19]);
    e.lockUserName = std::move(r[20]);
    e.lockTime = std::move(r[21]);
    return e;
}

std::string EntryStore::parentOf(const std::string& path)
{
    // Everything before the last slash: "/a/b" gives "/a", "/a" gives the root "", and a path with
    // no slash also gives "".
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string EntryStore::nameOf(const std::string& path)
{
    // The part after the last slash: "/a/b" gives "b"; a path with no slash comes back whole.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<Entry> EntryStore::find(const std::string& tree, const std::string& path)
{
    DbRows rows;
    // A failed query leaves rows empty, so it reads here the same as no entry.
    db_.exec(std::string(kColumns) + "WHERE tree = ? AND path = ?", {tree, path}, &rows);
    if (rows.empty())
        return std::nullopt;
    return fromRow(std::move(rows[0]));
}

std::vector<Entry> EntryStore::children(const std::string& tree, const std::string& path)
{
    DbRows rows;
    // Folders first (is_folder 1 sorts above 0), then by name.
    db_.exec(std::string(kColumns) + "WHERE tree = ? AND parent = ? ORDER BY is_folder DESC, name", {tree, path}, &rows);
    std::vector<Entry> out;
    for (auto& r : rows)
        out.push_back(fromRow(std::move(r)));
    return out;
}

std::vector<Entry> EntryStore::subtree(const std::string& tree, const std::string& path)
{
    DbRows rows;
    // A parent's path is always shorter than its children's, so sorting by length first puts every
    // folder before what lies in it; path then orders entries of equal length.
    db_.exec(std::string(kColumns) + "WHERE " + kSubtree + " ORDER BY length(path), path", {tree, path, path, path}, &rows);
    std::vector<Entry> out;
    for (auto& r : rows)
        out.push_back(fromRow(std::move(r)));
    return out;
}

std::optional<bool> EntryStore::hasChildren(const std::string& tree, const std::string& path)
{
    DbRows rows;
    // Unlike find, a failed query is reported as nothing rather than as no children, so a caller
    // cannot take an unreadable folder for an empty one.
    if (!db_.exec("SELECT 1 FROM entries WHERE tree = ? AND parent = ? LIMIT 1", {tree, path}, &rows))
        return std::nullopt;
    return !rows.empty();
}

std::string EntryStore::blobPath(const std::string& blob) const
{
    return dataDir_ + "/blobs/" + blob;
}

std::string EntryStore::newBlobName()
{
    return ServerText::randomHex(16);
}

int64_t EntryStore::nextTimestamp()
{
    std::lock_guard lock(timestampMutex);
    // Taking the larger of last+1 and the clock keeps stamps rising when the clock steps back or
    // two calls share a millisecond: last 1000 and clock 990 give 1001.
    lastTimestamp_ = std::max(lastTimestamp_ + 1, ServerText::nowMillis());
    return lastTimestamp_;
}

bool EntryStore::makeFolder(const std::string& tree, const std::string& path, const ChangeInfo& info)
{
    // An editpermission of -1 is stored as 0; created falls back to now when the client sent none,
    // while modified is always now.
    int64_t now = ServerText::nowSeconds();
    return db_.exec(
        "INSERT INTO entries(tree, path, parent, name, is_folder, timestamp, mtime, created, modified, owner, "
        "ownername, author, authorname, editpermission, deviceid) VALUES(?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {tree, path, parentOf(path), nameOf(path), std::to_string(nextTimestamp()), std::to_string(now),
         info.created.empty() ? ServerText::httpDate(now) : info.created, ServerText::httpDate(now), info.owner, info.ownername, info.author,
         info.authorname, std::to_string(std::max(info.editpermission, 0)), info.deviceid});
}

bool EntryStore::commitFile(const std::string& tree, const std::string& path, const std::string& blob, int64_t size, const std::string& md5,
                            const ChangeInfo& info, std::string* oldBlob)
{
    int64_t now = ServerText::nowSeconds();
    std::string stamp = std::to_string(nextTimestamp());
    std::string modified = info.modified.empty() ? ServerText::httpDate(now) : info.modified;
    // An existing file keeps its row, id, owner and created date; only content, authorship and
    // permission fields change.
    auto existing = find(tree, path);
    if (existing) {
        *oldBlob = existing->blob;
        // -1 keeps the entry's current permission instead of resetting it.
        std::string permission = std::to_string(info.editpermission >= 0 ? info.editpermission : existing->editpermission);
        return db_.exec(
            "UPDATE entries SET size = ?, md5 = ?, blob = ?, timestamp = ?, mtime = ?, modified = ?, "
            "author = ?, authorname = ?, editpermission = ?, deviceid = ? WHERE id = ?",
            {std::to_string(size), md5, blob, stamp, std::to_string(now), modified, info.author, info.authorname, permission, info.deviceid,
             std::to_string(existing->id)});
    }
    return db_.exec(
        "INSERT INTO entries(tree, path, parent, name, is_folder, size, md5, blob, timestamp, mtime, created, "
        "modified, owner, ownername, author, authorname, editpermission, deviceid) "
        "VALUES(?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {tree, path, parentOf(path), nameOf(path), std::to_string(size), md5, blob, stamp, std::to_string(now),
         info.created.empty() ? ServerText::httpDate(now) : info.created, modified, info.owner, info.ownername, info.author, info.authorname,
         std::to_string(std::max(info.editpermission, 0)), info.deviceid});
}

bool EntryStore::setEditPermission(int64_t id, int permission)
{
    return db_.exec("UPDATE entries SET editpermission = ? WHERE id = ?", {std::to_string(permission), std::to_string(id)});
}

bool EntryStore::setLock(int64_t id, const std::string& user, const std::string& userName, const std::string& time)
{
    return db_.exec("UPDATE entries SET lock_user = ?, lock_username = ?, lock_time = ? WHERE id = ?", {user, userName, time, std::to_string(id)});
}

bool EntryStore::remove(const std::string& tree, const std::string& path, std::vector<std::string>* blobs)
{
    // Blob names are gathered before the delete, while the rows still name them; folders hold
    // none.
    for (const Entry& e : subtree(tree, path))
        if (!e.blob.empty())
            blobs->push_back(e.blob);
    return db_.exec(std::string("DELETE FROM entries WHERE ") + kSubtree, {tree, path, path, path});
}

bool EntryStore::move(const std::string& tree, const std::string& path, const std::string& destTree, const std::string& destPath,
                      const ChangeInfo& info)
{
    for (const Entry& e : subtree(tree, path)) {
        // Swaps the old prefix for the new: moving "/a" to "/x/y" turns "/a/b" into "/x/y/b". A
        // failure part-way returns false with earlier rows already changed, leaving the outcome to
        // the caller's transaction.
        std::string newPath = destPath + e.path.substr(path.size());
        if (!db_.exec("UPDATE entries SET tree = ?, path = ?, parent = ?, name = ? WHERE id = ?",
                      {destTree, newPath, parentOf(newPath), nameOf(newPath), std::to_string(e.id)}))
            return false;
    }
    // Only the top moved entry gets the new author, mtime and modified date; entries below keep
    // theirs.
    auto moved = find(destTree, destPath);
    if (!moved)
        return false;
    int64_t now = ServerText::nowSeconds();
    // Empty author fields keep the entry's current author.
    std::vector<std::string> params = {info.author.empty() ? moved->author : info.author,
                                       info.authorname.empty() ? moved->authorname : info.authorname, std::to_string(now), ServerText::httpDate(now)};
    std::string sql = "UPDATE entries SET author = ?, authorname = ?, mtime = ?, modified = ?";
    // The permission column is set only when the client sent one, so -1 leaves it as it was.
    if (info.editpermission >= 0) {
        sql += ", editpermission = ?";
        params.push_back(std::to_string(info.editpermission));
    }
    params.push_back(std::to_string(moved->id));
    return db_.exec(sql + " WHERE id = ?", params);
}

bool EntryStore::copy(const std::string& tree, const std::string& path, const std::string& destTree, const std::string& destPath,
                      const ChangeInfo& info, std::vector<std::string>* made)
{
    int64_t now = ServerText::nowSeconds();
    for (const Entry& e : subtree(tree, path)) {
        std::string newPath = destPath + e.path.substr(path.size());
        std::string blob;
        // Folders get no blob and keep an empty blob name.
        if (!e.folder) {
            blob = newBlobName();
            std::error_code ec;
            // Blobs never change once written, so the copy may share the bytes.
            std::filesystem::create_hard_link(blobPath(e.blob), blobPath(blob), ec);
            // A hard link fails across file systems or where links are unsupported; copy_file then
            // makes a full copy.
            if (ec)
                std::filesystem::copy_file(blobPath(e.blob), blobPath(blob), ec);
            if (ec)
                return false;
            // Recorded only once the file exists, so made lists just the blobs this call created.
            made->push_back(blob);
        }
        int permission = info.editpermission >= 0 ? info.editpermission : e.editpermission;
        // Each copy is a new entry owned by info's owner; size and md5 come from the source, while
        // dates and timestamp are new.
        if (!db_.exec(
                "INSERT INTO entries(tree, path, parent, name, is_folder, size, md5, blob, timestamp, mtime, "
                "created, modified, owner, ownername, author, authorname, editpermission, deviceid) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {destTree, newPath, parentOf(newPath), nameOf(newPath), e.folder ? "1" : "0", std::to_string(e.size), e.md5, blob,
                 std::to_string(nextTimestamp()), std::to_string(now), info.created.empty() ? ServerText::httpDate(now) : info.created,
                 ServerText::httpDate(now), info.owner, info.ownername, info.author, info.authorname, std::to_string(permission), info.deviceid}))
            return false;
    }
    return true;
}

void EntryStore::removeBlobs(const std::vector<std::string>& blobs)
{
    for (const auto& b : blobs)
        ::unlink(blobPath(b).c_str());
}

void EntryStore::removeUnheldBlobs()
{
    DbRows rows;
    // A failed query returns early; otherwise every blob would count as unheld and be deleted.
    if (!db_.exec("SELECT blob FROM entries WHERE blob != ''", {}, &rows))
        return;
    std::set<std::string> held;
    for (const auto& r : rows)
        held.insert(r[0]);
    std::error_code ec;
    // If blobs/ cannot be read, ec is set and the loop sees no files; removal errors are likewise
    // left in ec and skipped.
    for (const auto& file : std::filesystem::directory_iterator(dataDir_ + "/blobs", ec))
        if (!held.count(file.path().filename().string()))
            std::filesystem::remove(file.path(), ec);
}

}  // namespace tarnwick
