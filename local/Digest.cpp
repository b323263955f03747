/*
 * Computes MD5 through OpenSSL's EVP interface and writes it as lower-case hexadecimal. It works
 * either over a byte range in one call or over a file read block by block into a digest context.
 * Failures give an empty string or no value, never an exception.
 */
#include "local/Digest.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

namespace tarnwick {
namespace {

// Large enough that a read(2) per block costs nothing beside the hashing, and
// small enough to stay in the second-level cache.
constexpr size_t fileBlockSize = 1 << 20;

const EVP_MD* md5()
{
    // Fetched once: the implicit fetch behind EVP_md5() costs a lookup per use.
    static EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    // When the explicit fetch fails, the implicitly fetched EVP_md5() is used instead.
    return fetched ? fetched : EVP_md5();
}

std::string hex(const unsigned char* digest, unsigned length)
{
    static const char digits[] = "0123456789abcdef";
    // Two digits per byte, high nibble first: a 16-byte MD5 gives 32 characters, and a first byte
    // of 0xA3 gives "a3".
    std::string out(size_t{length} * 2, '0');
    for (unsigned i = 0; i < length; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    return out;
}

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

struct FileClose {
    void operator()(const int* fd) const { ::close(*fd); }
};

}  // namespace

std::string Digest::MD5DigestString(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, md5(), nullptr) != 1)
        return {};
    return hex(digest, length);
}

std::optional<std::string> Digest::MD5DigestStringForText(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F)
            return std::nullopt;
    }
    return MD5DigestString(text);
}

std::optional<std::string> Digest::fileMD5(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // The deleter closes the descriptor on every return from here on; it points at the local fd
    // and never frees memory.
    std::unique_ptr<const int, FileClose> closer(&fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md5(), nullptr) != 1)
        return std::nullopt;
    std::unique_ptr<char[]> block(new char[fileBlockSize]);
    for (;;) {
        const ssize_t n = ::read(fd, block.get(), fileBlockSize);
        // A zero-byte read marks the end of the file, so an empty file gives the digest of no
        // bytes.
        if (n == 0)
            break;
        if (n < 0) {
            // An interrupted read is retried; any other error gives no digest.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (EVP_DigestUpdate(context.get(), block.get(), static_cast<size_t>(n)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return hex(digest, length);
}

}  // namespace tarnwick
