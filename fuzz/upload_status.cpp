// The upload status reply: "<offset>N</offset>" somewhere in the text.
#include "protocol/RestStorageServiceAdaptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)tarnwick::RestStorageServiceAdaptor::uploadOffsetFromStatusReply(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
