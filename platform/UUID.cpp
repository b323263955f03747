#include "platform/UUID.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace tarnwick {
namespace {

// getrandom(2) draws from the same pool as /dev/urandom without needing a
// file descriptor; it only blocks before the pool is first seeded at boot.
void fillRandom(std::uint8_t* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // An installation identifier that is not random would collide with
            // other machines; there is no sound way to go on.
            std::perror("tarnwick: getrandom");
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::string createUUID()
{
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes.data(), bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);

    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace tarnwick
