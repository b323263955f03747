/*
 * Runs one AES-128-CBC pass through OpenSSL's EVP interface per call. The object holds the
 * direction, key and IV. CCCrypto sets up a fresh context, feeds the whole input, finishes the
 * padding and records the output length. warmUp runs one throwaway encryption.
 */
#include "local/cc_crypto.h"

#include "platform/SystemLog.h"

#include <climits>
#include <memory>
#include <openssl/evp.h>

namespace tarnwick {

namespace {

constexpr size_t kBlock = 16;

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

cc_crypto::cc_crypto(std::uint32_t op, std::string_view key, std::string_view iv) : op_(op), crypto_key_(key), crypto_iv_(iv) {}

std::optional<std::string> cc_crypto::CCCrypto(std::string_view bytes)
{
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    // Lengths are checked before OpenSSL sees them; the input bound keeps bytes.size() + kBlock
    // within the int that the update call takes.
    bool shapeOk = crypto_key_.size() == kBlock && crypto_iv_.size() == kBlock && bytes.size() <= INT_MAX - kBlock && op_ <= kDecrypt;
    int created = context && shapeOk &&
                  EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(crypto_key_.data()),
                                    reinterpret_cast<const unsigned char*>(crypto_iv_.data()), op_ == kEncrypt ? 1 : 0) == 1;
    SystemLog::info("CCCryptorCreate = %d", created ? 0 : -1);
    if (!created)
        return std::nullopt;

    // Room for one extra block: encrypting 20 bytes pads to 32, and decrypting never yields more
    // than its input.
    std::string out(bytes.size() + kBlock, '\0');
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());
    int updateLength = 0;
    int updated =
        EVP_CipherUpdate(context.get(), buffer, &updateLength, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    SystemLog::info("CCCryptorUpdate = %d, resultLength = %zu", updated == 1 ? 0 : -1, static_cast<size_t>(updateLength));
    if (updated != 1)
        return std::nullopt;

    int finalLength = 0;
    int finished = EVP_CipherFinal_ex(context.get(), buffer + updateLength, &finalLength);
    SystemLog::info("CCCryptorFinal = %d, resultLength = %zu", finished == 1 ? 0 : -1, static_cast<size_t>(finalLength));
    if (finished != 1)
        return std::nullopt;

    out.resize(static_cast<size_t>(updateLength + finalLength));  // NOLINT(bugprone-misplaced-widening-cast): both lie within the buffer
    // Set only on success; a failed call leaves the previous length in place.
    CLen_ = out.size();
    return out;
}

void cc_crypto::warmUp()
{
    const std::string zeros(kBlock, '\0');
    // The output is discarded; an empty input still runs through setup, update and final.
    cc_crypto(kEncrypt, zeros, zeros).CCCrypto({});
}

}  // namespace tarnwick
