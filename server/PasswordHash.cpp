/*
 * Stores passwords as four '$'-joined fields: scheme, iteration count, salt and hash. make derives
 * with a new salt at kIterations; matches takes the count and salt from the stored row, derives
 * again and compares the hex results in constant time, so rows made at another cost still check.
 */
#include "server/PasswordHash.h"

#include "server/ServerText.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <vector>

namespace tarnwick {

namespace {

const char* kScheme = "pbkdf2-sha256";
// Every sign-in pays for one derivation: about 20 ms on a small machine.
const int kIterations = 100000;
// A stored row is not trusted to set an absurd cost for every sign-in.
const int64_t kMaxIterations = 10000000;
const size_t kSaltBytes = 16;
const size_t kHashBytes = 32;

std::string derive(const std::string& password, const std::string& salt, int iterations)
{
    // When the derivation fails the result is empty, which matches then refuses by its length
    // check.
    unsigned char out[kHashBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out, out) != 1)
        return "";
    return ServerText::hex(out, sizeof out);
}

}  // namespace

std::string PasswordHash::make(const std::string& password)
{
    // The salt goes into the derivation as its hexadecimal text, here and in matches alike, so
    // both sides derive from the same bytes.
    std::string salt = ServerText::randomHex(kSaltBytes);
    return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + salt + "$" + derive(password, salt, kIterations);
}

bool PasswordHash::matches(const std::string& stored, const std::string& password)
{
    std::vector<std::string> parts = ServerText::split(stored, '$');
    if (parts.size() != 4 || parts[0] != kScheme || parts[2].empty() || parts[3].size() != kHashBytes * 2)
        return false;
    // Text that does not parse gives 0 and is refused; the upper bound also keeps the later cast
    // to int in range.
    int64_t iterations = ServerText::toInt(parts[1], 0);
    if (iterations <= 0 || iterations > kMaxIterations)
        return false;
    std::string computed = derive(password, parts[2], static_cast<int>(iterations));
    return computed.size() == parts[3].size() && CRYPTO_memcmp(computed.data(), parts[3].data(), computed.size()) == 0;
}

bool PasswordHash::isHash(const std::string& stored)
{
    return ServerText::startsWith(stored, std::string(kScheme) + "$");
}

}  // namespace tarnwick
