#pragma once

#include "model/fileInformation.h"
#include "mount/MountBlockStore.h"
#include "mount/MountOptions.h"
#include "mount/MountReadWindow.h"
#include "mount/MountWriteHasher.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <utility>
#include <vector>

namespace tarnwick {

// The middle layer of the mount: listings with the time they were taken,
// the open files and their handles, and the write-back queue of files
// written through the mount. Paths are the mount's own ("/My Folder/a.txt");
// every call returns 0 or a negative errno, as the file system layer above
// hands it to the kernel. Calls come from one thread.
class MountPrefetch;

class MountCache {
public:
    using Entry = std::shared_ptr<fileInformation>;
    using Log = std::function<void(const std::string&)>;
    using Clock = std::chrono::steady_clock;

    // `log` takes failures, `info` what was done, `debug` each fetch.
    MountCache(MountOptions options, Log log, Log info = {}, Log debug = {});
    ~MountCache();
    MountCache(const MountCache&) = delete;
    MountCache& operator=(const MountCache&) = delete;

    // Takes the cache folder for this process and picks up the uploads an
    // earlier mount left pending; false, with `problem` set, when another
    // mount holds the folder or it cannot be made.
    bool start(std::string& problem);

    int getattr(const std::string& path, struct stat& st);
    int readdir(const std::string& path, std::vector<std::pair<std::string, struct stat>>& out);
    int open(const std::string& path, int flags, std::uint64_t& handle);
    // Whether the reads of the open must go past the kernel's cache of the
    // file: the open found a newer version than the size the kernel holds
    // (its reads must not be cut at that size), or another open of the
    // file reads another version, whose bytes the kernel's cache holds.
    bool pastKernelCache(std::uint64_t handle) const;
    // The copy fetched ahead that the reader's open took, when the kernel
    // may keep it as the file's bytes and answer the reads itself: the
    // kernel's size of the file is the copy's, and no other open of the
    // file reads what the kernel keeps.
    std::shared_ptr<const std::string> copyForKernel(std::uint64_t handle) const;
    int create(const std::string& path, int flags, std::uint64_t& handle);
    // A read served from the memory ahead of a reader going through the
    // file in order is not copied into `buffer`: where its bytes lie is
    // put into `inPlace`.
    int read(std::uint64_t handle, char* buffer, std::size_t size, std::int64_t offset, std::vector<MountReadWindow::Piece>& inPlace);
    int write(std::uint64_t handle, const char* buffer, std::size_t size, std::int64_t offset);
    int truncate(const std::string& path, std::int64_t size, std::optional<std::uint64_t> handle);
    // Uploads what the handle wrote now and answers once the service has it.
    int fsync(std::uint64_t handle);
    int release(std::uint64_t handle);
    int mkdir(const std::string& path);
    int rmdir(const std::string& path);
    int unlink(const std::string& path);
    int rename(const std::string& from, const std::string& to, bool noReplace);
    int statfs(struct statvfs& st);
    // The service's state as extended attributes, named and mapped by
    // MountAttributes; a write asks the service and answers as it did.
    int getxattr(const std::string& path, const std::string& name, std::string& value);
    int listxattr(const std::string& path, std::vector<std::string>& names);
    int setxattr(const std::string& path, const std::string& name, const std::string& value);

    // Forgets every listing kept; the next look asks the service again.
    void forgetListings();
    // Forgets the listings whose time has run out.
    void forgetExpired();
    // The paths whose names or attributes the kernel may still keep from a
    // listing forgotten since the last asking (the mount's own changes the
    // kernel sees itself); the question clears them.
    std::vector<std::string> takeStale() { return std::exchange(stale_, {}); }
    // Whether the folder's entries as the kernel last read them are still
    // the listing kept, so it may keep its copy.
    bool listingCurrent(const std::string& path) const;
    // Uploads the files whose write-back time has come.
    void uploadDue();
    // Uploads everything pending, however recent; the paths still pending
    // after it (their uploads failed).
    std::vector<std::string> uploadAll();
    std::size_t pendingCount() const { return pending_.size(); }
    // How long until the next write-back is due, if one waits.
    std::optional<Clock::duration> nextDue() const;

    // Whether a call since the last asking failed because the service
    // ended the session; the question clears it.
    bool takeSignedOut() { return std::exchange(signedOut_, false); }

    // The mount's name for a service error, as a negative errno.
    static int errorOf(int result);

private:
    struct Listed;
    struct Pending;
    struct Handle;
    struct Found {
        int error = 0;
        bool top = false;
        Entry entry;
        std::shared_ptr<Pending> pending;
    };

