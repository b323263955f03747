#pragma once

#include <cstdint>
#include <streambuf>

namespace tarnwick {

// Passes everything on to another buffer and counts the characters, so a
// command can tell whether it has said anything on a stream.
class CountingStreamBuf final : public std::streambuf {
public:
    explicit CountingStreamBuf(std::streambuf* target) : target_(target) {}

    std::uint64_t count() const { return count_; }
    std::streambuf* target() const { return target_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize size) override;
    int sync() override;

private:
    std::streambuf* target_;
    std::uint64_t count_ = 0;
};

}  // namespace tarnwick
