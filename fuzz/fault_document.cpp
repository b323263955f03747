// Fault documents, read both ways: as text markers and as XML.
#include "protocol/FaultDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto code = tarnwick::FaultDocument::codeFromText(body);
    if (code && code->size() > size)
        __builtin_trap();
    (void)tarnwick::FaultDocument::fromXML(body);
    (void)tarnwick::FaultDocument::messageFromXML(body);
    return 0;
}
