// Bodies decoded and encoded: gzip, the reply's character set, base64.
#include "http/ASIHTTPRequest.h"

#include "http/HeaderText.h"
#include "platform/SystemLog.h"

#include <array>
#include <limits>
#include <openssl/evp.h>
#include <zlib.h>

namespace tarnwick {
namespace {

// Each byte of 0x80 or above becomes two bytes, the lead carrying the top two bits and the second
// the low six: 0xE9 gives 0xC3 0xA9. Bytes below 0x80 are copied as they are.
std::string latin1ToUTF8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool isValidUTF8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the number of continuation bytes: 110xxxxx one, 1110xxxx
        // two, 11110xxx three; a stray continuation byte or any other lead is marked 4 and
        // rejected.
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        // For a multi-byte sequence, i + extra must still lie inside the string; for a single byte
        // the added 1 keeps this test from ever failing.
        if (extra == 4 || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        // Every continuation byte must have the form 10xxxxxx.
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string ASIHTTPRequest::base64forData(std::string_view data)
{
    // The output is sized at 4 characters per started group of 3 bytes, so 5 bytes give 8
    // characters; resize then keeps the count EVP_EncodeBlock reports, or nothing if that count is
    // negative.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(data.data()),
                                        static_cast<int>(data.size()));
    out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> ASIHTTPRequest::uncompressZippedData(std::string_view gz)
{
    // With no limit, the whole stream may be inflated.
    return uncompressZippedData(gz, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> ASIHTTPRequest::uncompressZippedData(std::string_view gz, std::uint64_t limit)
{
    // Empty input decodes to an empty string, not to a failure.
    if (gz.empty())
        return std::string();
    z_stream stream{};
    // 15 + 32: a gzip or zlib header, whichever the data has.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::nullopt;
    std::string out;
    std::array<char, 64 * 1024> chunk;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    stream.avail_in = static_cast<uInt>(gz.size());
    int status = Z_OK;
    // Output is taken in 64 KiB slices until inflate reports the end of the stream or an error;
    // bytes after the end of the first stream are not read.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - stream.avail_out;
        // out.size() never exceeds limit, so the subtraction cannot wrap; decoding stops with no
        // result as soon as the next slice would pass the limit.
        if (produced > limit - out.size()) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(chunk.data(), produced);
        // Z_BUF_ERROR with no input left means the data ended before the stream did; the loop
        // stops, and the check below then returns no result.
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

std::optional<std::string> ASIHTTPRequest::compressData(std::string_view data)
{
    z_stream stream{};
    // 15 + 16 asks zlib for a gzip wrapper rather than a zlib one.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateBound plus a margin leaves room for the whole output, so a single deflate call with
    // Z_FINISH can end the stream; anything short of Z_STREAM_END returns no result.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const auto produced = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.resize(produced);
    return out;
}

std::string ASIHTTPRequest::responseData() const
{
    const auto encoding = responseHeader("Content-Encoding");
    // Only a gzip Content-Encoding is decoded; any other encoding, or none, returns the bytes as
    // received.
    if (!encoding || !HeaderText::equalsIgnoringCase(HeaderText::trim(*encoding), "gzip"))
        return rawResponseData_;
    // Decoding is bound by maximumResponseSize_, so a small reply cannot expand past the request's
    // limit; on failure the body is reported as empty.
    auto plain = uncompressZippedData(rawResponseData_, maximumResponseSize_);
    if (!plain) {
        SystemLog::error("Decompression of the reply from %s failed", url_.c_str());
        return {};
    }
    return std::move(*plain);
}

std::string ASIHTTPRequest::takeResponseData()
{
    const auto encoding = responseHeader("Content-Encoding");
    // A gzip body is decoded into a new string and the raw bytes stay; otherwise the raw bytes are
    // moved out and the request holds none afterwards.
    if (encoding && HeaderText::equalsIgnoringCase(HeaderText::trim(*encoding), "gzip"))
        return responseData();
    return std::exchange(rawResponseData_, std::string());
}

std::optional<std::string> ASIHTTPRequest::responseString() const
{
    std::string data = responseData();
    // An empty body, including one whose decoding failed, gives no string at all.
    if (data.empty())
        return std::nullopt;
    if (responseEncoding_ == Encoding::Latin1)
        return latin1ToUTF8(data);
    // A body in any other encoding is passed through unchanged only when it is valid UTF-8.
    if (!isValidUTF8(data))
        return std::nullopt;
    return data;
}

}  // namespace tarnwick
