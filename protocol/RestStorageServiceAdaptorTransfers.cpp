// Downloads, uploads, listings and searches of the storage adaptor.
#include "protocol/RestStorageServiceAdaptor.h"

#include "http/ASIHTTPRequest.h"
#include "local/NSDateRFC1123.h"
#include "model/fileInformation.h"
#include "platform/MainQueue.h"
#include "protocol/CommaSeparatedReader.h"
#include "protocol/FaultDocument.h"
#include "protocol/ListingReader.h"
#include "protocol/StreamingListing.h"
#include "protocol/TransferStopFlag.h"
#include "protocol/UrlEscaping.h"

#include <charconv>
#include <thread>

namespace tarnwick {
namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}
bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// This matches a single-page PDF request: the path starts with /PDF/ or /SHAREPDF/ and contains
// "?pageno=". Such requests get no Range header and no size ceiling.
bool isPdfPageRequest(std::string_view path)
{
    return (startsWith(path, "/PDF/") || startsWith(path, "/SHAREPDF/")) && contains(path, "?pageno=");
}

std::string replacedAll(std::string text, std::string_view what, std::string_view with)
{
    // The next search starts after the inserted text, so a replacement cannot be matched again.
    // For example, "/FILE/SHAREFOLDER/x" becomes "/SHAREFILE/x".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Skips leading spaces and tabs, then reads digits until the first non-digit. For example, "
// 42abc" gives 42. Text with no leading number, or a value out of range, leaves 0, because
// from_chars does not write the value on failure.
long long leadingInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Error parseError(const std::string& text)
{
    return Error{"NSXMLParserErrorDomain", 1, text, {}, nullptr};
}

// "bytes FIRST-LAST/..." of a Content-Range header.
std::optional<std::pair<std::int64_t, std::int64_t>> contentRange(std::string_view text)
{
    // For "bytes 100-199/1000" this gives (100, 199). Text after the second number is not checked.
    // A missing '-', a negative first value or a last value below the first gives nullopt.
    if (!startsWith(text, "bytes "))
        return std::nullopt;
    text.remove_prefix(6);
    std::int64_t first = -1;
    std::int64_t last = -1;
    auto at = std::from_chars(text.data(), text.data() + text.size(), first);
    if (at.ec != std::errc() || at.ptr == text.data() + text.size() || *at.ptr != '-')
        return std::nullopt;
    const char* lastStart = at.ptr + 1;
    at = std::from_chars(lastStart, text.data() + text.size(), last);
    if (at.ec != std::errc() || at.ptr == lastStart || first < 0 || last < first)
        return std::nullopt;
    return std::make_pair(first, last);
}

// Per thread, as each upload runs on its worker from first piece to last.
thread_local std::optional<std::string> storedTimestamp;

}  // namespace

std::optional<std::string> RestStorageServiceAdaptor::lastStoredTimestamp() const
{
    // This is the x-zks-timestamp of the last successful put on the calling thread, or empty if
    // that put failed or the reply had none.
    return storedTimestamp;
}

// The upload retry delay starts at 3 units, and each unit is 1.0 second until setRetryDelayUnit
// changes it.
std::atomic<int> RestStorageServiceAdaptor::retryDelay_{3};
std::atomic<double> RestStorageServiceAdaptor::retryDelayUnit_{1.0};

int RestStorageServiceAdaptor::uploadRetryDelay()
{
    return retryDelay_.load();
}
void RestStorageServiceAdaptor::resetUploadRetryDelay()
{
    retryDelay_.store(3);
}
void RestStorageServiceAdaptor::setRetryDelayUnit(double seconds)
{
    retryDelayUnit_.store(seconds);
}

bool RestStorageServiceAdaptor::sleepForRetry(int seconds)
{
    // The pause can reach half an hour; the stop button ends it.
    using Clock = std::chrono::steady_clock;
    // Seconds are scaled by the unit, so a unit of 0.01 turns 1920 into about 19 real seconds.
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * retryDelayUnit_.load()));
    while (Clock::now() < until) {
        // take() is polled every 50 ms. When it reports a stop, the wait ends early with false.
        if (TransferStopFlag::take())
            return false;
        const Clock::duration left = until - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), left));
    }
    return true;
}

// ---- download ---------------------------------------------------------------

