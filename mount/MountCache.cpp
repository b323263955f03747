#include "mount/MountCache.h"

#include "app/AppDataManager.h"
#include "cli/MainQueueWait.h"
#include "engine/CloudService.h"
#include "engine/TransferRetry.h"
#include "local/NSDateRFC1123.h"
#include "model/Path.h"
#include "mount/MountAttributes.h"
#include "mount/MountReadWindow.h"
#include "mount/MountPrefetch.h"
#include "mount/MountWholeFetch.h"
#include "platform/Localization.h"
#include "protocol/StorageServiceAdaptor.h"
#include "storage/StorageServiceLogic.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace tarnwick {

namespace fs = std::filesystem;
using Logic = StorageServiceLogic;

struct MountCache::Listed {
    Clock::time_point at;
    std::vector<Entry> entries;
    // The same entries by name, so a path is found without going through
    // a large folder entry by entry (ls -l looks up each of its entries).
    std::unordered_map<std::string, Entry> byName;
    // Whether a reading of the folder was handed these entries.
    bool read = false;
};

// A file written through the mount and not yet on the service. Its bytes
// and the path it is to have wait in a folder of the cache of their own, so
// a mount that was killed finds them again.
struct MountCache::Pending {
    std::string path;
    std::string dir;
    std::string local;
    // The version of the service's file these bytes started from; nothing
    // for a file new here.
    std::optional<std::string> base;
    bool dirty = false;
    // The service's lock this mount took when the file was opened for
    // writing, held until its upload is done.
    Entry locked;
    // Gone from the mount (deleted, or replaced by a rename): never uploaded.
    bool dropped = false;
    int opens = 0;
    std::optional<Clock::time_point> due;
    // The MD5 of its bytes, taken while a writer appends them.
    std::shared_ptr<MountWriteHasher::Stream> digest;
};

struct MountCache::Handle {
    std::string path;
    Entry entry;
    std::shared_ptr<Pending> pending;
    int fd = -1;
    bool writer = false;
    bool append = false;
    // A reader's copy of the service's file: which blocks are there, all
    // of them once the whole file came.
    std::vector<bool> blocks;
    bool whole = false;
    // The whole file on its way for a reader reading it through.
    std::unique_ptr<MountWholeFetch> fetching;
    // What a reader reading it through is about to read, in memory.
    std::unique_ptr<MountReadWindow> window;
    std::uint64_t nextOffset = 0;
    // Every read so far followed the one before, from the file's start.
    bool fromStart = true;
    // The whole file, fetched ahead of the reader while it read the ones
    // before it.
    std::shared_ptr<const std::string> ahead;
    // Opened as the service has it now, newer than the kernel was told.
    bool relisted = false;
    // The kept copy this reader reads in --cache-mode full, 0 for none.
    std::uint64_t kept = 0;
    // A writer in --cache-mode off of a file it did not empty: it cannot
    // write the file sequentially from its start.
    bool notFromStart = false;
};

