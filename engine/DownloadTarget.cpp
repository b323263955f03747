#include "engine/DownloadTarget.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwick {

DownloadTarget::~DownloadTarget()
{
    close();
}

bool DownloadTarget::create(const std::string& path)
{
    close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return false;
    path_ = path;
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
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool DownloadTarget::close()
{
    if (fd_ < 0)
        return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
}

void DownloadTarget::removeCreated()
{
    close();
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace tarnwick