std::shared_ptr<ASIHTTPRequest> RestStorageServiceAdaptor::downloadRequest(const std::string& path, const std::string& applicationType,
                                                                           std::int64_t startPosition, std::int64_t dataLength,
                                                                           const Dictionary* option, std::optional<TimePoint> lastGetDate) const
{
    // A path containing "FILE/SHAREFOLDER" is rewritten to "SHAREFILE" before the request is
    // built.
    auto request = ASIHTTPRequest::requestWithURL(config_->connectUrl + replacedAll(path, "FILE/SHAREFOLDER", "SHAREFILE"));
    if (option) {
        if (auto timestamp = option->string("timestamp"))
            request->addRequestHeader("x-zks-timestamp", *timestamp);
        if (auto type = option->string("x-zks-request-type"))
            request->addRequestHeader("x-zks-request-type", *type);
    }
    makeHeader(*request, applicationType);
    if (!isPdfPageRequest(path))
        request->addRequestHeader("range", "bytes=" + std::to_string(startPosition) + "-" + std::to_string(startPosition + dataLength - 1));
    if (lastGetDate) {
        // The first PDF page is a PDF path ending in "pageno=1". Its If-Modified-Since is left out
        // only when the option isNotUseCacheForPDFFirst is "1".
        const bool firstPdfPage =
            (startsWith(path, "/PDF/") || startsWith(path, "/SHAREPDF/")) && path.size() >= 8 && path.compare(path.size() - 8, 8, "pageno=1") == 0;
        const bool skip = firstPdfPage && option && option->stringOr("isNotUseCacheForPDFFirst", "") == "1";
        if (!skip)
            request->addRequestHeader("If-Modified-Since", NSDateRFC1123::rfc1123String(*lastGetDate));
    }
    if (startsWith(path, "/SEARCH") || startsWith(path, "/SHARESEARCH"))
        request->addRequestHeader("x-zks-css-version", "4.0.0");
    return request;
}

int RestStorageServiceAdaptor::downloadFailure(const ASIHTTPRequest& request) const
{
    const int status = request.responseStatusCode();
    // A 409 is read as a fault with fallback 7, and any other nonzero status gives 2. Only when no
    // reply arrived (status 0) is the error looked at: error code 2 or a timeout description gives
    // 20, and anything else goes to transportFailure.
    if (status == 409)
        return faultResult(request.responseString().value_or(""), 7, false);
    if (status != 0)
        return 2;
    const auto& error = request.error();
    if (error && (error->code == 2 || error->description == "The request timed out"))
        return 20;
    return transportFailure(request);
}

int RestStorageServiceAdaptor::get(const std::string& path, std::string& dataMemory, const std::string& applicationType, std::int64_t startPosition,
                                   std::int64_t dataLength, std::shared_ptr<ProgressDelegate> progressDelegate, std::int64_t targetTotalSize,
                                   std::int64_t totalFinishedSize, const Dictionary* option, std::optional<TimePoint> lastGetDate)
{
    auto request = downloadRequest(path, applicationType, startPosition, dataLength, option, lastGetDate);
    // A piece of a file is never longer than the range asked for; listings
    // and other replies keep the request's general ceiling.
    const bool filePiece = !isPdfPageRequest(path) && applicationType == "file" && dataLength > 0;
    if (filePiece)
        request->setMaximumResponseSize(static_cast<std::uint64_t>(dataLength));
    request->setDownloadProgressDelegate(progressDelegate);
    // A negative finished or total size is clamped to 0 before the cast, so it cannot wrap to a
    // huge unsigned value.
    request->setOffset(static_cast<std::uint64_t>(std::max<std::int64_t>(0, totalFinishedSize)));
    request->setTotalSize(static_cast<std::uint64_t>(std::max<std::int64_t>(0, targetTotalSize)));
    return collect(request, dataMemory, filePiece, startPosition, dataLength);
}

int RestStorageServiceAdaptor::collect(const std::shared_ptr<ASIHTTPRequest>& request, std::string& dataMemory, bool filePiece,
                                       std::int64_t startPosition, std::int64_t dataLength)
{
    if (int judged = finish(request, 0.25))
        return judged;
    const int status = request->responseStatusCode();
    // Success is no error and a status below 500 other than 409 and 404. For a file piece, the
    // body must also pass pieceMatchesRange, or the result is 2 and dataMemory is left untouched.
    if (!request->error() && status < 500 && status != 409 && status != 404) {
        std::string body = request->takeResponseData();
        if (filePiece && !pieceMatchesRange(status, request->responseHeader("Content-Range"), startPosition, dataLength, body.size()))
            return 2;
        // An empty buffer takes the body by move. A non-empty one has the body appended after what
        // it already holds.
        if (dataMemory.empty())
            dataMemory = std::move(body);
        else
            dataMemory += body;
        postNotification(headersOf(*request));
        return 1;
    }
    return downloadFailure(*request);
}