    Found find(const std::string& path);
    // The listed children of a folder (cached), safe names only.
    int children(const std::string& path, const Entry& folder, std::vector<Entry>& out);
    // The folder's listing as kept, taken anew once it is too old; nothing,
    // with `error` set, when the service could not list it.
    const Listed* listing(const std::string& path, const Entry& folder, int& error);
    void forgetListing(const std::string& folderPath);
    // Notes the folder and its entries as the kernel may keep them.
    void staleFrom(const std::string& path, const Listed& listed);
    // A change through the mount: no copy fetched ahead before it is served.
    void changing();
    // Tells the prefetch of the reader's open and takes the copy fetched
    // ahead of it, if one is there; `found` is found anew when the service
    // turned out to have a newer version than its listing names.
    int takeAhead(const std::string& path, Found& found, Handle& reader);
    // Moves the reader's copy fetched ahead out of memory into a file;
    // false, the copy left where it is, when it cannot be written.
    bool spill(Handle& reader);
    // Whether two opens are of one file, renamed since perhaps.
    static bool sameFile(const Handle& one, const Handle& other);
    void fill(const Entry& entry, struct stat& st) const;
    void fillPending(const Pending& pending, struct stat& st) const;
    bool writable(const fileInformation& entry) const;
    // Whether new entries may be made in the folder.
    bool takesNew(const fileInformation& folder) const;
    // Finds the folder a new entry goes into: 0, or the error a program
    // gets (a refusal logged) when it is missing or takes nothing new.
    int folderForNew(const std::string& folderPath, Found& folder);
    // Why the entry cannot be changed, for the log.
    std::string refusal(const std::string& path, const fileInformation& entry) const;
    // 0 when the name may be given to a new entry on the service.
    int checkName(const std::string& path, const std::string& name);
    int fetchWhole(const Entry& entry, const std::string& local);
    // Makes [offset, offset + size) of the reader's copy present, fetching
    // only the blocks missing; a reader going on in order gets the rest of
    // the file through the parallel ranges.
    int present(Handle& reader, std::uint64_t offset, std::uint64_t size);
    // A read served from the memory ahead of a reader going through the
    // file in order (--cache-mode writes), its bytes' places put into
    // `pieces`: its result, or nothing when the read is for the reader's
    // copy on disk.
    std::optional<int> fromWindow(Handle& reader, std::vector<MountReadWindow::Piece>& pieces, std::size_t size, std::uint64_t offset);
    // Into the reader's copy, or into `into` when given.
    int fetchRange(const Handle& reader, std::uint64_t start, std::uint64_t length, char* into = nullptr);
    // What a written file in --cache-mode off may not do, logged: 0 or
    // -EOPNOTSUPP.
    int throughOnly(const Handle& writer, std::uint64_t offset, const char* what);
    std::shared_ptr<Pending> newPending(const std::string& path, const Entry& replaces);
    void retarget(Pending& pending, const std::string& path);
    // Keeps the path and the version a pending file started from where a
    // later mount finds them.
    bool writeJournal(const Pending& pending);
    // "name (conflict YYYY-MM-DD HHMM).ext", in local time.
    static std::string conflictName(const std::string& name);
    void dropPending(const std::shared_ptr<Pending>& pending);
    // The pending file is empty now and written from its start: its digest
    // is taken as it is written.
    void digestFromStart(Pending& pending);
    // Before its bytes change otherwise than by a write at their end.
    void digestGivenUp(Pending& pending);
    int upload(const std::shared_ptr<Pending>& pending);
    int removeOnService(const Entry& entry);
    void fail(const std::string& path, const std::string& what, int result);
    std::string newLocalName();
    std::uint64_t addHandle(std::unique_ptr<Handle> handle);

    MountOptions options_;
    Log log_;
    Log info_;
    Log debug_;
    std::unique_ptr<MountBlockStore> kept_;
    std::unique_ptr<MountPrefetch> prefetch_;
    std::unique_ptr<MountWriteHasher> hasher_;
    // The bytes of the copies fetched ahead that open files hold.
    std::uint64_t aheadOpen_ = 0;
    std::string user_;
    int lockFd_ = -1;
    std::uint64_t counter_ = 0;
    Entry myRoot_;
    Entry sharedRoot_;
    std::string myName_;
    std::string sharedName_;
    std::map<std::string, Listed> listings_;
    std::vector<std::string> stale_;
    std::map<std::string, std::shared_ptr<Pending>> pending_;
    std::map<std::uint64_t, std::unique_ptr<Handle>> handles_;
    std::uint64_t nextHandle_ = 1;
    std::set<std::string> loggedNames_;
    bool signedOut_ = false;
};

}  // namespace tarnwick
