#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// AES-128 in CBC mode with PKCS#7 padding, one whole buffer per call. Each
// use makes its own object; nothing is shared between threads.
class cc_crypto {
public:
    enum : std::uint32_t { kEncrypt = 0, kDecrypt = 1 };

    // key and iv are 16 bytes each; any other length makes every call fail.
    cc_crypto(std::uint32_t op, std::string_view key, std::string_view iv);

    // The transformed bytes, or nothing when the cipher refuses the input
    // (a wrong key length, or cipher text that is not whole padded blocks).
    std::optional<std::string> CCCrypto(std::string_view bytes);
    // Length of the output of the last successful call.
    std::uint64_t CLen() const { return CLen_; }

    std::uint32_t op() const { return op_; }

    // The cipher's first use in a process loads OpenSSL's providers, some
    // milliseconds; run on a worker ahead of a use someone waits for.
    static void warmUp();

private:
    std::uint32_t op_;
    std::string crypto_key_;
    std::string crypto_iv_;
    std::uint64_t CLen_ = 0;
};

}  // namespace tarnwick
