#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// The local file a download writes, opened once for all its ranges and never
// through a symbolic link: a link planted at the path must not carry the
// bytes to a file the user never named. A download into the name of an
// existing file writes beside it and takes its place only when complete, so
// a failed one leaves the earlier copy as it was.
class DownloadTarget {
public:
    DownloadTarget() = default;
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;
    ~DownloadTarget();

    // Creates the file for `path`; false when it is a link or cannot be
    // opened for writing.
    bool create(const std::string& path);
    bool write(std::string_view bytes);
    // Writes at `offset`, whatever was written before; ranges arriving out
    // of order land in place.
    bool writeAt(std::uint64_t offset, std::string_view bytes);
    // False when the last writes could not be completed. A file written
    // beside an existing one takes its name here.
    bool close();
    // Closes and removes the file this object created, if any; an earlier
    // file of that name, or a device or pipe written into, stays.
    void removeCreated();

private:
    bool openBeside(const std::string& path);

    int fd_ = -1;
    std::string path_;
    // Where the bytes go while an existing file keeps `path_`; else empty.
    std::string beside_;
    // Whether `path_` holds only what this object wrote: false for a device
    // or other node that was there before and must stay.
    bool created_ = false;
};

}  // namespace tarnwick
