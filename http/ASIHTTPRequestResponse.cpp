// Receiving: the reply's headers and body as libcurl hands them over.
#include "http/ASIHTTPRequest.h"

#include "http/GzipSizeCounter.h"
#include "http/HeaderText.h"
#include "http/SessionCookieStore.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tarnwick {
namespace {

// An announced length is only a hint for reserving memory; a hostile
// server must not make us allocate gigabytes up front.
constexpr std::uint64_t largestReservation = 64ull * 1024 * 1024;

// Below this a kept body grows as strings do.
constexpr std::size_t largeBody = 64 * 1024;

// Seconds a kept connection may stay idle when Keep-Alive gives no timeout.
constexpr double defaultCloseDelay = 2.0;

// Renders the headers as {Name = "value"; Other = "value"} for the log; the separator is added
// once anything follows the opening brace.
std::string describeHeaders(const ASIHTTPRequest::Headers& headers)
{
    std::string text = "{";
    for (const auto& [name, value] : headers) {
        text += text.size() > 1 ? "; " : "";
        text += name + " = \"" + value + "\"";
    }
    return text + "}";
}

}  // namespace

void ASIHTTPRequest::resetResponse()
{
    // Runs before each attempt, so nothing from a previous attempt or redirect hop carries over.
    responseHeaders_.clear();
    responseStatusCode_ = 0;
    responseStatusMessage_.clear();
    headersComplete_ = false;
    callbackFailure_.clear();
    // Assigning a new string also gives up the old capacity, which clear would keep.
    rawResponseData_ = std::string();
    totalBytesRead_ = 0;
    totalBytesSent_ = 0;
    uploadBufferSize_ = 0;
    contentLength_ = 0;
    showAccurateProgress_ = true;
    responseTooLarge_ = false;
    sunkBytes_ = 0;
    inflater_.reset();
    needsRedirect_ = false;
    canUsePersistentConnection_ = false;
    closeDelay_ = defaultCloseDelay;
    // -1 is never a real fraction, so the first fraction computed in an attempt is delivered.
    lastDownloadFraction_ = lastUploadFraction_ = -1;
}

std::size_t ASIHTTPRequest::headerCallback(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* request = static_cast<ASIHTTPRequest*>(self);
    // The cancel lock is held while the line is handled, so a cancel cannot interleave with it;
    // returning 0, fewer bytes than were given, makes libcurl abort the transfer.
    std::lock_guard lock(request->cancelledLock_);
    if (request->cancelled_)
        return 0;
    // Nothing may unwind through libcurl's C frames.
    try {
        request->headerLine(std::string_view(data, size * count));
    } catch (const std::exception& e) {
        // The message is kept so that failWithCurlResult reports it instead of libcurl's write
        // error.
        request->callbackFailure_ = e.what();
        return 0;
    }
    return size * count;
}

void ASIHTTPRequest::headerLine(std::string_view raw)
{
    // Header bytes count toward the activity threshold too.
    noteBytesReceived(raw.size());
    const std::string_view line = HeaderText::trim(raw);
    // The status line is recognised on the raw line, before trimming.
    if (raw.rfind("HTTP/", 0) == 0) {
        // A new block of headers (after "100 Continue" or a proxy's
        // authentication round) replaces what came before.
        responseHeaders_.clear();
        rawResponseData_.clear();
        totalBytesRead_ = 0;
        inflater_.reset();
        headersComplete_ = false;
        needsRedirect_ = false;
        canUsePersistentConnection_ = false;
        responseStatusMessage_ = std::string(line);
        const auto space = line.find(' ');
        // The three characters after the first space are the code, so "HTTP/1.1 204 No Content"
        // gives 204; a line without a space gives 0.
        responseStatusCode_ = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return;
    }
    if (line.empty()) {
        // The blank line ending an interim 1xx block is ignored, since the next status line starts
        // a fresh block.
        if (responseStatusCode_ >= 100 && responseStatusCode_ < 200)
            return;
        // A whole block of headers is progress, however short it is.
        markActivity();
        headersComplete_ = true;
        readResponseHeaders();
        return;
    }
    // A line starting with a space or tab continues the previous header and is joined to its value
    // with one space; when there is no previous header, it is parsed as a header of its own.
    if ((raw.front() == ' ' || raw.front() == '\t') && !responseHeaders_.empty()) {
        responseHeaders_.back().second += " " + std::string(line);
        return;
    }
    const auto colon = line.find(':');
    // Lines with no colon are dropped.
    if (colon == std::string_view::npos)
        return;
    // Names and values are trimmed, and repeated names are kept as separate entries.
    responseHeaders_.emplace_back(std::string(HeaderText::trim(line.substr(0, colon))), std::string(HeaderText::trim(line.substr(colon + 1))));
}