namespace {

// What a reader fetches at least.
constexpr std::uint64_t blockSize = 1 << 20;

std::vector<std::string> split(const std::string& path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

bool isShared(const fileInformation& entry)
{
    return entry.uk().rfind("/SHARE", 0) == 0;
}

// Ties a read to the version of the entry it opened: a newer one on the
// service ends the read with an error instead of splicing the two.
Dictionary versionOf(const fileInformation& entry)
{
    Dictionary option{{"totalSize", static_cast<std::int64_t>(entry.fileSize())}};
    if (!entry.timestamp().empty())
        option.set("timestamp", entry.timestamp());
    return option;
}

bool writeText(const std::string& file, const std::string& text)
{
    std::ofstream out(file, std::ios::trunc);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

MountCache::MountCache(MountOptions options, Log log, Log info, Log debug)
    : options_(std::move(options)), log_(std::move(log)), info_(std::move(info)), debug_(std::move(debug))
{
    if (!info_)
        info_ = [](const std::string&) {};
    if (!debug_)
        debug_ = [](const std::string&) {};
    user_ = AppDataManager::shardAppDataManager().configDefine()->userName();
    myRoot_ = AppDataManager::createRootNodeByType(1);
    sharedRoot_ = AppDataManager::createRootNodeByType(6);
    hasher_ = std::make_unique<MountWriteHasher>(debug_);
    myName_ = Localization::text("folder_name_myfolder2");
    sharedName_ = Localization::text("folder_name_sharefolder2");
}

MountCache::~MountCache()
{
    for (auto& [id, handle] : handles_)
        if (handle->fd >= 0)
            ::close(handle->fd);
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool MountCache::start(std::string& problem)
{
    std::error_code error;
    fs::create_directories(fs::path(options_.cacheDir) / "pending", error);
    fs::create_directories(fs::path(options_.cacheDir) / "read", error);
    lockFd_ = ::open((fs::path(options_.cacheDir) / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        problem = Localization::format("cli_mount_cache_unusable", {options_.cacheDir});
        return false;
    }
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        problem = Localization::format("cli_mount_cache_in_use", {options_.cacheDir});
        return false;
    }
    // What a mount before this one read is of no use; what it wrote and had
    // not uploaded yet goes first.
    for (fs::directory_iterator it(fs::path(options_.cacheDir) / "read", error), end; !error && it != end; it.increment(error))
        fs::remove_all(it->path(), error);
    // Without a cache nothing is kept, not even for a moment.
    if (options_.cacheMode != MountOptions::CacheMode::off) {
        const auto storage = AppDataManager::shardAppDataManager().cloudSrv()->storage();
        prefetch_ = std::make_unique<MountPrefetch>(storage, storage->config()->transfers, [this](const fileInformation& entry) {
            return !kept_ || !kept_->holdsWhole(entry.uk(), entry.timestamp(), entry.fileSize());
        });
    }
    if (options_.cacheMode == MountOptions::CacheMode::full)
        kept_ =
            std::make_unique<MountBlockStore>((fs::path(options_.cacheDir) / "read" / "kept").string(), options_.cacheMaxSize, options_.cacheMaxAge);
    std::vector<fs::path> left;
    for (fs::directory_iterator it(fs::path(options_.cacheDir) / "pending", error), end; !error && it != end; it.increment(error))
        left.push_back(it->path());
    std::sort(left.begin(), left.end());
    for (const auto& dir : left) {
        std::ifstream in(dir / "target");
        std::string target;
        std::string base;
        std::getline(in, target);
        const bool based = static_cast<bool>(std::getline(in, base));
        std::string local;
        std::error_code listError;
        for (fs::directory_iterator file(dir / "f", listError), end; !listError && file != end; file.increment(listError))
            local = file->path().string();
        if (target.empty() || local.empty()) {
            fs::remove_all(dir, error);
            continue;
        }
        auto pending = std::make_shared<Pending>();
        pending->path = target;
        pending->dir = dir.string();
        pending->local = local;
        if (based)
            pending->base = base;
        pending->dirty = true;
        pending->due = Clock::now();
        pending_[target] = pending;
        counter_ = std::max<std::uint64_t>(counter_, std::strtoull(dir.filename().c_str(), nullptr, 10));
        log_("upload left pending by an earlier mount: " + target);
    }
    return true;
}

int MountCache::errorOf(int result)
{
    switch (result) {
    case 1: return 0;
    case 4: return -EINTR;
    case 5:
    case 16:
    case 21:
    case 27: return -EACCES;
    case 8: return -ENOSPC;
    case 9:
    case 22: return -ENOENT;
    case 11: return -EFBIG;
    case 25:
    case 26: return -EINVAL;
    case 29: return -EPERM;
    default:
        // No connection after the retries, a time-out, a changed file, a
        // server error: the program sees an input/output error.
        return -EIO;
    }
}

void MountCache::fail(const std::string& path, const std::string& what, int result)
{
    // The key ended: the layer above signs in again and tries once more,
    // and says so itself when it cannot.
    if (result == 16) {
        debug_(path + ": " + what + ": the service ended the session");
        signedOut_ = true;
        return;
    }
    log_(path + ": " + what + " failed (result " + std::to_string(result) + ")");
    // The service has a newer version than the listing named: the next
    // open lists the folder anew and sees it.
    if (result == 7)
        forgetListing(parentOf(path));
}

void MountCache::forgetListings()
{
    for (const auto& [path, listed] : listings_)
        staleFrom(path, listed);
    listings_.clear();
    if (prefetch_)
        prefetch_->settle();
}

void MountCache::changing()
{
    if (prefetch_)
        prefetch_->forget();
}

void MountCache::forgetExpired()
{
    const auto now = Clock::now();
    for (auto it = listings_.begin(); it != listings_.end();) {
        if (now - it->second.at < options_.dirCacheTime) {
            ++it;
            continue;
        }
        staleFrom(it->first, it->second);
        it = listings_.erase(it);
    }
}

void MountCache::staleFrom(const std::string& path, const Listed& listed)
{
    // Told for no time at all, the kernel keeps nothing to forget.
    if (options_.dirCacheTime.count() == 0)
        return;
    stale_.push_back(path);
    for (const auto& entry : listed.entries)
        stale_.push_back(path + "/" + entry->displayName());
}

bool MountCache::listingCurrent(const std::string& path) const
{
    const auto kept = listings_.find(path);
    return kept != listings_.end() && kept->second.read && Clock::now() - kept->second.at < options_.dirCacheTime;
}

void MountCache::forgetListing(const std::string& folderPath)
{
    listings_.erase(folderPath);
}

int MountCache::children(const std::string& path, const Entry& folder, std::vector<Entry>& out)
{
    int error = 0;
    const Listed* listed = listing(path, folder, error);
    if (listed)
        out = listed->entries;
    return error;
}

const MountCache::Listed* MountCache::listing(const std::string& path, const Entry& folder, int& error)
{
    error = 0;
    const auto kept = listings_.find(path);
    if (kept != listings_.end() && Clock::now() - kept->second.at < options_.dirCacheTime)
        return &kept->second;
    if (kept != listings_.end())
        staleFrom(path, kept->second);
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::getFolderInfo(folder, true, nullptr, done); });
    if (result != 1) {
        fail(path, "listing", result);
        error = errorOf(result);
        return nullptr;
    }
    Listed listed{Clock::now(), {}, {}};
    const auto children = folder->childrensSnapshot();
    listed.entries.reserve(children.size());
    listed.byName.reserve(children.size());
    for (const auto& child : children) {
        std::string name = child->displayName();
        if (Logic::isSafeLocalName(name)) {
            listed.entries.push_back(child);
            // The last of two entries of one name, as a walk through them finds.
            listed.byName[std::move(name)] = child;
            continue;
        }
        const std::string where = path + "/" + name;
        if (loggedNames_.insert(where).second)
            log_(path + ": left out an entry whose name cannot be a local name: " + name);
    }
    return &(listings_[path] = std::move(listed));
}

MountCache::Found MountCache::find(const std::string& path)
{
    Found found;
    const auto parts = split(path);
    if (parts.empty()) {
        found.top = true;
        return found;
    }
    if (parts[0] == myName_)
        found.entry = myRoot_;
    else if (parts[0] == sharedName_)
        found.entry = sharedRoot_;
    else {
        found.error = -ENOENT;
        return found;
    }
    std::string at = "/" + parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
        const Entry folder = found.entry;
        if (!folder || !folder->isFolder()) {
            found.error = -ENOTDIR;
            found.entry = nullptr;
            return found;
        }
        int error = 0;
        const Listed* listed = listing(at, folder, error);
        if (!listed) {
            found.error = error;
            found.entry = nullptr;
            return found;
        }
        at += "/" + parts[i];
        const auto named = listed->byName.find(parts[i]);
        found.entry = named == listed->byName.end() ? nullptr : named->second;
        if (!found.entry && i + 1 < parts.size()) {
            found.error = -ENOENT;
            return found;
        }
    }
    if (const auto pending = pending_.find(at); pending != pending_.end())
        found.pending = pending->second;
    if (!found.entry && !found.pending)
        found.error = -ENOENT;
    return found;
}

bool MountCache::writable(const fileInformation& entry) const
{
    if (options_.readOnly || entry.uk() == "/SHAREFOLDER")
        return false;
    return !AppDataManager::isFileReadOnly(entry, user_);
}

int MountCache::folderForNew(const std::string& folderPath, Found& folder)
{
    folder = find(folderPath);
    if (folder.error)
        return folder.error;
    if (folder.top || !takesNew(*folder.entry)) {
        if (!folder.top)
            log_(refusal(folderPath, *folder.entry));
        return -EACCES;
    }
    return 0;
}

bool MountCache::takesNew(const fileInformation& folder) const
{
    // Whether the folder itself may be renamed or removed is another
    // question: a share's top folder may not, but takes new entries.
    if (options_.readOnly || !folder.isFolder() || folder.isReadOnly() || folder.isOffLineMode())
        return false;
    const std::string uk = folder.uk();
    return uk != "/SHAREFOLDER" && !Path::isBackupFolder(folder) && !Path::isFavoriteFolder(uk);
}

std::string MountCache::refusal(const std::string& path, const fileInformation& entry) const
{
    if (!entry.lockUserId().empty() && entry.lockUserId() != user_)
        return path + ": locked by " + (entry.lockUserName().empty() ? entry.lockUserId() : entry.lockUserName());
    if (entry.uk() == "/SHAREFOLDER")
        return path + ": entries are made inside a shared folder, not beside them";
    return path + ": read-only for this user";
}

void MountCache::fill(const Entry& entry, struct stat& st) const
{
    st = {};
    const bool folder = entry->isFolder();
    const mode_t bits = (folder ? takesNew(*entry) : writable(*entry)) ? (folder ? 0755 : 0644) : (folder ? 0555 : 0444);
    st.st_mode = (folder ? S_IFDIR : S_IFREG) | (bits & ~options_.umask);
    st.st_nlink = folder ? 2 : 1;
    st.st_size = folder ? 0 : static_cast<off_t>(entry->fileSize());
    st.st_blocks = (st.st_size + 511) / 512;
    st.st_blksize = 1 << 20;
    st.st_uid = options_.uid;
    st.st_gid = options_.gid;
    // The listing's time or none: a local clock's time would tell of a
    // change that did not happen.
    if (const auto when = NSDateRFC1123::dateFromRFC1123(entry->lastModifiedTime())) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count();
        st.st_mtim.tv_sec = st.st_ctim.tv_sec = st.st_atim.tv_sec = seconds;
    }
}

