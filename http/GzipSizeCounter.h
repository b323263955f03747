#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

namespace tarnwick {

// Counts the plain bytes of a gzipped reply as its pieces arrive, so a
// small body that would expand to gigabytes is refused before anyone
// decodes it into memory. The plain bytes themselves are thrown away.
class GzipSizeCounter {
public:
    GzipSizeCounter();
    ~GzipSizeCounter();
    GzipSizeCounter(const GzipSizeCounter&) = delete;
    GzipSizeCounter& operator=(const GzipSizeCounter&) = delete;

    // The plain size so far; stops counting past `limit`, at the end of
    // the data or at damage, which decoding the whole body reports later.
    std::uint64_t feed(const char* data, std::size_t size, std::uint64_t limit);

private:
    z_stream stream_{};
    // `initialised_` owns zlib's state; `usable_` only says whether counting
    // goes on, and ends at the end of the data or at damage.
    bool initialised_ = false;
    bool usable_ = false;
    std::uint64_t plainBytes_ = 0;
};

}  // namespace tarnwick
