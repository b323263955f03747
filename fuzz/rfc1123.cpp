// Feeds arbitrary text to the HTTP date parser. Any date it accepts, written
// again, must be read back as the very same time; and any time point written
// out must be read back as that time to the second.
#include "local/NSDateRFC1123.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using tarnwick::NSDateRFC1123;
using namespace std::chrono;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = NSDateRFC1123::dateFromRFC1123(text)) {
        const std::string written = NSDateRFC1123::rfc1123String(*parsed);
        check(written.size() == 29);
        check(NSDateRFC1123::dateFromRFC1123(written) == parsed);
    }

    if (size >= sizeof(std::int64_t)) {
        std::int64_t ticks = 0;
        std::memcpy(&ticks, data, sizeof ticks);
        const system_clock::time_point time{system_clock::duration{ticks}};
        const std::string written = NSDateRFC1123::rfc1123String(time);
        const auto back = NSDateRFC1123::dateFromRFC1123(written);
        // Times within a second of the clock's limits cannot be held once rounded down.
        if (back)
            check(*back == floor<seconds>(time));
        else
            check(floor<seconds>(time).time_since_epoch() < seconds(-9223372035) || floor<seconds>(time).time_since_epoch() > seconds(9223372035));
    }
    return 0;
}