void MountCache::fillPending(const Pending& pending, struct stat& st) const
{
    struct stat local {};
    ::stat(pending.local.c_str(), &local);
    const auto mode = st.st_mode;
    if (mode == 0) {
        st = {};
        st.st_uid = options_.uid;
        st.st_gid = options_.gid;
        st.st_nlink = 1;
        st.st_mtim = local.st_mtim;
        st.st_ctim = local.st_ctim;
        st.st_atim = local.st_atim;
    }
    st.st_mode = S_IFREG | (0644 & ~options_.umask);
    st.st_size = local.st_size;
    st.st_blocks = local.st_blocks;
    st.st_blksize = 1 << 20;
}

int MountCache::getattr(const std::string& path, struct stat& st)
{
    st = {};
    const Found found = find(path);
    if (found.error)
        return found.error;
    if (found.top) {
        st.st_mode = S_IFDIR | (0555 & ~options_.umask);
        st.st_nlink = 2;
        st.st_uid = options_.uid;
        st.st_gid = options_.gid;
        return 0;
    }
    if (found.entry)
        fill(found.entry, st);
    if (found.pending)
        fillPending(*found.pending, st);
    return 0;
}

int MountCache::readdir(const std::string& path, std::vector<std::pair<std::string, struct stat>>& out)
{
    const Found found = find(path);
    if (found.error)
        return found.error;
    struct stat st {};
    if (found.top) {
        for (const auto& name : {myName_, sharedName_}) {
            getattr("/" + name, st);
            out.emplace_back(name, st);
        }
        return 0;
    }
    if (!found.entry || !found.entry->isFolder())
        return -ENOTDIR;
    int error = 0;
    const Listed* listed = listing(path, found.entry, error);
    if (!listed)
        return error;
    listings_[path].read = true;
    const std::string prefix = path + "/";
    // Nothing waiting to go up below the folder, as in most, spares a look
    // for each entry.
    const auto firstPending = pending_.lower_bound(prefix);
    const bool anyPending = firstPending != pending_.end() && firstPending->first.starts_with(prefix);
    // The first of two entries of one name is shown; most folders have none.
    const bool twice = listed->byName.size() != listed->entries.size();
    std::unordered_set<std::string> shown;
    out.reserve(out.size() + listed->entries.size());
    for (const auto& kid : listed->entries) {
        std::string name = kid->displayName();
        if (twice && !shown.insert(name).second)
            continue;
        fill(kid, st);
        if (anyPending)
            if (const auto pending = pending_.find(prefix + name); pending != pending_.end())
                fillPending(*pending->second, st);
        out.emplace_back(std::move(name), st);
    }
    // Files written here and not yet uploaded are there all the same.
    for (auto it = firstPending; anyPending && it != pending_.end() && it->first.starts_with(prefix); ++it) {
        const auto& [at, pending] = *it;
        if (at.find('/', prefix.size()) != std::string::npos || listed->byName.count(nameOf(at)))
            continue;
        st = {};
        fillPending(*pending, st);
        out.emplace_back(nameOf(at), st);
    }
    return 0;
}

int MountCache::checkName(const std::string& path, const std::string& name)
{
    if (name.starts_with(".")) {
        log_(path + ": names beginning with \".\" are hidden from every listing, so such an entry is not made");
        return -EINVAL;
    }
    if (const auto problem = Path::fileNameMessageKey(name)) {
        log_(path + ": the service does not take this name (" + Localization::text(*problem) + ")");
        return -EINVAL;
    }
    return 0;
}

std::string MountCache::newLocalName()
{
    return std::to_string(++counter_);
}

std::uint64_t MountCache::addHandle(std::unique_ptr<Handle> handle)
{
    const std::uint64_t id = nextHandle_++;
    handles_[id] = std::move(handle);
    return id;
}

std::shared_ptr<MountCache::Pending> MountCache::newPending(const std::string& path, const Entry& replaces)
{
    auto pending = std::make_shared<Pending>();
    pending->path = path;
    if (replaces)
        pending->base = replaces->timestamp();
    pending->dir = (fs::path(options_.cacheDir) / "pending" / newLocalName()).string();
    std::error_code error;
    fs::create_directories(fs::path(pending->dir) / "f", error);
    // The upload takes the file's name from the local file.
    pending->local = (fs::path(pending->dir) / "f" / nameOf(path)).string();
    const int fd = ::open(pending->local.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !writeJournal(*pending)) {
        if (fd >= 0)
            ::close(fd);
        fs::remove_all(pending->dir, error);
        return nullptr;
    }
    ::close(fd);
    pending_[path] = pending;
    return pending;
}

void MountCache::retarget(Pending& pending, const std::string& path)
{
    const std::string local = (fs::path(pending.dir) / "f" / nameOf(path)).string();
    if (local != pending.local)
        ::rename(pending.local.c_str(), local.c_str());
    pending.local = local;
    pending_.erase(pending.path);
    pending.path = path;
    if (pending.digest)
        hasher_->rename(*pending.digest, path);
    writeJournal(pending);
}

bool MountCache::writeJournal(const Pending& pending)
{
    return writeText((fs::path(pending.dir) / "target").string(), pending.path + (pending.base ? "\n" + *pending.base + "\n" : std::string("\n")));
}

std::string MountCache::conflictName(const std::string& name)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &local);
    const size_t dot = name.rfind('.');
    const bool extension = dot != std::string::npos && dot > 0;
    return (extension ? name.substr(0, dot) : name) + " (conflict " + stamp + ")" + (extension ? name.substr(dot) : std::string());
}

void MountCache::dropPending(const std::shared_ptr<Pending>& pending)
{
    if (const Entry locked = std::exchange(pending->locked, nullptr)) {
        std::optional<FileLockError> refused;
        const int result = MainQueueWait::forResult<std::optional<FileLockError>>(
            [&](std::function<void(int, std::optional<FileLockError>)> done) { Logic::lockFile(locked, false, done); }, refused);
        if (result != 1)
            fail(pending->path, "unlocking", result);
        forgetListing(parentOf(pending->path));
    }
    pending->dropped = true;
    digestGivenUp(*pending);
    pending_.erase(pending->path);
    std::error_code error;
    fs::remove_all(pending->dir, error);
}

void MountCache::digestFromStart(Pending& pending)
{
    digestGivenUp(pending);
    pending.digest = hasher_->begin(pending.local, pending.path);
}

void MountCache::digestGivenUp(Pending& pending)
{
    if (const auto digest = std::exchange(pending.digest, nullptr))
        hasher_->forget(digest);
}

int MountCache::fetchWhole(const Entry& entry, const std::string& local)
{
    if (entry->fileSize() == 0) {
        const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return -EIO;
        ::close(fd);
        return 0;
    }
    // Tied to the version listed: a file changed on the service meanwhile
    // fails the download instead of splicing two versions.
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
        Logic::downloadFile(std::make_shared<std::string>(), entry->uk(), entry->fileSize(), entry->timestamp(), local, false, done);
    });
    if (result != 1)
        fail(entry->fullPath(), "download", result);
    return errorOf(result);
}

