#include "engine/DownloadTarget.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnwick {

DownloadTarget::~DownloadTarget()
{
    // An unfinished copy never takes the place of the earlier file.
    if (!beside_.empty())
        removeCreated();
    else
        close();
}

bool DownloadTarget::wouldReplace(const std::string& path)
{
    struct stat existing {};
    if (path == standardOutput || ::stat(path.c_str(), &existing) != 0)
        return false;
    return S_ISREG(existing.st_mode) || S_ISBLK(existing.st_mode);
}

bool DownloadTarget::create(const std::string& path)
{
    removeCreated();
    writeError_ = 0;
    if (path == standardOutput) {
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        path_ = path;
        stream_ = true;
        return fd_ >= 0;
    }
    // Most downloads go to a new name: made in one step, with no look at
    // the name first, and known to be ours to remove should the download fail.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        path_ = path;
        created_ = true;
        return true;
    }
    if (errno != EEXIST)
        return false;
    std::string where = path;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) != 0)
        return false;
    if (S_ISLNK(existing.st_mode)) {
        // The file the link names takes the download; a link to nothing is
        // not written through.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return false;
        where = resolved;
        std::free(resolved);
        if (::lstat(where.c_str(), &existing) != 0)
            return false;
    }
    if (S_ISDIR(existing.st_mode))
        return false;
    // A plain file is replaced by renaming, and only that: cutting it open
    // in place would lose it to a download that fails half-way. A device
    // such as /dev/null is written directly, and stays when the download
    // fails.
    if (S_ISREG(existing.st_mode)) {
        if (!openBeside(where))
            return false;
        ::fchmod(fd_, existing.st_mode & 07777);
        path_ = where;
        return true;
    }
    fd_ = ::open(where.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    path_ = where;
    struct stat opened {};
    stream_ = ::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode);
    return true;
}

bool DownloadTarget::openBeside(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // mkostemp creates with O_EXCL: nothing planted at the name is followed.
    const auto make = [](const std::string& pattern, std::vector<char>& buffer) {
        buffer.assign(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        return ::mkostemp(buffer.data(), O_CLOEXEC);
    };
    std::vector<char> buffer;
    int fd = make(folder + "." + name + ".part-XXXXXX", buffer);
    // A name near the file system's limit has no room for the copy's usual
    // name; a short one in the same folder keeps the rename in one step.
    if (fd < 0 && errno == ENAMETOOLONG)
        fd = make(folder + ".tarnwick-part-XXXXXX", buffer);
    if (fd < 0)
        return false;
    fd_ = fd;
    beside_ = buffer.data();
    return true;
}

bool DownloadTarget::write(std::string_view bytes)
{
    if (fd_ < 0)
        return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            writeError_ = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool DownloadTarget::writeAt(std::uint64_t offset, std::string_view bytes)
{
    if (fd_ < 0)
        return false;
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            writeError_ = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool DownloadTarget::close()
{
    if (fd_ < 0)
        return true;
    bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!beside_.empty()) {
        closed = closed && ::rename(beside_.c_str(), path_.c_str()) == 0;
        if (!closed) {
            // The earlier file is still in place and not ours to remove.
            ::unlink(beside_.c_str());
            path_.clear();
        }
        beside_.clear();
    }
    return closed;
}

void DownloadTarget::removeCreated()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!beside_.empty())
        ::unlink(beside_.c_str());
    else if (created_)
        ::unlink(path_.c_str());
    beside_.clear();
    path_.clear();
    created_ = false;
    stream_ = false;
}

}  // namespace tarnwick
