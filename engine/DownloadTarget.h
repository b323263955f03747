#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The local file a download writes, opened once for all its ranges and never
// through a symbolic link: a link planted at the path must not carry the
// bytes to a file the user never named.
class DownloadTarget {
public:
    DownloadTarget() = default;
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;
    ~DownloadTarget();

    // Creates or empties the file at `path`; false when it is a link or
    // cannot be opened for writing.
    bool create(const std::string& path);
    bool write(std::string_view bytes);
    // False when the last writes could not be completed.
    bool close();
    // Closes and removes the file this object created, if any.
    void removeCreated();

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace tarnwick