void ASIHTTPRequest::readResponseHeaders()
{
    if (SystemLog::enabled())
        SystemLog::info("dump header %s", describeHeaders(responseHeaders_).c_str());
    // Runs once per final block of headers; readRedirect relies on the status code of that block.
    readContentLength();
    const auto encoding = responseHeader("Content-Encoding");
    if (encoding && HeaderText::equalsIgnoringCase(HeaderText::trim(*encoding), "gzip"))
        inflater_ = std::make_unique<GzipSizeCounter>();
    readEncoding();
    readCookies();
    readRedirect();
    readKeepAlive();
}

void ASIHTTPRequest::readContentLength()
{
    auto length = responseHeader("Content-Length");
    // X-Zks-Thumbnail-Length is used when Content-Length is absent.
    if (!length)
        length = responseHeader("X-Zks-Thumbnail-Length");
    char* end = nullptr;
    const unsigned long long value = length ? std::strtoull(length->c_str(), &end, 10) : 0;
    // A value must start with digits to count, and a length of exactly 20 is also not taken as
    // announced while compressed replies are allowed. Without an announced length, the download
    // shows no accurate progress.
    const bool announced = length && end != length->c_str() && (value != 20 || !allowCompressedResponse_);
    if (!announced) {
        showAccurateProgress_ = false;
        return;
    }
    contentLength_ = value;
    // A body handed to a sink is never held here.
    if (bodyGoesToSink())
        return;
    // The reserved room is the smallest of the announced length, 64 MiB and the reply limit, so a
    // reply announced at 200 MB starts with 64 MiB reserved.
    rawResponseData_.reserve(static_cast<std::size_t>(std::min({static_cast<std::uint64_t>(value), largestReservation, maximumResponseSize_})));
}

void ASIHTTPRequest::readEncoding()
{
    // Each final block starts from the default, so a reply without a charset uses it.
    responseEncoding_ = defaultResponseEncoding_;
    const auto type = responseHeader("Content-Type");
    if (!type)
        return;
    const std::string text = HeaderText::lower(*type);
    const auto at = text.find("charset=");
    if (at == std::string::npos)
        return;
    // The charset runs from after "charset=" to the next ';' or to the end: text/html;
    // charset="UTF-8"; x gives "utf-8" once the text is lower-cased and the quotes are removed. An
    // unknown charset keeps the default.
    std::string charset(HeaderText::trim(std::string_view(text).substr(at + 8, text.find(';', at) - at - 8)));
    std::erase(charset, '"');
    if (charset == "utf-8" || charset == "utf8")
        responseEncoding_ = Encoding::UTF8;
    else if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso_8859-1" || charset == "us-ascii")
        responseEncoding_ = Encoding::Latin1;
}

void ASIHTTPRequest::readCookies()
{
    if (!useCookiePersistance_)
        return;
    // Each Set-Cookie header goes to the shared store with the host and path of this request's
    // address.
    for (const auto& [name, value] : responseHeaders_)
        if (HeaderText::equalsIgnoringCase(name, "Set-Cookie"))
            SessionCookieStore::shared().setCookieFromHeader(value, address_.host, address_.path);
}

void ASIHTTPRequest::readKeepAlive()
{
    if (!shouldAttemptPersistentConnection_)
        return;
    const auto connection = responseHeader("Connection");
    const auto keepAlive = responseHeader("Keep-Alive");
    // The connection is kept only when there is both a Connection: keep-alive header and a
    // Keep-Alive header.
    if (!connection || !keepAlive || !HeaderText::equalsIgnoringCase(HeaderText::trim(*connection), "keep-alive"))
        return;
    const long max = HeaderText::parameterNumber(*keepAlive, "max=").value_or(0);
    // A max below 6 leaves the connection unkept.
    if (max < 6)
        return;
    canUsePersistentConnection_ = true;
    // For "timeout=5, max=100" the connection may be kept, and its close delay is 5 seconds.
    closeDelay_ = static_cast<double>(HeaderText::parameterNumber(*keepAlive, "timeout=").value_or(static_cast<long>(defaultCloseDelay)));
}

