#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

// The source of a request body as libcurl pulls it: bytes the request keeps
// in memory, or a file read piece by piece so that a large upload never
// sits in memory as a whole.
class ASIInputStream {
public:
    static std::unique_ptr<ASIInputStream> inputStreamWithData(std::string_view data);
    // Nothing when the file cannot be opened.
    static std::unique_ptr<ASIInputStream> inputStreamWithFileAtPath(const std::string& path);
    ~ASIInputStream();
    ASIInputStream(const ASIInputStream&) = delete;
    ASIInputStream& operator=(const ASIInputStream&) = delete;

    // Bytes copied into `buffer`; 0 at the end; -1 on a read error.
    long read(char* buffer, std::size_t maxLength);
    // Back to `offset` from the start (libcurl rewinds for authentication
    // rounds); false when that is impossible.
    bool seek(std::uint64_t offset);
    std::uint64_t position() const { return position_; }

private:
    ASIInputStream() = default;
    std::string_view data_;
    std::FILE* file_ = nullptr;
    std::uint64_t position_ = 0;
};

}  // namespace tarnwick
