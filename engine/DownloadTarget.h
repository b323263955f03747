#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// The local file a download writes, opened once for all its ranges. A new
// file is made in one step that follows no link, so nothing planted at the
// name between a look and the creation carries the bytes elsewhere. A
// download into the name of an existing file writes beside it and takes its
// place only when complete, so a failed one leaves the earlier copy as it
// was; a link standing there is followed to the file it names, as cp does.
// A pipe or a device is written into where it is, in order, as a stream.
class DownloadTarget {
public:
    // The path that names this process's standard output, written as a
    // stream and left open for whatever the process writes after.
    static constexpr const char* standardOutput = "/dev/stdout";

    // Whether a download to `path` would take the place of something the
    // user has there (a file, through a link too), rather than make a new
    // file or stream into a pipe or device.
    static bool wouldReplace(const std::string& path);

    DownloadTarget() = default;
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;
    ~DownloadTarget();

    // Creates the file for `path`; false when it cannot be opened for
    // writing (a folder, a link to nothing).
    bool create(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // Whether the bytes must come in order: a pipe, a device, standard output.
    bool isStream() const { return stream_; }
    bool write(std::string_view bytes);
    // The errno of the write that failed; 0 while every write went through.
    int writeError() const { return writeError_.load(); }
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
    bool stream_ = false;
    // Ranges are written from several threads.
    std::atomic<int> writeError_{0};
};

}  // namespace tarnwick