int RestStorageServiceAdaptor::getRange(const std::string& path, const std::string& applicationType, std::uint64_t start, std::uint64_t length,
                                        const RangeSink& sink, std::uint64_t& delivered, const Dictionary* option,
                                        std::optional<TimePoint> lastGetDate)
{
    // delivered counts bytes handed to the sink from the start of this range. It is reset first so
    // a failed call never reports bytes from an earlier one.
    delivered = 0;
    // A zero-length range gives 2 without sending any request.
    if (length == 0)
        return 2;
    const auto first = static_cast<std::int64_t>(start);
    const auto size = static_cast<std::int64_t>(length);
    auto request = downloadRequest(path, applicationType, first, size, option, lastGetDate);
    request->setMaximumResponseSize(length);
    // The bytes go to the file as they come; they must come as stored.
    request->setAllowCompressedResponse(false);
    bool refused = false;
    ASIHTTPRequest* reply = request.get();
    // The callback holds references to refused, delivered and sink in this frame, so it is cleared
    // right after finish and before any return. The shared request then keeps nothing that points
    // at dead locals.
    request->setBodySink([&, reply](std::uint64_t offset, const char* data, std::size_t count) {
        // Judged once the head is in: the body must be this piece of the file and no other.
        const int status = reply->responseStatusCode();
        // The first piece is checked against the headers alone. length stands in for the body
        // size, so only the status and Content-Range can reject it. Anything other than 200 or 206
        // is refused.
        if (offset == 0 &&
            ((status != 200 && status != 206) || !pieceMatchesRange(status, reply->responseHeader("Content-Range"), first, size, length))) {
            refused = true;
            return false;
        }
        if (!sink(start + offset, std::string_view(data, count))) {
            refused = true;
            return false;
        }
        // Taking the maximum keeps delivered from shrinking if a piece arrives at an earlier
        // offset.
        delivered = std::max(delivered, offset + count);
        return true;
    });
    const int judged = finish(request, 0.25);
    request->setBodySink(nullptr);
    if (judged)
        return judged;
    const int status = request->responseStatusCode();
    // A refusal by the header check or by the sink gives 2 whatever the status.
    if (refused)
        return 2;
    if (!request->error() && status < 500 && status != 409 && status != 404) {
        // Anything but the whole piece (a reply with no body, or cut short
        // without an error) is not the file.
        if (delivered != length)
            return 2;
        postNotification(headersOf(*request));
        return 1;
    }
    return downloadFailure(*request);
}

// ---- upload -----------------------------------------------------------------

int RestStorageServiceAdaptor::getCurrentPutStatus(const std::string& path, std::int64_t fileTotalLength, const std::string& fileMD5Info,
                                                   const std::string& applicationType, int postOrPut, std::int64_t& uploadedDataSize)
{
    // Types other than "file" have no upload state to query: they report offset 0 and success
    // without a request.
    if (applicationType != "file") {
        uploadedDataSize = 0;
        return 1;
    }
    std::string reply;
    // Asks the service for the upload state as a "folder" reply of at most 10240 bytes, keyed by
    // the file's MD5, with no progress reporting.
    const int result = get(path + "?md5=" + fileMD5Info, reply, "folder", 0, 10240, nullptr, 0, 0, nullptr, std::nullopt);
    if (result != 1)
        return result;
    uploadedDataSize = uploadOffsetFromStatusReply(reply);
    return 1;
}

// A body from elsewhere in the file, or longer than asked, would be written
// into the copy as if it belonged there.
bool RestStorageServiceAdaptor::pieceMatchesRange(int status, const std::optional<std::string>& header, std::int64_t start, std::int64_t length,
                                                  std::size_t bodySize)
{
    // A body longer than length is rejected, and a negative length counts as 0. For 206 with start
    // 1000, length 500, a 500-byte body and "bytes 1000-1499/9000", the first value matches,
    // 1499-1000 equals 500-1, and 499 < 500, so the piece passes. Statuses other than 200 and 206,
    // and a 206 without the header, pass after the size test.
    if (bodySize > static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0)))
        return false;
    const auto size = static_cast<std::int64_t>(bodySize);
    // A whole entity answers a range only when the range starts it.
    if (status == 200)
        return start == 0;
    if (status != 206 || !header)
        return true;
    const auto range = contentRange(*header);
    return range && range->first == start && range->second - range->first == size - 1 && range->second - start < length;
}

