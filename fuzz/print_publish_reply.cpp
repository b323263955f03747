// The print service's "ResultInfo" reply and a refused publish's message.
#include "protocol/FaultDocument.h"
#include "protocol/RestStorageServiceAdaptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    std::string detail, faultDetail;
    tarnwick::RestStorageServiceAdaptor::readNetPrintReply(reply, detail, faultDetail);
    (void)tarnwick::FaultDocument::messageFromXML(reply);
    return 0;
}
