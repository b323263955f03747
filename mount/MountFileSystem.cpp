#define FUSE_USE_VERSION 35
#include "mount/MountFileSystem.h"

#include "mount/MountCache.h"
#include "mount/MountLog.h"
#include "mount/MountSignIn.h"
#include "protocol/TransferStopFlag.h"

#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <poll.h>
#include <vector>

namespace tarnwick {

namespace {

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

struct Layers {
    MountCache& cache;
    MountSignIn& signIn;
};

MountCache& cache()
{
    return static_cast<Layers*>(fuse_get_context()->private_data)->cache;
}

// Runs a call of the cache layer; when the service had ended the session,
// signs in again and runs it once more.
template <typename Call>
int retried(const char* path, Call call)
{
    auto& layers = *static_cast<Layers*>(fuse_get_context()->private_data);
    layers.cache.takeSignedOut();
    const int result = call();
    if (result >= 0 || !layers.cache.takeSignedOut() || !layers.signIn.again(path ? path : "(an open file)"))
        return result;
    return call();
}

int getattrOp(const char* path, struct stat* st, fuse_file_info*)
{
    return retried(path, [&] { return cache().getattr(path, *st); });
}

int readdirOp(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, fuse_file_info*, fuse_readdir_flags)
{
    std::vector<std::pair<std::string, struct stat>> entries;
    if (const int error = retried(path,
                                  [&] {
                                      entries.clear();
                                      return cache().readdir(path, entries);
                                  });
        error != 0)
        return error;
    filler(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    filler(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    for (const auto& [name, st] : entries)
        filler(buffer, name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int openOp(const char* path, fuse_file_info* info)
{
    std::uint64_t handle = 0;
    const int error = retried(path, [&] { return cache().open(path, info->flags, handle); });
    info->fh = handle;
    info->direct_io = error == 0 && cache().newerThanTold(handle);
    return error;
}

int createOp(const char* path, mode_t, fuse_file_info* info)
{
    std::uint64_t handle = 0;
    const int error = retried(path, [&] { return cache().create(path, info->flags, handle); });
    info->fh = handle;
    return error;
}

int readOp(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* info)
{
    return retried(path, [&] { return cache().read(info->fh, buffer, size, offset); });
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
    ops.getattr = getattrOp;
    ops.readdir = readdirOp;
    ops.open = openOp;
    ops.create = createOp;
    ops.read = readOp;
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

    std::vector<std::string> words = {"tarnwick-cli", "-o", "fsname=tarnwick,subtype=tarnwick"};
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
    Layers layers{cache, signIn};
    fuse* fs = fuse_new(&args, &ops, sizeof(ops), &layers);
    if (!fs) {
        err_ << "tarnwick-cli: mount: the file system could not be set up" << std::endl;
        return 2;
    }
    if (fuse_mount(fs, options_.mountPoint.c_str()) != 0) {
        err_ << "tarnwick-cli: mount: " << options_.mountPoint << " could not be mounted (is /dev/fuse there, and the folder empty?)" << std::endl;
        fuse_destroy(fs);
        return 2;
    }
    stopAsked = false;
    forgetAsked = false;
    std::signal(SIGTERM, onStop);
    std::signal(SIGHUP, onHangUp);
    announce("mounted at " + options_.mountPoint);

    fuse_session* session = fuse_get_session(fs);
    const int fd = fuse_session_fd(session);
    fuse_buf buffer{};
    int status = 0;
    while (!fuse_session_exited(session)) {
        // Ctrl-C is taken by the command line's own watcher, which raises
        // the stop flag.
        if (stopAsked || TransferStopFlag::take())
            break;
        if (forgetAsked.exchange(false)) {
            cache.forgetListings();
            announce("listings forgotten");
        }
        cache.uploadDue();
        // The next try of an upload the service refused for an ended
        // session finds the mount signed in again.
        if (cache.takeSignedOut())
            signIn.again("uploads");
        int wait = 200;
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
        fuse_session_process_buf(session, &buffer);
    }
    std::free(buffer.mem);
    fuse_unmount(fs);
    // Nothing written through the mount is left behind silently.
    if (const auto count = cache.pendingCount(); count > 0)
        err_ << "tarnwick-cli: mount: uploading " << count << " file" << (count == 1 ? "" : "s")
             << " written through the mount (Ctrl-C twice leaves them for the next mount)" << std::endl;
    auto left = cache.uploadAll();
    if (!left.empty() && cache.takeSignedOut() && signIn.again(left.front()))
        left = cache.uploadAll();
    for (const auto& path : left)
        err_ << "tarnwick-cli: mount: still pending, kept in " << options_.cacheDir << " for the next mount: " << path << std::endl;
    fuse_destroy(fs);
    return left.empty() ? status : 2;
}

}  // namespace tarnwick
