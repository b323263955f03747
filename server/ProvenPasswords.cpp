/*
 * Keeps, per stored hash, an HMAC-SHA256 of that hash and the password under a random 32-byte key
 * made once per process, with a ten-minute expiry. remember writes or replaces the entry; contains
 * recomputes the digest, drops an expired entry it finds and compares in constant time. A digest
 * that cannot be made is never stored and never matches.
 */
#include "server/ProvenPasswords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace tarnwick {

ProvenPasswords& ProvenPasswords::shared()
{
    // Built once on the first call, even when several threads make it together; a failure to get
    // random bytes throws out of that first call.
    static ProvenPasswords proven;
    return proven;
}

ProvenPasswords::ProvenPasswords() : secret_(32, '\0')
{
    if (RAND_bytes(reinterpret_cast<unsigned char*>(secret_.data()), static_cast<int>(secret_.size())) != 1)
        throw std::runtime_error("no random bytes for the sign-in memory");
}

std::string ProvenPasswords::digest(const std::string& stored, const std::string& password) const
{
    // A separator, so that no other split of the same bytes into a stored
    // hash and a password gives the same message.
    std::string message = stored;
    message.push_back('\0');
    message += password;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
              out, &size))
        return {};
    // The message holds the password in the clear, so it is wiped before the digest is returned.
    OPENSSL_cleanse(message.data(), message.size());
    return std::string(reinterpret_cast<const char*>(out), size);
}

bool ProvenPasswords::contains(const std::string& stored, const std::string& password)
{
    // Computed before taking the lock, so the HMAC does not hold up other threads.
    const std::string asked = digest(stored, password);
    if (asked.empty())
        return false;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    auto it = proofs_.find(stored);
    if (it == proofs_.end())
        return false;
    if (it->second.until <= now) {
        proofs_.erase(it);
        return false;
    }
    const std::string& known = it->second.digest;
    return known.size() == asked.size() && CRYPTO_memcmp(known.data(), asked.data(), known.size()) == 0;
}

void ProvenPasswords::remember(const std::string& stored, const std::string& password)
{
    std::string proof = digest(stored, password);
    if (proof.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (proofs_.size() >= capacity)
        dropExpired(now);
    // Many accounts at once: forgetting them all costs each only one more
    // full derivation.
    if (proofs_.size() >= capacity)
        proofs_.clear();
    // Replacing an earlier proof for the same stored hash restarts its ten minutes.
    proofs_[stored] = Proof{std::move(proof), now + kept};
}

void ProvenPasswords::dropExpired(std::chrono::steady_clock::time_point now)
{
    std::erase_if(proofs_, [now](const auto& entry) { return entry.second.until <= now; });
}

}  // namespace tarnwick
