// The authentication server's account reply.
#include "protocol/RestStorageServiceAdaptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto account = tarnwick::RestStorageServiceAdaptor::accountFromLoginReply(std::string_view(reinterpret_cast<const char*>(data), size));
    // Only an accepted reply yields an account; its check and description are then run over fields
    // taken from arbitrary bytes.
    if (account)
        (void)account->validateCheck(), (void)account->description();
    return 0;
}
