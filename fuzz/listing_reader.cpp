// Listing replies come from the network: any bytes must give entries or a
// clean refusal, and the same entries whether read in one piece or as they
// arrive, in pieces of any size.
#include "model/fileInformation.h"
#include "protocol/ListingReader.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "protocol/StreamingListing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace {

using Entries = std::vector<std::shared_ptr<tarnwick::fileInformation>>;

// Pushed in pieces of 1 to `largest` bytes, drawn from `seed`.
void comparePushed(std::string_view bytes, bool streamed, const Entries& whole, std::size_t largest, std::uint32_t seed)
{
    tarnwick::StreamingListing pushed(tarnwick::RestStorageServiceAdaptor::serviceNamespace);
    std::minstd_rand random(seed);
    std::uniform_int_distribution<std::size_t> length(1, largest);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min(length(random), bytes.size() - at);
        pushed.push(bytes.substr(at, piece));
        at += piece;
    }
    // A pushed read may give up where the one-piece one reads (the reply is
    // then read whole), never read where it does not.
    Entries entries;
    if (!pushed.end(entries)) {
        if (!entries.empty())
            __builtin_trap();
        return;
    }
    if (!streamed || entries.size() != whole.size())
        __builtin_trap();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->description() != whole[i]->description())
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Entries entries;
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const char* ns = tarnwick::RestStorageServiceAdaptor::serviceNamespace;
    if (!tarnwick::ListingReader::read(bytes, ns, entries, &error) && error.empty())
        __builtin_trap();
    Entries whole;
    const bool streamed = tarnwick::ListingReader::readStreaming(bytes, ns, whole, nullptr) == tarnwick::ListingReader::Streamed::read;
    const std::uint32_t seed = size ? static_cast<std::uint32_t>(data[0] + 256 * data[size - 1] + size) : 1;
    comparePushed(bytes, streamed, whole, 1, seed);
    comparePushed(bytes, streamed, whole, 1 + seed % 97, seed);
    return 0;
}
