/*
 * Counts the inflated bytes of a compressed reply piece by piece without keeping them, decoding
 * into a fixed scratch buffer that is overwritten each round.
 */
#include "http/GzipSizeCounter.h"

#include <array>

namespace tarnwick {

// 15 + 32: a gzip or zlib header, whichever the data has.
GzipSizeCounter::GzipSizeCounter()
{
    initialised_ = usable_ = inflateInit2(&stream_, 15 + 32) == Z_OK;
}

GzipSizeCounter::~GzipSizeCounter()
{
    if (initialised_)
        inflateEnd(&stream_);
}

std::uint64_t GzipSizeCounter::feed(const char* data, std::size_t size, std::uint64_t limit)
{
    std::array<char, 16 * 1024> scratch;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(size);
    // The limit is checked before each round, so the total returned can pass it by up to one
    // scratch buffer, 16 KiB.
    while (usable_ && stream_.avail_in > 0 && plainBytes_ <= limit) {
        stream_.next_out = reinterpret_cast<Bytef*>(scratch.data());
        stream_.avail_out = static_cast<uInt>(scratch.size());
        const int status = inflate(&stream_, Z_NO_FLUSH);
        plainBytes_ += scratch.size() - stream_.avail_out;
        if (status != Z_OK)
            usable_ = false;
    }
    return plainBytes_;
}

}  // namespace tarnwick
