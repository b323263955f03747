#pragma once

#include "mount/MountOptions.h"

#include <functional>
#include <ostream>
#include <string>

namespace tarnwick {

// The FUSE face of the mount: a thin translation of the kernel's calls into
// the cache layer's, served on the calling thread, which also turns the
// main queue the storage operations complete on. The caller has signed in.
class MountFileSystem {
public:
    MountFileSystem(MountOptions options, std::ostream& err);

    // Mounts, serves until it is unmounted or the process is told to stop
    // (SIGTERM, Ctrl-C), then uploads what is pending; the exit status.
    // `announce` is told "mounted at MOUNTPOINT" once the mount answers and
    // "listings forgotten" after a SIGHUP was acted on.
    int run(const std::function<void(const std::string&)>& announce);

private:
    MountOptions options_;
    std::ostream& err_;
};

}  // namespace tarnwick
