#pragma once

#include "server/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One file or folder of a tree. A tree is "u<user id>" (My Folder) or
// "s<company id>" (Shared Folder); a path is "/a/b" below the tree's root,
// and the root itself is "".
struct Entry {
    int64_t id = 0;
    std::string tree;
    std::string path;
    std::string parent;
    std::string name;
    bool folder = false;
    int64_t size = 0;
    std::string md5;
    std::string blob;
    int64_t timestamp = 0;
    int64_t mtime = 0;
    std::string created;
    std::string modified;
    std::string owner;
    std::string ownername;
    std::string author;
    std::string authorname;
    int editpermission = 0;
    std::string deviceid;
    std::string lockUser;
    std::string lockUserName;
    std::string lockTime;
};

// Who made a change, and the metadata the client sent with it.
struct ChangeInfo {
    std::string owner;
    std::string ownername;
    std::string author;
    std::string authorname;
    std::string created;
    std::string modified;
    std::string deviceid;
    int editpermission = -1;  // -1: keep or default
};

// Entries in SQLite, contents as immutable files under blobs/ (a new version
// is a new file, so open readers keep the version they started with).
class EntryStore {
public:
    EntryStore(Database& db, std::string dataDir);

    std::optional<Entry> find(const std::string& tree, const std::string& path);
    std::vector<Entry> children(const std::string& tree, const std::string& path);
    // The entry and everything below it, parents before children.
    std::vector<Entry> subtree(const std::string& tree, const std::string& path);
    // Nothing when the database could not say.
    std::optional<bool> hasChildren(const std::string& tree, const std::string& path);
    std::string blobPath(const std::string& blob) const;
    std::string newBlobName();

    bool makeFolder(const std::string& tree, const std::string& path, const ChangeInfo& info);
    // Makes blobFile the content of tree:path; the entry is replaced when it
    // exists. Runs inside the caller's transaction.
    bool commitFile(const std::string& tree, const std::string& path, const std::string& blob, int64_t size, const std::string& md5,
                    const ChangeInfo& info, std::string* oldBlob);
    bool setEditPermission(int64_t id, int permission);
    bool setLock(int64_t id, const std::string& user, const std::string& userName, const std::string& time);
    // Removes the subtree; the blobs it held are returned for removal after
    // the transaction commits.
    bool remove(const std::string& tree, const std::string& path, std::vector<std::string>* blobs);
    bool move(const std::string& tree, const std::string& path, const std::string& destTree, const std::string& destPath, const ChangeInfo& info);
    // The blobs made for the copy are added to `made`, for removal when the
    // caller's transaction does not commit.
    bool copy(const std::string& tree, const std::string& path, const std::string& destTree, const std::string& destPath, const ChangeInfo& info,
              std::vector<std::string>* made);
    void removeBlobs(const std::vector<std::string>& blobs);
    // Removes the files under blobs/ that no entry names; only while no
    // request runs, since a new blob is written before its entry.
    void removeUnheldBlobs();
    // Version stamps only grow, even when the clock does not.
    int64_t nextTimestamp();

    static std::string parentOf(const std::string& path);
    static std::string nameOf(const std::string& path);

private:
    Entry fromRow(DbRow&& row);

    Database& db_;
    std::string dataDir_;
    int64_t lastTimestamp_ = 0;
};

}  // namespace tarnwick
