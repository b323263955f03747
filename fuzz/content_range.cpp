// A file piece's reply: the Content-Range header against the range asked for.
#include "protocol/RestStorageServiceAdaptor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes choose the status, the range and the body's size; the
    // rest is the header.
    if (size < 13)
        return 0;
    std::int64_t start = 0;
    std::uint32_t length = 0;
    std::memcpy(&start, data, sizeof start);
    std::memcpy(&length, data + 8, sizeof length);
    const int status = data[12] & 1 ? 206 : 200;
    const std::string header(reinterpret_cast<const char*>(data) + 13, size - 13);
    (void)tarnwick::RestStorageServiceAdaptor::pieceMatchesRange(status, header, start, length, size);
    (void)tarnwick::RestStorageServiceAdaptor::pieceMatchesRange(status, std::nullopt, start, length, size);
    return 0;
}
