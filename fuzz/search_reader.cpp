// Search replies: the comma-separated dialect and the entries made of it.
#include "model/fileInformation.h"
#include "protocol/CommaSeparatedReader.h"
#include "protocol/ListingReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    const auto lines = tarnwick::CommaSeparatedReader::read(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!lines) {
        // A refusal must come with a reason: an empty error message stops the run as a fault.
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    for (const auto& line : *lines) {
        // Only lines of size 15 or more become entries, whose display name is then read; shorter
        // lines are skipped.
        if (line.size() >= 15)
            (void)tarnwick::ListingReader::entryFromSearchLine(line)->displayName();
    }
    return 0;
}