int MountCache::fetchRange(const Handle& reader, std::uint64_t start, std::uint64_t length, char* into)
{
    debug_(reader.path + ": fetching bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1));
    auto& shared = AppDataManager::shardAppDataManager();
    const auto storage = shared.cloudSrv()->storage();
    Dictionary option = versionOf(*reader.entry);
    const std::string remote = Path::urlPathFromPath(reader.entry->uk());
    TransferRetry retry(storage->config()->retries);
    std::uint64_t done = 0;
    const StorageServiceAdaptor::RangeSink sink = [&](std::uint64_t offset, std::string_view bytes) {
        if (offset < start || offset + bytes.size() > start + length)
            return false;
        if (into)
            std::copy(bytes.begin(), bytes.end(), into + (offset - start));
        else if (::pwrite(reader.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size()))
            return false;
        done = std::max(done, offset + bytes.size() - start);
        return true;
    };
    for (;;) {
        std::uint64_t delivered = 0;
        const int result = storage->getRange(remote, "file", start + done, length - done, sink, delivered, &option, std::nullopt);
        if (result == 1 && done == length)
            return 0;
        if (result == 1 || !retry.again(result, *storage)) {
            fail(reader.path, "reading", result == 1 ? 2 : result);
            return errorOf(result == 1 ? 2 : result);
        }
    }
}

int MountCache::present(Handle& reader, std::uint64_t offset, std::uint64_t size)
{
    const std::uint64_t total = reader.entry->fileSize();
    if (reader.fd < 0 && kept_) {
        reader.fd = kept_->open(reader.entry->uk(), reader.entry->timestamp(), total, reader.kept);
        if (reader.fd < 0)
            return -EIO;
        reader.blocks.assign((total + blockSize - 1) / blockSize, false);
        for (std::uint64_t block = 0; block < reader.blocks.size(); ++block)
            reader.blocks[block] = kept_->has(reader.kept, block * blockSize, std::min(total, (block + 1) * blockSize) - block * blockSize);
        reader.whole = kept_->has(reader.kept, 0, total);
        if (reader.whole)
            debug_(reader.path + ": read from the copy kept");
    }
    if (reader.fd < 0) {
        const std::string local = (fs::path(options_.cacheDir) / "read" / newLocalName()).string();
        reader.fd = ::open(local.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::unlink(local.c_str());
        if (reader.fd < 0 || ::ftruncate(reader.fd, static_cast<off_t>(total)) != 0)
            return -EIO;
        reader.blocks.assign((total + blockSize - 1) / blockSize, false);
        reader.whole = total == 0;
    }
    const bool inOrder = offset == reader.nextOffset;
    reader.nextOffset = offset + size;
    reader.fromStart = reader.fromStart && inOrder;
    if (reader.whole || offset >= total)
        return 0;
    // A reader that went through the first block in order reads the file
    // (cat, cp): the rest comes at once through the parallel ranges, the way
    // a download does, and each read takes its part as soon as it is there.
    // One that goes on in order from elsewhere (a player after a seek) gets
    // stretches ahead of it.
    if (reader.fromStart && offset >= blockSize && !reader.fetching) {
        const std::string local = (fs::path(options_.cacheDir) / "read" / newLocalName()).string();
        auto fetch = std::make_unique<MountWholeFetch>(AppDataManager::shardAppDataManager().cloudSrv()->storage(),
                                                       Path::urlPathFromPath(reader.entry->uk()), versionOf(*reader.entry), total, local);
        const int fd = fetch->takeFd();
        if (fd < 0)
            return -EIO;
        ::close(reader.fd);
        reader.fd = fd;
        // The new copy holds nothing of what the old one had.
        std::fill(reader.blocks.begin(), reader.blocks.end(), false);
        reader.fetching = std::move(fetch);
    }
    if (reader.fetching) {
        const int result = reader.fetching->waitFor(offset, size);
        if (result != 1) {
            reader.fetching.reset();
            fail(reader.path, "reading", result);
            return errorOf(result);
        }
        if (reader.fetching->complete()) {
            reader.whole = true;
            reader.fetching.reset();
        }
        return 0;
    }
    // The first block alone for a reader at the start: it may want no more
    // (file, head), and past it the whole file comes.
    const std::uint64_t ahead = !inOrder || reader.fromStart ? 0 : options_.readAhead;
    const std::uint64_t end = std::min(total, offset + std::max<std::uint64_t>(size, ahead));
    std::uint64_t first = offset / blockSize;
    const std::uint64_t last = (end + blockSize - 1) / blockSize;
    while (first < last) {
        if (reader.blocks[first]) {
            ++first;
            continue;
        }
        std::uint64_t stop = first;
        while (stop < last && !reader.blocks[stop])
            ++stop;
        const std::uint64_t start = first * blockSize;
        const std::uint64_t length = std::min(total, stop * blockSize) - start;
        if (const int error = fetchRange(reader, start, length); error != 0)
            return error;
        if (kept_ && !reader.fetching)
            kept_->add(reader.kept, start, length);
        std::fill(reader.blocks.begin() + static_cast<std::ptrdiff_t>(first), reader.blocks.begin() + static_cast<std::ptrdiff_t>(stop), true);
        first = stop;
    }
    return 0;
}

std::optional<int> MountCache::fromWindow(Handle& reader, std::vector<MountReadWindow::Piece>& pieces, std::size_t size, std::uint64_t offset)
{
    // What --cache-mode full reads is kept on disk for the next reader.
    if (kept_)
        return std::nullopt;
    const std::uint64_t total = reader.entry->fileSize();
    if (!reader.window) {
        // A reader that went through the first block in order reads the
        // file (cat, cp): from here on it is fetched ahead of it.
        if (!reader.fromStart || offset != reader.nextOffset || offset < blockSize || offset >= total)
            return std::nullopt;
        reader.window = std::make_unique<MountReadWindow>(AppDataManager::shardAppDataManager().cloudSrv()->storage(),
                                                          Path::urlPathFromPath(reader.entry->uk()), versionOf(*reader.entry), offset, total);
    }
    if (offset >= total)
        return 0;
    if (!reader.window->holds(offset)) {
        // Gone elsewhere: blocks as it asks for them, as after a seek.
        reader.window.reset();
        reader.fromStart = false;
        return std::nullopt;
    }
    reader.nextOffset = offset + size;
    const int result = reader.window->read(offset, size, pieces);
    if (result != 1) {
        pieces.clear();
        reader.window.reset();
        reader.fromStart = false;
        fail(reader.path, "reading", result);
        return errorOf(result);
    }
    return static_cast<int>(std::min<std::uint64_t>(size, total - offset));
}

int MountCache::open(const std::string& path, int flags, std::uint64_t& handle)
{
    Found found = find(path);
    if (found.error)
        return found.error;
    if (found.top || (found.entry && found.entry->isFolder()))
        return -EISDIR;
    auto opened = std::make_unique<Handle>();
    opened->path = path;
    opened->entry = found.entry;
    opened->writer = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC);
    opened->append = flags & O_APPEND;
    if (!opened->writer) {
        if (found.pending) {
            opened->fd = ::open(found.pending->local.c_str(), O_RDONLY | O_CLOEXEC);
            if (opened->fd < 0)
                return -EIO;
            opened->pending = found.pending;
        } else if (const int error = takeAhead(path, found, *opened); error != 0) {
            return error;
        }
        handle = addHandle(std::move(opened));
        return 0;
    }
    changing();
    if (options_.readOnly)
        return -EROFS;
    if (found.entry && !writable(*found.entry)) {
        log_(refusal(path, *found.entry));
        return -EACCES;
    }
    auto pending = found.pending;
    if (!pending) {
        pending = newPending(path, found.entry);
        if (!pending)
            return -EIO;
        const bool through = options_.cacheMode == MountOptions::CacheMode::off;
        opened->notFromStart = through && !(flags & O_TRUNC) && found.entry && found.entry->fileSize() > 0;
        if (!(flags & O_TRUNC) && found.entry && !through) {
            if (const int error = fetchWhole(found.entry, pending->local); error != 0) {
                dropPending(pending);
                return error;
            }
        }
        if (found.entry && isShared(*found.entry) && found.entry->lockUserId().empty() &&
            AppDataManager::shardAppDataManager().configDefine()->autoFileLockOn() == 1) {
            // The user's setting: others are kept out while it is edited here.
            std::optional<FileLockError> refused;
            const int result = MainQueueWait::forResult<std::optional<FileLockError>>(
                [&](std::function<void(int, std::optional<FileLockError>)> done) { Logic::lockFile(found.entry, true, done); }, refused);
            forgetListing(parentOf(path));
            if (result != 1) {
                fail(path, "locking", result);
                dropPending(pending);
                return errorOf(result);
            }
            pending->locked = found.entry;
            // The version as the lock left it is the one these bytes replace.
            if (const Found relisted = find(path); relisted.entry)
                pending->base = relisted.entry->timestamp();
            writeJournal(*pending);
        }
    }
    opened->fd = ::open(pending->local.c_str(), O_RDWR | O_CLOEXEC);
    if (opened->fd < 0)
        return -EIO;
    if (flags & O_TRUNC) {
        digestGivenUp(*pending);
        if (::ftruncate(opened->fd, 0) != 0) {
            ::close(opened->fd);
            return -EIO;
        }
        digestFromStart(*pending);
        pending->dirty = true;
    }
    ++pending->opens;
    pending->due.reset();
    opened->pending = pending;
    handle = addHandle(std::move(opened));
    return 0;
}

int MountCache::takeAhead(const std::string& path, Found& found, Handle& reader)
{
    if (!prefetch_ || !found.entry)
        return 0;
    const std::string folder = parentOf(path);
    if (const auto listed = listings_.find(folder); listed != listings_.end())
        prefetch_->opened(folder, listed->second.entries, found.entry);
    switch (prefetch_->take(path, *found.entry, reader.ahead)) {
    case MountPrefetch::Taken::nothing: return 0;
    case MountPrefetch::Taken::copy: break;
    case MountPrefetch::Taken::changed:
        debug_(path + ": changed on the service since its folder was listed; listing it anew");
        forgetListing(folder);
        found = find(path);
        if (found.error)
            return found.error;
        if (!found.entry || found.entry->isFolder())
            return -EISDIR;
        reader.entry = found.entry;
        reader.relisted = true;
        return 0;
    }
    debug_(path + ": read from the copy fetched ahead");
    // Memory holds only a bounded amount of them, however many files
    // a program keeps open; --cache-mode full keeps each for the next reader.
    if ((kept_ || aheadOpen_ + reader.ahead->size() > MountPrefetch::heldBytes) && spill(reader))
        return 0;
    aheadOpen_ += reader.ahead->size();
    return 0;
}

bool MountCache::spill(Handle& reader)
{
    const std::string& bytes = *reader.ahead;
    const std::uint64_t total = bytes.size();
    int fd = -1;
    if (kept_) {
        fd = kept_->open(reader.entry->uk(), reader.entry->timestamp(), total, reader.kept);
    } else {
        const std::string local = (fs::path(options_.cacheDir) / "read" / newLocalName()).string();
        fd = ::open(local.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::unlink(local.c_str());
    }
    if (fd >= 0 && ::pwrite(fd, bytes.data(), total, 0) == static_cast<ssize_t>(total)) {
        reader.fd = fd;
        if (kept_)
            kept_->add(reader.kept, 0, total);
        reader.blocks.assign((total + blockSize - 1) / blockSize, true);
        reader.whole = true;
        reader.ahead.reset();
        return true;
    }
    if (fd >= 0)
        ::close(fd);
    if (reader.kept)
        kept_->close(std::exchange(reader.kept, 0));
    return false;
}

std::shared_ptr<const std::string> MountCache::copyForKernel(std::uint64_t handle) const
{
    const auto it = handles_.find(handle);
    if (it == handles_.end() || !it->second->ahead || it->second->relisted)
        return nullptr;
    const Handle& reader = *it->second;
    // The kernel keeps the bytes of a file, not of an open: another reader
    // of it, of another version perhaps, would read these.
    for (const auto& [other, opened] : handles_)
        if (other != handle && sameFile(*opened, reader))
            return nullptr;
    // Until the kernel has read the listing the copy was taken by, it may
    // hold a larger size, and bytes of a version read before past the
    // copy's end.
    if (!listingCurrent(parentOf(reader.path)))
        return nullptr;
    return reader.ahead;
}

bool MountCache::sameFile(const Handle& one, const Handle& other)
{
    return one.path == other.path || (one.entry && other.entry && one.entry->uk() == other.entry->uk());
}

bool MountCache::pastKernelCache(std::uint64_t handle) const
{
    const auto it = handles_.find(handle);
    if (it == handles_.end())
        return false;
    const Handle& reader = *it->second;
    if (reader.relisted)
        return true;
    if (reader.writer || reader.pending || !reader.entry)
        return false;
    // The kernel keeps one copy of a file's bytes for all its opens: a
    // reader of another version filling it would have the other read its
    // bytes.
    for (const auto& [other, opened] : handles_)
        if (other != handle && !opened->writer && !opened->pending && opened->entry && sameFile(*opened, reader) &&
            (opened->entry->timestamp() != reader.entry->timestamp() || opened->entry->fileSize() != reader.entry->fileSize()))
            return true;
    return false;
}

int MountCache::create(const std::string& path, int flags, std::uint64_t& handle)
{
    changing();
    const Found existing = find(path);
    if (!existing.error)
        return open(path, flags | O_TRUNC, handle);
    if (options_.readOnly)
        return -EROFS;
    const std::string parentPath = parentOf(path);
    const Found parent = find(parentPath);
    if (parent.error)
        return parent.error;
    if (parent.top)
        return -EACCES;
    if (!parent.entry || !parent.entry->isFolder())
        return -ENOTDIR;
    if (!takesNew(*parent.entry)) {
        log_(refusal(parentPath, *parent.entry));
        return -EACCES;
    }
    if (const int error = checkName(path, nameOf(path)); error != 0)
        return error;
    auto pending = newPending(path, nullptr);
    if (!pending)
        return -EIO;
    // A new empty file is a file the user made: it goes up too.
    pending->dirty = true;
    digestFromStart(*pending);
    auto opened = std::make_unique<Handle>();
    opened->path = path;
    opened->writer = true;
    opened->append = flags & O_APPEND;
    opened->fd = ::open(pending->local.c_str(), O_RDWR | O_CLOEXEC);
    if (opened->fd < 0) {
        dropPending(pending);
        return -EIO;
    }
    ++pending->opens;
    opened->pending = pending;
    handle = addHandle(std::move(opened));
    return 0;
}

int MountCache::read(std::uint64_t handle, char* buffer, std::size_t size, std::int64_t offset, std::vector<MountReadWindow::Piece>& inPlace)
{
    const auto it = handles_.find(handle);
    if (it == handles_.end())
        return -EBADF;
    Handle& opened = *it->second;
    if (opened.ahead) {
        const auto& bytes = *opened.ahead;
        if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes.size())
            return 0;
        const std::size_t length = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
        std::copy_n(bytes.data() + offset, length, buffer);
        return static_cast<int>(length);
    }
    if (!opened.pending && options_.cacheMode == MountOptions::CacheMode::off) {
        // Straight from the service into the program's buffer, nothing kept.
        const std::uint64_t total = opened.entry->fileSize();
        if (static_cast<std::uint64_t>(offset) >= total || size == 0)
            return 0;
        const std::uint64_t length = std::min<std::uint64_t>(size, total - static_cast<std::uint64_t>(offset));
        if (const int error = fetchRange(opened, static_cast<std::uint64_t>(offset), length, buffer); error != 0)
            return error;
        return static_cast<int>(length);
    }
    if (!opened.pending) {
        if (const auto served = fromWindow(opened, inPlace, size, static_cast<std::uint64_t>(offset)))
            return *served;
        if (const int error = present(opened, static_cast<std::uint64_t>(offset), size); error != 0)
            return error;
    }
    const ssize_t got = ::pread(opened.fd, buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int MountCache::write(std::uint64_t handle, const char* buffer, std::size_t size, std::int64_t offset)
{
    const auto it = handles_.find(handle);
    if (it == handles_.end() || !it->second->writer)
        return -EBADF;
    Handle& opened = *it->second;
    if (opened.append) {
        struct stat st {};
        ::fstat(opened.fd, &st);
        offset = st.st_size;
    }
    if (const int error = throughOnly(opened, static_cast<std::uint64_t>(offset), "writing"); error != 0)
        return error;
    auto& digest = opened.pending->digest;
    if (digest && !hasher_->writing(*digest, static_cast<std::uint64_t>(offset)))
        digestGivenUp(*opened.pending);
    const ssize_t put = ::pwrite(opened.fd, buffer, size, offset);
    if (put < 0)
        return -errno;
    if (digest)
        hasher_->wrote(*digest, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(put));
    opened.pending->dirty = true;
    return static_cast<int>(put);
}

int MountCache::truncate(const std::string& path, std::int64_t size, std::optional<std::uint64_t> handle)
{
    changing();
    if (handle) {
        const auto it = handles_.find(*handle);
        if (it != handles_.end() && it->second->writer) {
            if (size == 0)
                it->second->notFromStart = false;
            else if (const int error = throughOnly(*it->second, static_cast<std::uint64_t>(size), "truncating"); error != 0)
                return error;
            digestGivenUp(*it->second->pending);
            if (::ftruncate(it->second->fd, size) != 0)
                return -errno;
            // Emptied, it is written from its start again.
            if (size == 0)
                digestFromStart(*it->second->pending);
            it->second->pending->dirty = true;
            return 0;
        }
    }
    const Found found = find(path);
    if (found.error)
        return found.error;
    if (found.top || (found.entry && found.entry->isFolder()))
        return -EISDIR;
    if (options_.readOnly)
        return -EROFS;
    auto pending = found.pending;
    if (!pending) {
        if (!writable(*found.entry)) {
            log_(refusal(path, *found.entry));
            return -EACCES;
        }
        if (options_.cacheMode == MountOptions::CacheMode::off && size > 0) {
            log_(path + ": with --cache-mode off a file is written whole from its start; truncating it to " + std::to_string(size) +
                 " bytes is not supported");
            return -EOPNOTSUPP;
        }
        pending = newPending(path, found.entry);
        if (!pending)
            return -EIO;
        if (size > 0) {
            if (const int error = fetchWhole(found.entry, pending->local); error != 0) {
                dropPending(pending);
                return error;
            }
        }
    }
    digestGivenUp(*pending);
    if (::truncate(pending->local.c_str(), size) != 0)
        return -errno;
    if (size == 0)
        digestFromStart(*pending);
    pending->dirty = true;
    if (pending->opens == 0)
        pending->due = Clock::now() + options_.writeBack;
    return 0;
}

int MountCache::fsync(std::uint64_t handle)
{
    const auto it = handles_.find(handle);
    if (it == handles_.end())
        return -EBADF;
    // Whichever descriptor asks (`sync FILE` opens it for reading), the
    // file's bytes are to be on the service when it returns.
    auto pending = it->second->pending;
    if (!pending)
        if (const auto waiting = pending_.find(it->second->path); waiting != pending_.end())
            pending = waiting->second;
    if (!pending || !pending->dirty || pending->dropped)
        return 0;
    return upload(pending);
}

int MountCache::release(std::uint64_t handle)
{
    const auto it = handles_.find(handle);
    if (it == handles_.end())
        return -EBADF;
    auto opened = std::move(it->second);
    handles_.erase(it);
    if (opened->ahead)
        aheadOpen_ -= opened->ahead->size();
    if (opened->kept) {
        // A reader that had the whole file come leaves it for the next.
        // One that read it all in order waited only for the bytes past its
        // first block, which it had read before the fetch began: the
        // fetch's own first ranges may still be on their way, so they are
        // waited for before its copy is kept, never copied as holes.
        const std::uint64_t total = opened->entry->fileSize();
        const bool whole =
            opened->whole || (opened->fetching && opened->fromStart && opened->nextOffset >= total && opened->fetching->waitFor(0, total) == 1);
        if (whole && !kept_->has(opened->kept, 0, total))
            kept_->fill(opened->kept, opened->fd);
        kept_->close(opened->kept);
    }
    if (opened->fd >= 0)
        ::close(opened->fd);
    const auto pending = opened->pending;
    if (!opened->writer || !pending || pending->dropped)
        return 0;
    if (--pending->opens > 0)
        return 0;
    if (pending->digest)
        hasher_->closed(*pending->digest);
    // Opened for writing and left as it was: nothing to upload.
    if (!pending->dirty) {
        dropPending(pending);
        return 0;
    }
    // Without a cache the file goes up as it is closed.
    pending->due = Clock::now() + (options_.cacheMode == MountOptions::CacheMode::off ? Clock::duration::zero() : options_.writeBack);
    return 0;
}

int MountCache::throughOnly(const Handle& writer, std::uint64_t offset, const char* what)
{
    if (options_.cacheMode != MountOptions::CacheMode::off)
        return 0;
    struct stat st {};
    ::fstat(writer.fd, &st);
    if (!writer.notFromStart && !(writer.append && writer.entry && writer.entry->fileSize() > 0) && offset == static_cast<std::uint64_t>(st.st_size))
        return 0;
    log_(writer.path + ": " + what + " at byte " + std::to_string(offset) +
         " is not supported with --cache-mode off, where a file is written in order from its start (open it with O_TRUNC)");
    return -EOPNOTSUPP;
}

int MountCache::upload(const std::shared_ptr<Pending>& pending)
{
    const std::string parentPath = parentOf(pending->path);
    const std::string name = nameOf(pending->path);
    // The folder as it is now: a version uploaded meanwhile by someone else
    // is replaced as the next version, not duplicated.
    forgetListing(parentPath);
    const Found parent = find(parentPath);
    if (parent.error || !parent.entry || !parent.entry->isFolder()) {
        log_(pending->path + ": not uploaded: the folder it goes into is not there");
        return parent.error ? parent.error : -ENOENT;
    }
    const auto fileForm = Path::fileFormOfFolder(parent.entry->uk());
    if (!fileForm || !takesNew(*parent.entry)) {
        log_(refusal(parentPath, *parent.entry));
        return -EACCES;
    }
    std::vector<Entry> kids;
    children(parentPath, parent.entry, kids);
    Entry existing;
    for (const auto& kid : kids)
        if (kid->displayName() == name)
            existing = kid;
    if (existing && existing->isFolder()) {
        log_(pending->path + ": not uploaded: a folder of that name is there");
        return -EISDIR;
    }
    if (existing && !writable(*existing)) {
        log_(refusal(pending->path, *existing));
        return -EACCES;
    }
    std::optional<std::string> editpermission;
    if (options_.editPermission && isShared(*parent.entry))
        editpermission = "1";
    // Someone else's version came in after these bytes were begun: theirs
    // stays, and these go beside it under a name that says why.
    if (existing && existing->timestamp() != pending->base.value_or(std::string())) {
        const std::string beside = conflictName(name);
        const std::string local = (fs::path(pending->dir) / "f" / beside).string();
        if (::rename(pending->local.c_str(), local.c_str()) != 0)
            return -EIO;
        pending->local = local;
        log_(pending->path + ": changed on the service since it was opened here; this version is kept beside it as " + beside);
        existing = nullptr;
    }
    Dictionary record{{"filePath", pending->local}};
    if (existing) {
        record.set("serverPath", *fileForm + "/" + name);
        record.set("displayName", name);
        record.set("timestamp", existing->timestamp());
    } else {
        record.set("serverPath", *fileForm);
    }
    // Taken while it was written, the digest spares the upload a reading of
    // the whole file before its first byte can go.
    struct stat local {};
    if (pending->digest && ::stat(pending->local.c_str(), &local) == 0) {
        if (const auto md5 = hasher_->finish(*pending->digest, static_cast<std::uint64_t>(local.st_size))) {
            record.set("md5", *md5);
            record.set("size", static_cast<std::int64_t>(local.st_size));
            debug_(pending->path + ": its digest was taken as it was written");
        } else {
            digestGivenUp(*pending);
        }
    }
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
        if (existing)
            Logic::uploadNewVersions({record}, editpermission, done);
        else
            Logic::uploadFiles({record}, editpermission, done);
    });
    forgetListing(parentPath);
    if (result != 1) {
        fail(pending->path, "upload", result);
        return errorOf(result);
    }
    pending->dirty = false;
    info_(pending->path + ": uploaded");
    // The kernel kept the size and time of the bytes written here; the
    // service's are the file's now (or another's, when these went beside).
    stale_.push_back(pending->path);
    // A writer still holding it open goes on with the same bytes, from the
    // version just committed.
    if (pending->opens == 0) {
        dropPending(pending);
        return 0;
    }
    children(parentPath, parent.entry, kids);
    for (const auto& kid : kids)
        if (kid->displayName() == nameOf(pending->path))
            pending->base = kid->timestamp();
    writeJournal(*pending);
    return 0;
}

void MountCache::uploadDue()
{
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Pending>> due;
    for (const auto& [path, pending] : pending_)
        if (pending->opens == 0 && pending->due && *pending->due <= now)
            due.push_back(pending);
    for (const auto& pending : due) {
        if (pending->dropped)
            continue;
        if (upload(pending) != 0 && !pending->dropped)
            // Tried again later; the mount keeps the bytes meanwhile.
            pending->due = Clock::now() + std::max<Clock::duration>(options_.writeBack, std::chrono::seconds(10));
    }
}

std::vector<std::string> MountCache::uploadAll()
{
    std::vector<std::shared_ptr<Pending>> all;
    for (const auto& [path, pending] : pending_)
        all.push_back(pending);
    std::vector<std::string> left;
    for (const auto& pending : all) {
        if (pending->dropped || (!pending->dirty && pending->opens > 0))
            continue;
        if (upload(pending) != 0)
            left.push_back(pending->path);
    }
    return left;
}

std::optional<MountCache::Clock::duration> MountCache::nextDue() const
{
    std::optional<Clock::duration> next;
    const auto now = Clock::now();
    for (const auto& [path, pending] : pending_) {
        if (!pending->due || pending->opens > 0)
            continue;
        const auto wait = std::max<Clock::duration>(Clock::duration::zero(), *pending->due - now);
        if (!next || wait < *next)
            next = wait;
    }
    return next;
}

int MountCache::removeOnService(const Entry& entry)
{
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
        if (entry->isFolder())
            Logic::deleteFolder(entry, done);
        else
            Logic::deleteFile(entry->uk(), done);
    });
    if (result != 1)
        fail(entry->fullPath(), "delete", result);
    return errorOf(result);
}

