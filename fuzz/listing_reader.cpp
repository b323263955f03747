// Listing replies come from the network: any bytes must give entries or a
// clean refusal.
#include "model/fileInformation.h"
#include "protocol/ListingReader.h"
#include "protocol/RestStorageServiceAdaptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::shared_ptr<tarnwick::fileInformation>> entries;
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!tarnwick::ListingReader::read(bytes, tarnwick::RestStorageServiceAdaptor::serviceNamespace, entries, &error) && error.empty())
        __builtin_trap();
    for (const auto& entry : entries)
        (void)entry->description();
    return 0;
}
