// The service's request path handling: the HTTP layer's one decoding (an
// address) or a header value as it stands, then every reading the service
// would try, the choice among them and the share that access is checked
// on. The first byte picks address or header.
#include "server/RequestPath.h"
#include "server/ServerText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using tarnwick::PathTarget;
using tarnwick::RequestPath;
using tarnwick::ServerText;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

size_t segments(const PathTarget& t)
{
    return t.path.empty() ? 0 : ServerText::split(t.path.substr(1), '/').size();
}

void checkNormal(const PathTarget& t)
{
    require(t.path.empty() || t.path[0] == '/');
    if (t.path.empty())
        return;
    for (const std::string& part : ServerText::split(t.path.substr(1), '/')) {
        require(!part.empty() && part != "." && part != "..");
        for (unsigned char c : part)
            require(c >= 0x20 && c != 0x7f);
    }
}

// A later reading may differ from the first only inside its segments.
void checkSameShape(const PathTarget& first, const PathTarget& later)
{
    require(first.shared == later.shared && first.lock == later.lock);
    require(segments(first) == segments(later));
    std::string share = RequestPath::shareOf(first);
    std::string laterShare = RequestPath::shareOf(later);
    require(laterShare == share || laterShare == ServerText::percentDecode(share));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    bool header = data[0] & 1;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string structured = ServerText::percentDecode(text);
    std::vector<PathTarget> readings = header ? RequestPath::headerReadings(text) : RequestPath::addressReadings(structured);
    for (const PathTarget& r : readings)
        checkNormal(r);
    if (!header)
        for (const PathTarget& r : readings)
            checkSameShape(readings.front(), r);
    if (auto again = RequestPath::decodeSegments(structured)) {
        auto first = RequestPath::resolve(structured);
        auto second = RequestPath::resolve(*again);
        if (first && second)
            checkSameShape(*first, *second);
    }
    // The service checks access on the reading it serves. A request whose
    // first reading lies in a share is served from that share, so a user
    // let into it never gets another one's entries.
    auto served = RequestPath::choose(readings, [](const PathTarget& t) { return t.path.size() % 3 == 0; });
    if (!served || header)
        return 0;
    std::string asked = RequestPath::shareOf(readings.front());
    std::string share = RequestPath::shareOf(*served);
    if (!asked.empty())
        require(share == asked || share == ServerText::percentDecode(asked));
    return 0;
}
