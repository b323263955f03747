#pragma once

#include <cstddef>

namespace tarnwick {

// An open file descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    // What one read of a stored file takes at the most.
    static constexpr std::size_t kReadBlock = 256 * 1024;

    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace tarnwick