std::size_t ASIHTTPRequest::writeCallback(char* data, std::size_t size, std::size_t count, void* self)
{
    return static_cast<ASIHTTPRequest*>(self)->bodyBytes(data, size * count);
}

std::size_t ASIHTTPRequest::bodyBytes(const char* data, std::size_t size)
{
    std::lock_guard lock(cancelledLock_);
    if (cancelled_)
        return 0;
    // The bytes are counted before any check, so even refused bytes show that the peer is active.
    noteBytesReceived(size);
    if (bodyGoesToSink())
        return sinkBodyBytes(data, size);
    if (!acceptBodyBytes(data, size)) {
        // Returning 0 ends the transfer with a write error, and the flag lets failWithCurlResult
        // report it as a reply that is too large.
        responseTooLarge_ = true;
        return 0;
    }
    try {
        // keepRoomFor or append can throw when memory runs out; the failure is kept and the
        // transfer ended.
        keepRoomFor(size);
        rawResponseData_.append(data, size);
        // The watcher sees only undecoded 2xx bodies, together with the offset where this slice
        // starts in the body.
        if (bodyWatcher_ && !inflater_ && responseStatusCode_ >= 200 && responseStatusCode_ < 300)
            bodyWatcher_(rawResponseData_.size() - size, std::string_view(data, size));
    } catch (const std::exception& e) {
        callbackFailure_ = e.what();
        return 0;
    }
    totalBytesRead_ += size;
    return size;
}

void ASIHTTPRequest::keepRoomFor(std::size_t size)
{
    const std::size_t needed = rawResponseData_.size() + size;
    const std::size_t room = rawResponseData_.capacity();
    // Room that already fits, or a body still under 64 KiB, is left to the string's own growth.
    if (needed <= room || room < largeBody)
        return;
    // A large body of no announced length (a chunked listing) grows in
    // large steps: doubling copies and faults in megabytes a dozen times
    // over while the reply is read, and room reserved but not yet written
    // takes no memory.
    const auto bound = static_cast<std::size_t>(std::min<std::uint64_t>(maximumResponseSize_, std::numeric_limits<std::size_t>::max()));
    // For example, a full 1 MiB buffer receiving 16 KiB more is reserved up to 8 MiB, or to the
    // reply limit if that is smaller, and never to less than is needed.
    rawResponseData_.reserve(std::max(needed, std::min(room * 8, bound)));
}

std::size_t ASIHTTPRequest::sinkBodyBytes(const char* data, std::size_t size)
{
    // The room left is the limit minus what has already gone to the sink, and the min keeps the
    // subtraction from wrapping.
    if (size > maximumResponseSize_ - std::min(maximumResponseSize_, sunkBytes_)) {
        responseTooLarge_ = true;
        return 0;
    }
    // The receiver stores bytes as they are; encoded ones would be stored undecoded.
    if (inflater_ || !bodySink_(sunkBytes_, data, size)) {
        callbackFailure_ = "The receiver of the reply refused it";
        return 0;
    }
    // Offsets passed to the sink run on from the bytes already stored.
    sunkBytes_ += size;
    totalBytesRead_ += size;
    return size;
}

// Whether the body stays within its bound, as received and as it decodes.
bool ASIHTTPRequest::acceptBodyBytes(const char* data, std::size_t size)
{
    // The raw body may grow only up to the limit, and the same min keeps this subtraction from
    // wrapping.
    if (size > maximumResponseSize_ - std::min(maximumResponseSize_, static_cast<std::uint64_t>(rawResponseData_.size())))
        return false;
    // For a gzip body, the figure that feed returns must also stay within the limit.
    return !inflater_ || inflater_->feed(data, size, maximumResponseSize_) <= maximumResponseSize_;
}

std::optional<std::string> ASIHTTPRequest::responseHeader(std::string_view name) const
{
    // The first entry with the name, matched regardless of case, wins.
    for (const auto& [key, value] : responseHeaders_)
        if (HeaderText::equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

}  // namespace tarnwick
