#define FUSE_USE_VERSION 35
#include "mount/MountFileSystem.h"

#include "mount/MountCache.h"
#include "mount/MountInvalidation.h"
#include "mount/MountLog.h"
#include "mount/MountReadWindow.h"
#include "mount/MountSignIn.h"
#include "platform/Localization.h"
#include "protocol/TransferStopFlag.h"

#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>
#include <linux/fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/uio.h>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

std::atomic<bool> stopAsked{false};
std::atomic<bool> forgetAsked{false};

void onStop(int)
{
    stopAsked = true;
}

void onHangUp(int)
{
    forgetAsked = true;
}

// libfuse's high-level layer answers an opendir without the cache flags the
// file system set, so the kernel would keep no folder's entries; they are
// put into that reply on its way out. The request being served and the
// flags its opendir chose, set by the serving thread; notices to the kernel
// go out from another thread, with no request of their own.
std::atomic<std::uint64_t> openingFolder{0};
std::uint32_t folderOpenFlags = 0;
// The kernel's node of the file an open being served is for.
std::uint64_t openingFile = 0;

ssize_t sendReply(int fd, iovec* parts, int count, void*)
{
    if (count >= 2 && parts[0].iov_len == sizeof(fuse_out_header) && parts[1].iov_len == sizeof(fuse_open_out)) {
        const auto* header = static_cast<const fuse_out_header*>(parts[0].iov_base);
        if (header->error == 0 && header->unique != 0 && header->unique == openingFolder.load())
            static_cast<fuse_open_out*>(parts[1].iov_base)->open_flags |= folderOpenFlags;
    }
    return ::writev(fd, parts, count);
}

ssize_t receiveRequest(int fd, void* buffer, size_t size, void*)
{
    return ::read(fd, buffer, size);
}

ssize_t spliceRequest(int from, off_t* fromAt, int to, off_t* toAt, size_t size, unsigned int flags, void*)
{
    return ::splice(from, fromAt, to, toAt, size, flags);
}

// The largest read the kernel is asked to read ahead in one request: short
// of a megabyte by as much as lets a reply of that size and the pipe
// buffers it may need around it fit into a pipe of a megabyte, the most a
// pipe may hold unless the system is told otherwise. Writes stay as large
// as libfuse takes them: cp of 1 GiB into the mount is a second slower in
// requests of this size.
constexpr unsigned largestRequest = 250 * 4096;

// The kernel reads ahead of a program going through a file at most the
// connection's read_ahead_kb at a time (128 KiB unless told), one request
// each: at the largest request, a file read through costs a round trip
// through this thread per megabyte or so instead of eight. The connection's device is looked up in the mount table, since a
// look at the mount point itself would wait for this thread to answer it.
// Only root may change it; anywhere else the default stays. The kernel
// narrows it to what the answer to its first request names, so it is
// widened once that answer has gone.
void widenReadAhead(const std::string& mountPoint)
{
    std::error_code error;
    const fs::path point = fs::path(mountPoint).lexically_normal();
    const fs::path parent = fs::canonical(point.has_filename() ? point.parent_path() : point.parent_path().parent_path(), error);
    if (error)
        return;
    const std::string wanted = (parent / (point.has_filename() ? point.filename() : point.parent_path().filename())).string();
    std::ifstream table("/proc/self/mountinfo");
    std::string device;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parentId, numbers, root, at;
        if (!(fields >> id >> parentId >> numbers >> root >> at))
            continue;
        // The table writes a space, tab, newline and backslash as octal.
        std::string unescaped;
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (at[i] == '\\' && i + 3 < at.size() && std::isdigit(static_cast<unsigned char>(at[i + 1]))) {
                unescaped += static_cast<char>(std::stoi(at.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                unescaped += at[i];
            }
        }
        // The last one mounted there is this one.
        if (unescaped == wanted && line.find(" - fuse.tarnwick ") != std::string::npos)
            device = numbers;
    }
    if (device.empty())
        return;
    std::ofstream("/sys/class/bdi/" + device + "/read_ahead_kb") << largestRequest / 1024 << "\n";
}

struct Layers {
    MountCache& cache;
    MountSignIn& signIn;
    std::chrono::milliseconds dirCacheTime;
    std::function<void(const std::string&)> debug;
    // What each open folder listed when its reading began, by the handle:
    // a reader going on through a long folder sees one listing, not a
    // newer one shifted under its offset.
    std::map<std::uint64_t, std::vector<std::pair<std::string, struct stat>>> reading;
    std::uint64_t lastFolderHandle = 0;
    fuse_session* session = nullptr;
};

