#include "cli/RemoteWildcard.h"

#include "platform/ComposedName.h"

#include <vector>

namespace tarnwick {

namespace {

// The characters of `text`: "?" takes one whole UTF-8 sequence, and a byte
// that starts none stands for itself.
std::vector<std::string> characters(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        for (size_t i = 1; i < length; ++i) {
            if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        out.push_back(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace

bool RemoteWildcard::isPattern(const std::string& name)
{
    return name.find_first_of("*?") != std::string::npos;
}

bool RemoteWildcard::matches(const std::string& pattern, const std::string& name)
{
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.'))
        return false;
    const auto want = characters(ComposedName::of(pattern));
    const auto have = characters(ComposedName::of(name));
    // The classic walk that returns to the last "*" on a mismatch; linear in
    // practice, never exponential.
    size_t p = 0, n = 0;
    size_t star = std::string::npos, resume = 0;
    while (n < have.size()) {
        if (p < want.size() && want[p] == "*") {
            star = p++;
            resume = n;
        } else if (p < want.size() && (want[p] == "?" || want[p] == have[n])) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < want.size() && want[p] == "*")
        ++p;
    return p == want.size();
}

}  // namespace tarnwick
