// Replies the storage operations read themselves: a refused lock, a
// publish result and the print registration list.
#include "storage/FileLockError.h"
#include "storage/StorageServiceLogic.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    (void)tarnwick::FileLockError::fromReply(reply);
    (void)tarnwick::StorageServiceLogic::parsePublishXMLData(reply);
    return 0;
}