Layers& layers()
{
    return *static_cast<Layers*>(fuse_get_context()->private_data);
}

MountCache& cache()
{
    return layers().cache;
}

// Runs a call of the cache layer; when the service had ended the session,
// signs in again and runs it once more.
template <typename Call>
int retried(const char* path, Call call)
{
    auto& both = layers();
    both.cache.takeSignedOut();
    const int result = call();
    // Signed out for good, the engine answers every later call as not
    // signed in: the program is told the same as for the first one.
    if (result == -EIO && both.signIn.refused())
        return -EACCES;
    if (result >= 0 || !both.cache.takeSignedOut() || !both.signIn.again(path ? path : "(an open file)"))
        return result;
    return call();
}

int getattrOp(const char* path, struct stat* st, fuse_file_info*)
{
    return retried(path, [&] { return cache().getattr(path, *st); });
}

void* initOp(fuse_conn_info* connection, fuse_config* config)
{
    const double seconds = std::chrono::duration<double>(layers().dirCacheTime).count();
    // The kernel keeps names and attributes as long as the listing they came
    // from is kept: a second `ls -l` then asks nothing.
    config->entry_timeout = seconds;
    config->attr_timeout = seconds;
    // Every part of a long folder comes with its entries' attributes, not
    // only the first: else each later entry costs a lookup of its own.
    connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    // A read answered from a file in memory goes to the kernel through a
    // pipe, its pages only referenced; never moved, as the reader's ring
    // keeps them.
    if (connection->capable & FUSE_CAP_SPLICE_WRITE)
        connection->want |= FUSE_CAP_SPLICE_WRITE;
    connection->want &= ~FUSE_CAP_SPLICE_MOVE;
    // As the mount was told: libfuse refuses to serve when the two differ.
    connection->max_read = largestRequest;
    return fuse_get_context()->private_data;
}

int opendirOp(const char* path, fuse_file_info* info)
{
    info->fh = ++layers().lastFolderHandle;
    // The kernel keeps the entries it read and lists them again itself
    // while they are still the listing kept; it drops them on its own when
    // the mount changes the folder.
    // With no time to keep listings, it keeps nothing past one reading.
    info->cache_readdir = layers().dirCacheTime.count() > 0 ? 1 : 0;
    info->keep_cache = cache().listingCurrent(path) ? 1 : 0;
    folderOpenFlags = (info->cache_readdir ? FOPEN_CACHE_DIR : 0U) | (info->keep_cache ? FOPEN_KEEP_CACHE : 0U);
    return 0;
}

int releasedirOp(const char*, fuse_file_info* info)
{
    layers().reading.erase(info->fh);
    return 0;
}

int readdirOp(const char* path, void* buffer, fuse_fill_dir_t filler, off_t offset, fuse_file_info* info, fuse_readdir_flags)
{
    auto& reading = layers().reading;
    const bool begun = reading.count(info->fh) != 0;
    auto& entries = reading[info->fh];
    if (offset == 0 || !begun) {
        if (const int error = retried(path,
                                      [&] {
                                          entries.clear();
                                          return cache().readdir(path, entries);
                                      });
            error != 0)
            return error;
        layers().debug(std::string(path) + ": " + std::to_string(entries.size()) + " entries listed for the kernel");
    }
    // Entries are handed with their offsets, so the library gives each one's
    // attributes to the kernel with its name (it drops them otherwise) and
    // asks again from where the kernel's buffer was full.
    constexpr off_t dots = 2;
    if (offset < 1 && filler(buffer, ".", nullptr, 1, fuse_fill_dir_flags{}) != 0)
        return 0;
    if (offset < dots && filler(buffer, "..", nullptr, dots, fuse_fill_dir_flags{}) != 0)
        return 0;
    for (auto at = static_cast<std::size_t>(std::max(offset, dots) - dots); at < entries.size(); ++at)
        if (filler(buffer, entries[at].first.c_str(), &entries[at].second, static_cast<off_t>(at) + dots + 1, FUSE_FILL_DIR_PLUS) != 0)
            break;
    return 0;
}