int MountCache::mkdir(const std::string& path)
{
    if (options_.readOnly)
        return -EROFS;
    if (!find(path).error)
        return -EEXIST;
    const std::string parentPath = parentOf(path);
    Found parent;
    if (const int error = folderForNew(parentPath, parent); error != 0)
        return error;
    if (const int error = checkName(path, nameOf(path)); error != 0)
        return error;
    const std::string key = Path::urlPathFromPath(parent.entry->uk() + "/" + nameOf(path));
    const int result = MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::makeFolder(key, done); });
    forgetListing(parentPath);
    if (result != 1)
        fail(path, "making the folder", result);
    return errorOf(result);
}

int MountCache::rmdir(const std::string& path)
{
    changing();
    const Found found = find(path);
    if (found.error)
        return found.error;
    if (found.top || !found.entry || !found.entry->isFolder())
        return found.top ? -EBUSY : -ENOTDIR;
    if (found.entry == myRoot_ || found.entry == sharedRoot_)
        return -EBUSY;
    std::vector<std::pair<std::string, struct stat>> inside;
    if (const int error = readdir(path, inside); error != 0)
        return error;
    if (!inside.empty())
        return -ENOTEMPTY;
    if (options_.readOnly)
        return -EROFS;
    if (!writable(*found.entry)) {
        log_(refusal(path, *found.entry));
        return -EACCES;
    }
    const int error = removeOnService(found.entry);
    forgetListing(parentOf(path));
    forgetListing(path);
    return error;
}