std::int64_t RestStorageServiceAdaptor::uploadOffsetFromStatusReply(std::string_view reply)
{
    const auto offset = beginEnd2Str(reply, "<offset>", "</offset>");
    // A missing or empty <offset> element gives 0, so the upload starts from the beginning.
    return offset && !offset->empty() ? leadingInteger(*offset) : 0;
}

int RestStorageServiceAdaptor::put(const std::string& path, std::int64_t& uploadedDataLength, std::int64_t fileTotalLength,
                                   const std::string& fileMD5Info, std::string_view dataMemory, const std::string& applicationType, int postOrPut,
                                   std::shared_ptr<ProgressDelegate> progressDelegate, const Dictionary* option)
{
    // Cleared first so a failed put cannot leave an earlier put's timestamp visible to
    // lastStoredTimestamp.
    storedTimestamp.reset();
    const bool pdfInfo = (startsWith(path, "/PDF/") || startsWith(path, "/SHAREPDF/")) && contains(path, "pdf?srcid=");
    std::string address = config_->connectUrl + path;
    // File uploads carry the MD5 and full size in the query, except PDF info uploads, whose path
    // contains "pdf?srcid=".
    if (applicationType == "file" && !pdfInfo)
        address += "?md5=" + fileMD5Info + "&size=" + std::to_string(fileTotalLength);
    auto request = ASIHTTPRequest::requestWithURL(address);
    request->setOffset(static_cast<std::uint64_t>(std::max<std::int64_t>(0, uploadedDataLength)));
    request->setTotalSize(static_cast<std::uint64_t>(std::max<std::int64_t>(0, fileTotalLength)));

    if (postOrPut == 1) {
        request->setRequestMethod("POST");
        // On POST, a PDF info upload sends uptype "0" when isForceUploadPDFInfo is set and "1"
        // otherwise. Every other POST sends "2".
        request->addRequestHeader("x-zks-uptype", pdfInfo ? (config_->isForceUploadPDFInfo ? "0" : "1") : "2");
    } else {
        request->setRequestMethod("PUT");
    }
    if (fileTotalLength > 0) {
        // For 1048576 bytes already stored and a 65536-byte chunk, the range is "1048576-1114111".
        // Both ends are inclusive.
        const auto last = static_cast<std::uint64_t>(uploadedDataLength) + dataMemory.size() - 1;
        request->addRequestHeader("x-zks-file-write-range", std::to_string(uploadedDataLength) + "-" + std::to_string(last));
    }

    const Dictionary none;
    const Dictionary& options = option ? *option : none;
    auto copied = [&](const char* key, const char* header) {
        if (auto value = options.string(key))
            request->addRequestHeader(header, *value);
    };
    auto escaped = [&](const char* key, const char* header) {
        if (auto value = options.string(key))
            request->addRequestHeader(header, UrlEscaping::escapeName(*value));
    };
    escaped("ownername", "x-zks-ownername");
    copied("creationdate", "x-zks-creationdate");
    copied("owner", "x-zks-owner");
    copied("author", "x-zks-author");
    escaped("authorname", "x-zks-authorname");
    copied("timestamp", "x-zks-timestamp");
    copied("uptype", "x-zks-uptype");
    copied("x-zks-lock-userid", "x-zks-lock-userid");
    escaped("x-zks-lock-username", "x-zks-lock-username");
    copied("x-zks-lock-flg", "x-zks-lock-flg");
    request->addRequestHeader("x-zks-modifydate",
                              options.string("modifydate").value_or(NSDateRFC1123::rfc1123String(std::chrono::system_clock::now())));
    // A missing or non-string editpermission sends "0". A string "0" or "1" is sent as it is, and
    // any other string sends no editpermission header.
    const Value* permission = options.find("editpermission");
    const std::string* permissionText = permission ? std::get_if<std::string>(permission) : nullptr;
    if (!permissionText)
        request->addRequestHeader("x-zks-editpermission", "0");
    else if (*permissionText == "0" || *permissionText == "1")
        request->addRequestHeader("x-zks-editpermission", *permissionText);

    makeHeader(*request, applicationType);
    request->setPostBody(std::string(dataMemory));
    request->setUploadProgressDelegate(progressDelegate);

    // Only uploads off the main thread that are not offline-log uploads let finish be stopped.
    const bool stoppable = !MainQueue::shared().isMainThread() && options.stringOr("isUploadOfflineLog", "") != "1";
    if (int judged = finish(request, 0.05, stoppable))
        return judged;

    const int status = request->responseStatusCode();
    // Doubling happens on every reply that got this far; only a 416 keeps it.
    int delay = retryDelay_.load() * 2;
    if (delay == 12)
        delay = 60;
    delay = std::min(delay, 1920);
    retryDelay_.store(status == 416 ? delay : 3);

    // Only a 2xx or 3xx reply stores the chunk; any other 4xx (406 above all)
    // must not be taken for an accepted chunk.
    if (!request->error() && status < 400) {
        storedTimestamp = request->responseHeader("x-zks-timestamp");
        postNotification(headersOf(*request));
        return 1;
    }
    if (status == 416) {
        // Files pass 4 GiB; the offset must not be cut to 32 bits.
        uploadedDataLength = leadingInteger(request->responseHeader("X-Zks-Offset-In-Database").value_or("0"));
        // A stop during the wait gives 4. Waiting out the full delay gives 12, the caller's cue to
        // retry.
        if (!sleepForRetry(delay))
            return 4;
        return 12;
    }
    if (status == 409) {
        const std::string body = request->responseString().value_or("");
        // A lock conflict keeps the whole body for later reading and returns 5. Any other 409 goes
        // through faultResult.
        if (contains(body, "</LockFileResult>")) {
            setErrResponseString(body);
            return 5;
        }
        return faultResult(body, 5, true);
    }
    // A 406 gets its own result, 25. Every other failure gives 2.
    if (status == 406)
        return 25;
    return 2;
}