int openOp(const char* path, fuse_file_info* info)
{
    std::uint64_t handle = 0;
    const int error = retried(path, [&] { return cache().open(path, info->flags, handle); });
    info->fh = handle;
    info->direct_io = error == 0 && cache().pastKernelCache(handle);
    // A small file fetched ahead of a program reading the folder goes to
    // the kernel with the open, so its reads need no turn of this thread.
    // Kept only when the kernel has taken it whole: else the open drops
    // what the kernel keeps of the file, as every open does.
    if (error == 0 && !info->direct_io && openingFile != 0)
        if (const auto bytes = cache().copyForKernel(handle)) {
            fuse_bufvec copy{};
            copy.count = 1;
            copy.buf[0].size = bytes->size();
            copy.buf[0].fd = -1;
            copy.buf[0].mem = const_cast<char*>(bytes->data());
            info->keep_cache = fuse_lowlevel_notify_store(layers().session, openingFile, 0, &copy, fuse_buf_copy_flags{}) == 0 ? 1 : 0;
        }
    // The kernel opens only a name it keeps; one the service no longer has
    // (deleted elsewhere) is stale, and so told the kernel looks it up anew,
    // then makes it for O_CREAT or says ENOENT.
    return error == -ENOENT ? -ESTALE : error;
}

int createOp(const char* path, mode_t, fuse_file_info* info)
{
    std::uint64_t handle = 0;
    const int error = retried(path, [&] { return cache().create(path, info->flags, handle); });
    info->fh = handle;
    return error;
}

// A read is answered with where its bytes lie: in memory of its own, or,
// for a reader going through a file in order, in the file in memory the
// ranges fetched ahead into, which the library splices to the kernel
// without a copy here. The library frees the vector and the memory. The
// ring's part stays as it is until the reader's next read: requests are
// taken one at a time by the loop below, so that read comes only once this
// reply has gone. Serving requests on more threads would need the ring to
// know when a reply is sent.
int readBufOp(const char* path, fuse_bufvec** out, size_t size, off_t offset, fuse_file_info* info)
{
    std::unique_ptr<char, decltype(&std::free)> memory(static_cast<char*>(std::malloc(std::max<size_t>(size, 1))), &std::free);
    if (!memory)
        return -ENOMEM;
    std::vector<MountReadWindow::Piece> pieces;
    const int result = retried(path, [&] {
        pieces.clear();
        return cache().read(info->fh, memory.get(), size, offset, pieces);
    });
    if (result < 0)
        return result;
    const bool inPlace = !pieces.empty() && std::all_of(pieces.begin(), pieces.end(), [](const auto& piece) { return piece.fd >= 0; });
    if (!pieces.empty() && !inPlace) {
        // No file in memory could be made for them: copied after all.
        size_t at = 0;
        for (const auto& piece : pieces) {
            std::memcpy(memory.get() + at, piece.bytes, piece.length);
            at += piece.length;
        }
    }
    const size_t count = inPlace ? pieces.size() : 1;
    auto* vector = static_cast<fuse_bufvec*>(std::calloc(1, sizeof(fuse_bufvec) + (count - 1) * sizeof(fuse_buf)));
    if (!vector)
        return -ENOMEM;
    vector->count = count;
    if (inPlace) {
        for (size_t i = 0; i < count; ++i) {
            vector->buf[i].size = pieces[i].length;
            vector->buf[i].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
            vector->buf[i].fd = pieces[i].fd;
            vector->buf[i].pos = static_cast<off_t>(pieces[i].at);
        }
    } else {
        vector->buf[0].size = static_cast<size_t>(result);
        vector->buf[0].mem = memory.release();
    }
    *out = vector;
    return 0;
}

int writeOp(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* info)
{
    return cache().write(info->fh, buffer, size, offset);
}

int truncateOp(const char* path, off_t size, fuse_file_info* info)
{
    return retried(path, [&] { return cache().truncate(path, size, info ? std::optional<std::uint64_t>(info->fh) : std::nullopt); });
}

int fsyncOp(const char* path, int, fuse_file_info* info)
{
    return retried(path, [&] { return cache().fsync(info->fh); });
}

int releaseOp(const char*, fuse_file_info* info)
{
    return cache().release(info->fh);
}

int mkdirOp(const char* path, mode_t)
{
    return retried(path, [&] { return cache().mkdir(path); });
}

int rmdirOp(const char* path)
{
    return retried(path, [&] { return cache().rmdir(path); });
}

int unlinkOp(const char* path)
{
    return retried(path, [&] { return cache().unlink(path); });
}