int MountCache::unlink(const std::string& path)
{
    changing();
    const Found found = find(path);
    if (found.error)
        return found.error;
    if (found.top || (found.entry && found.entry->isFolder()))
        return -EISDIR;
    if (options_.readOnly)
        return -EROFS;
    if (found.entry && !writable(*found.entry)) {
        log_(refusal(path, *found.entry));
        return -EACCES;
    }
    // What waited to go up under this name goes nowhere now.
    if (found.pending)
        dropPending(found.pending);
    int error = 0;
    if (found.entry)
        error = removeOnService(found.entry);
    forgetListing(parentOf(path));
    return error;
}

int MountCache::rename(const std::string& from, const std::string& to, bool noReplace)
{
    changing();
    if (from == to)
        return 0;
    const Found source = find(from);
    if (source.error)
        return source.error;
    if (source.top || source.entry == myRoot_ || source.entry == sharedRoot_)
        return -EBUSY;
    if (options_.readOnly)
        return -EROFS;
    if (to.rfind(from + "/", 0) == 0)
        return -EINVAL;
    const std::string toParentPath = parentOf(to);
    const std::string toName = nameOf(to);
    Found toParent;
    if (const int error = folderForNew(toParentPath, toParent); error != 0)
        return error;
    if (source.entry && !writable(*source.entry)) {
        log_(refusal(from, *source.entry));
        return -EACCES;
    }
    if (const int error = checkName(to, toName); error != 0)
        return error;
    const Found target = find(to);
    const bool sourceIsFolder = source.entry && source.entry->isFolder();
    if (!target.error) {
        if (noReplace)
            return -EEXIST;
        if (target.entry && target.entry->isFolder()) {
            if (!sourceIsFolder)
                return -EISDIR;
            if (const int error = rmdir(to); error != 0)
                return error;
        } else if (sourceIsFolder) {
            return -ENOTDIR;
        } else {
            if (target.entry && !writable(*target.entry)) {
                log_(refusal(to, *target.entry));
                return -EACCES;
            }
            if (target.pending)
                dropPending(target.pending);
            // A file known only here takes the target's place as its next
            // version: one new version, no removal and no duplicate.
            if (!source.entry && target.entry) {
                retarget(*source.pending, to);
                source.pending->base = target.entry->timestamp();
                writeJournal(*source.pending);
                pending_[to] = source.pending;
                source.pending->dirty = true;
                if (source.pending->opens == 0)
                    source.pending->due = Clock::now() + options_.writeBack;
                forgetListing(parentOf(from));
                return 0;
            }
            // A file of the service over another: its bytes become the
            // target's next version, so the target keeps its history (the
            // editor's save: a synced temporary file renamed over the file).
            if (target.entry && source.entry) {
                auto pending = source.pending;
                if (pending) {
                    retarget(*pending, to);
                } else {
                    pending = newPending(to, target.entry);
                    if (!pending)
                        return -EIO;
                    if (const int error = fetchWhole(source.entry, pending->local); error != 0) {
                        dropPending(pending);
                        return error;
                    }
                }
                pending->base = target.entry->timestamp();
                writeJournal(*pending);
                pending_[to] = pending;
                pending->dirty = true;
                if (pending->opens == 0)
                    pending->due = Clock::now() + options_.writeBack;
                const int error = removeOnService(source.entry);
                forgetListing(parentOf(from));
                forgetListing(toParentPath);
                return error;
            }
        }
    }
    if (source.entry) {
        const std::string fromParentPath = parentOf(from);
        const Found fromParent = find(fromParentPath);
        if (fromParent.error)
            return fromParent.error;
        int result = 1;
        std::string uk = source.entry->uk();
        if (fromParentPath != toParentPath) {
            result = MainQueueWait::forResult([&](MainQueueWait::Done done) {
                Logic::moveFile(toParent.entry->uk(), uk, source.entry->displayName(), options_.editPermission ? 1 : 0, done);
            });
            forgetListing(fromParentPath);
            forgetListing(toParentPath);
            if (result == 1 && toName != source.entry->displayName()) {
                const Found moved = find(toParentPath + "/" + source.entry->displayName());
                if (moved.error || !moved.entry)
                    return moved.error ? moved.error : -EIO;
                uk = moved.entry->uk();
            }
        }
        if (result == 1 && toName != source.entry->displayName()) {
            const std::string parentKey =
                sourceIsFolder ? uk.substr(0, uk.rfind('/')) : (fromParentPath == toParentPath ? fromParent.entry->uk() : toParent.entry->uk());
            result =
                MainQueueWait::forResult([&](MainQueueWait::Done done) { Logic::renameFile(parentKey + "/" + toName, uk, sourceIsFolder, done); });
        }
        forgetListing(fromParentPath);
        forgetListing(toParentPath);
        if (result != 1) {
            fail(from, "rename to " + to, result);
            return errorOf(result);
        }
    }
    // Uploads waiting under the old name, or below the old folder, go to the new one.
    std::vector<std::shared_ptr<Pending>> moving;
    for (const auto& [at, pending] : pending_)
        if (at == from || at.rfind(from + "/", 0) == 0)
            moving.push_back(pending);
    for (const auto& pending : moving) {
        const std::string path = to + pending->path.substr(from.size());
        retarget(*pending, path);
        pending_[path] = pending;
    }
    for (auto it = listings_.begin(); it != listings_.end();)
        it = it->first.rfind(from, 0) == 0 ? listings_.erase(it) : std::next(it);
    forgetListing(parentOf(from));
    forgetListing(toParentPath);
    return 0;
}