// ---- listing and search -----------------------------------------------------

int RestStorageServiceAdaptor::ls(const std::string& path, FileList& fileInfo, const Dictionary* option)
{
    // The listing is fetched as a "folder" request over bytes 0 to maxDownloadSize - 1.
    auto request = downloadRequest(path, "folder", 0, static_cast<std::int64_t>(config_->maxDownloadSize), option, std::nullopt);
    // The listing is read while it arrives, which overlaps reading it with
    // the service writing it. The reply is still kept whole: any reply the
    // pieces did not read cleanly (a refusal, a document that needs its
    // tree, a body begun again) is read from it as a whole.
    std::optional<StreamingListing> pushed;
    bool pushing = true;
    request->setBodyWatcher([&](std::uint64_t offset, std::string_view piece) {
        // A piece at offset 0 starts a fresh parser, because the body began again. A piece whose
        // offset is not where the parser stopped turns streaming off for the rest of the reply.
        if (offset == 0) {
            pushed.emplace(serviceNamespace);
            pushing = true;
        } else if (!pushed || pushed->pushedBytes() != offset) {
            pushing = false;
        }
        // Once push returns false, pushing stays false until the body restarts at offset 0.
        if (pushing)
            pushing = pushed->push(piece);
    });
    std::string reply;
    // filePiece is false, so no range check applies, and the whole body is still collected in
    // reply.
    const int result = collect(request, reply, false, 0, 0);
    request->setBodyWatcher(nullptr);
    if (result != 1)
        return result;
    const int status = request->responseStatusCode();
    // The streamed result is used only when every byte of a 2xx reply was pushed, no
    // Content-Encoding header is present, and end() succeeds. Otherwise the whole reply is parsed
    // again.
    if (pushing && pushed && status >= 200 && status < 300 && !request->responseHeader("Content-Encoding") && pushed->pushedBytes() == reply.size() &&
        pushed->end(fileInfo))
        return 1;
    std::string error;
    if (!ListingReader::read(reply, serviceNamespace, fileInfo, &error)) {
        // A parse failure is recorded as a detail error in the XML parser's domain, with the
        // reader's message.
        setStorageDetailErr(parseError(error));
        return 2;
    }
    return 1;
}

int RestStorageServiceAdaptor::search(const std::string& path, FileList& fileInfo)
{
    std::string reply;
    const int result = get(path, reply, "folder", 0, static_cast<std::int64_t>(config_->maxDownloadSize), nullptr, 0, 0, nullptr, std::nullopt);
    if (result != 1)
        return result;
    std::string error;
    const auto lines = CommaSeparatedReader::read(reply, &error);
    if (!lines) {
        setStorageDetailErr(Error{"CommaSeparatedReaderErrorDomain", 1, error, {}, nullptr});
        return 2;
    }
    for (const auto& line : *lines) {
        // Lines with fewer than 2 fields are skipped. A line with 2 to 14 fields ends the search
        // with 2, and the entries already added stay in fileInfo.
        if (line.size() < 2)
            continue;
        if (line.size() < 15)
            return 2;
        fileInfo.push_back(ListingReader::entryFromSearchLine(line));
    }
    return 1;
}

}  // namespace tarnwick