int renameOp(const char* from, const char* to, unsigned int flags)
{
    if (flags & RENAME_EXCHANGE)
        return -EINVAL;
    return retried(from, [&] { return cache().rename(from, to, flags & RENAME_NOREPLACE); });
}

int statfsOp(const char*, struct statvfs* st)
{
    return cache().statfs(*st);
}

// Modes and times are the service's; a program setting them meets no error.
int chmodOp(const char*, mode_t, fuse_file_info*)
{
    return 0;
}

int chownOp(const char*, uid_t, gid_t, fuse_file_info*)
{
    return 0;
}

int utimensOp(const char*, const timespec*, fuse_file_info*)
{
    return 0;
}

// Answers a size question (size 0) or copies into the caller's buffer.
int giveBack(const std::string& value, char* buffer, size_t size)
{
    if (size == 0)
        return static_cast<int>(value.size());
    if (value.size() > size)
        return -ERANGE;
    // An attribute's value, or the list of names each ending in its own
    // zero, is handed over as it is: the caller is owed no terminator.
    std::memcpy(buffer, value.data(), value.size());  // NOLINT(bugprone-not-null-terminated-result)
    return static_cast<int>(value.size());
}

int getxattrOp(const char* path, const char* name, char* buffer, size_t size)
{
    std::string value;
    if (const int error = retried(path, [&] { return cache().getxattr(path, name, value); }); error != 0)
        return error;
    return giveBack(value, buffer, size);
}

int listxattrOp(const char* path, char* buffer, size_t size)
{
    std::vector<std::string> names;
    if (const int error = retried(path, [&] { return cache().listxattr(path, names); }); error != 0)
        return error;
    std::string list;
    for (const auto& name : names)
        list += name + '\0';
    return giveBack(list, buffer, size);
}

int setxattrOp(const char* path, const char* name, const char* value, size_t size, int)
{
    return retried(path, [&] { return cache().setxattr(path, name, std::string(value, size)); });
}

int removexattrOp(const char* path, const char* name)
{
    return cache().setxattr(path, name, "0");
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.init = initOp;
    ops.getattr = getattrOp;
    ops.opendir = opendirOp;
    ops.releasedir = releasedirOp;
    ops.readdir = readdirOp;
    ops.open = openOp;
    ops.create = createOp;
    ops.read_buf = readBufOp;
    ops.write = writeOp;
    ops.truncate = truncateOp;
    ops.fsync = fsyncOp;
    ops.release = releaseOp;
    ops.mkdir = mkdirOp;
    ops.rmdir = rmdirOp;
    ops.unlink = unlinkOp;
    ops.rename = renameOp;
    ops.statfs = statfsOp;
    ops.chmod = chmodOp;
    ops.chown = chownOp;
    ops.utimens = utimensOp;
    ops.getxattr = getxattrOp;
    ops.listxattr = listxattrOp;
    ops.setxattr = setxattrOp;
    ops.removexattr = removexattrOp;
    return ops;
}

}  // namespace

MountFileSystem::MountFileSystem(MountOptions options, std::ostream& err) : options_(std::move(options)), err_(err) {}