int MountCache::listxattr(const std::string& path, std::vector<std::string>& names)
{
    const Found found = find(path);
    if (found.error)
        return found.error;
    for (const auto& name : MountAttributes::names()) {
        std::string value;
        if (getxattr(path, name, value) == 0)
            names.push_back(name);
    }
    return 0;
}

int MountCache::getxattr(const std::string& path, const std::string& name, std::string& value)
{
    // Not "no such attribute" but "none of this kind here": ls and the ACL
    // and security-context libraries remember that per file system and stop
    // asking, where a missing attribute costs them a call for every file.
    if (!MountAttributes::ours(name))
        return -EOPNOTSUPP;
    const Found found = find(path);
    if (found.error)
        return found.error;
    const Entry& entry = found.entry;
    if (!entry || entry == myRoot_ || entry == sharedRoot_)
        return -ENODATA;
    const auto read = MountAttributes::read(*entry, isShared(*entry), name);
    if (!read)
        return -ENODATA;
    value = *read;
    return 0;
}

int MountCache::setxattr(const std::string& path, const std::string& name, const std::string& value)
{
    MountAttributes::Change change{};
    if (const int refused = MountAttributes::change(name, value, change); refused != 0)
        return refused;
    const Found found = find(path);
    if (found.error)
        return found.error;
    if (!found.entry || found.entry->isFolder())
        return -EPERM;
    if (options_.readOnly)
        return -EROFS;
    const bool locking = change == MountAttributes::Change::lock || change == MountAttributes::Change::unlock;
    if (!locking && !isShared(*found.entry))
        return -EPERM;
    std::optional<FileLockError> refused;
    const int result = MainQueueWait::forResult<std::optional<FileLockError>>(
        [&](std::function<void(int, std::optional<FileLockError>)> done) {
            if (locking)
                Logic::lockFile(found.entry, change == MountAttributes::Change::lock, done);
            else
                Logic::chmodFile(found.entry->uk(), change == MountAttributes::Change::allowEditing ? 1 : 0,
                                 [done](int result) { done(result, std::nullopt); });
        },
        refused);
    forgetListing(parentOf(path));
    if (result != 1) {
        if (!found.entry->lockUserId().empty() && found.entry->lockUserId() != user_)
            log_(refusal(path, *found.entry));
        else
            fail(path,
                 change == MountAttributes::Change::lock     ? "locking"
                 : change == MountAttributes::Change::unlock ? "unlocking"
                                                             : "changing who may edit",
                 result);
    }
    return errorOf(result);
}

int MountCache::statfs(struct statvfs& st)
{
    st = {};
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    auto bytes = [](const std::string& text) -> std::uint64_t {
        try {
            return std::stoull(text);
        } catch (const std::exception&) {
            return 0;
        }
    };
    constexpr std::uint64_t block = 4096;
    const std::uint64_t space = bytes(config.spaceSize());
    const std::uint64_t used = std::min(space, bytes(config.usedSpaceSize()));
    st.f_bsize = block;
    st.f_frsize = block;
    st.f_blocks = space / block;
    st.f_bfree = (space - used) / block;
    st.f_bavail = st.f_bfree;
    st.f_namemax = 255;
    return 0;
}

}  // namespace tarnwick