int MountFileSystem::run(const std::function<void(const std::string&)>& announce)
{
    const MountLog log(options_, err_);
    MountCache cache(options_, log.at(MountLog::Level::error), log.at(MountLog::Level::info), log.at(MountLog::Level::debug));
    std::string problem;
    if (!cache.start(problem)) {
        err_ << "tarnwick-cli: mount: " << problem << std::endl;
        return 2;
    }

    // Reads in order are answered through a pipe only up to the largest
    // request; writes keep their own, larger limit.
    std::vector<std::string> words = {"tarnwick-cli", "-o", "fsname=tarnwick,subtype=tarnwick,max_read=" + std::to_string(largestRequest)};
    if (options_.allowOther)
        words.insert(words.end(), {"-o", "allow_other"});
    if (options_.readOnly)
        words.insert(words.end(), {"-o", "ro"});
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    const fuse_operations ops = operations();
    MountSignIn signIn(log.at(MountLog::Level::error), log.at(MountLog::Level::info));
    Layers both{cache, signIn, options_.dirCacheTime, log.at(MountLog::Level::debug), {}};
    fuse* fs = fuse_new(&args, &ops, sizeof(ops), &both);
    if (!fs) {
        err_ << "tarnwick-cli: mount: " << Localization::text("cli_mount_not_set_up") << std::endl;
        return 2;
    }
    if (fuse_mount(fs, options_.mountPoint.c_str()) != 0) {
        err_ << "tarnwick-cli: mount: " << Localization::format("cli_mount_cannot_mount", {options_.mountPoint}) << std::endl;
        fuse_destroy(fs);
        return 2;
    }
    auto invalidation = std::make_unique<MountInvalidation>([fs](const std::string& path) { fuse_invalidate_path(fs, path.c_str()); });
    stopAsked = false;
    forgetAsked = false;
    std::signal(SIGTERM, onStop);
    std::signal(SIGHUP, onHangUp);
    announce("mounted at " + options_.mountPoint);

    fuse_session* session = fuse_get_session(fs);
    both.session = session;
    const int fd = fuse_session_fd(session);
    const fuse_custom_io io{sendReply, receiveRequest, spliceRequest, spliceRequest};
    fuse_session_custom_io(session, &io, fd);
    fuse_buf buffer{};
    int status = 0;
    bool stopping = false;
    bool forgetting = false;
    bool widened = false;
    auto swept = std::chrono::steady_clock::now();
    while (!fuse_session_exited(session)) {
        // Ctrl-C is taken by the command line's own watcher, which raises
        // the stop flag.
        if (!stopping && (stopAsked || TransferStopFlag::take())) {
            stopping = true;
            invalidation->drop();
        }
        // A notice the kernel holds back until a request is answered would
        // never be let through once the loop stops serving.
        if (stopping && invalidation->idle())
            break;
        if (forgetAsked.exchange(false)) {
            cache.forgetListings();
            forgetting = true;
        }
        if (const auto now = std::chrono::steady_clock::now(); now - swept >= std::chrono::milliseconds(100)) {
            swept = now;
            cache.forgetExpired();
        }
        if (!stopping)
            invalidation->add(cache.takeStale());
        // Said once the kernel has forgotten too, so a look after it sees
        // the service's state.
        if (forgetting && invalidation->idle()) {
            forgetting = false;
            announce("listings forgotten");
        }
        cache.uploadDue();
        // The next try of an upload the service refused for an ended
        // session finds the mount signed in again.
        if (cache.takeSignedOut())
            signIn.again("uploads");
        int wait = stopping || forgetting ? 10 : 200;
        if (const auto next = cache.nextDue())
            wait = static_cast<int>(std::min<std::int64_t>(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*next).count() + 1));
        pollfd ask{fd, POLLIN, 0};
        const int ready = ::poll(&ask, 1, wait);
        if (ready <= 0)
            continue;
        const int received = fuse_session_receive_buf(session, &buffer);
        if (received == -EINTR || received == -EAGAIN)
            continue;
        if (received <= 0) {
            if (received < 0 && received != -ENODEV)
                status = 2;
            break;
        }
        const auto* request = static_cast<const fuse_in_header*>(buffer.mem);
        openingFolder = !(buffer.flags & FUSE_BUF_IS_FD) && static_cast<size_t>(received) >= sizeof(fuse_in_header) && request->opcode == FUSE_OPENDIR
                            ? request->unique
                            : 0;
        openingFile = !(buffer.flags & FUSE_BUF_IS_FD) && static_cast<size_t>(received) >= sizeof(fuse_in_header) && request->opcode == FUSE_OPEN
                          ? request->nodeid
                          : 0;
        fuse_session_process_buf(session, &buffer);
        openingFolder = 0;
        openingFile = 0;
        if (!std::exchange(widened, true))
            widenReadAhead(options_.mountPoint);
    }
    std::free(buffer.mem);
    fuse_unmount(fs);
    invalidation.reset();
    // Nothing written through the mount is left behind silently.
    if (const auto count = cache.pendingCount(); count > 0)
        err_ << "tarnwick-cli: mount: "
             << (count == 1 ? Localization::text("cli_mount_uploading_one")
                            : Localization::format("cli_mount_uploading_many", {std::to_string(count)}))
             << std::endl;
    auto left = cache.uploadAll();
    if (!left.empty() && cache.takeSignedOut() && signIn.again(left.front()))
        left = cache.uploadAll();
    for (const auto& path : left)
        err_ << "tarnwick-cli: mount: " << Localization::format("cli_mount_still_pending", {options_.cacheDir, path}) << std::endl;
    fuse_destroy(fs);
    return left.empty() ? status : 2;
}

}  // namespace tarnwick
