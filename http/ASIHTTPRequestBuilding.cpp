// Filling in a request: its headers and its body, and handing the body
// to libcurl as it is sent.
#include "http/ASIHTTPRequest.h"

#include "http/ASIInputStream.h"
#include "http/HeaderText.h"
#include "http/SessionCookieStore.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <unistd.h>

namespace tarnwick {

// Replaces only the first header whose name matches regardless of case, in place so its position
// in the list stays, and takes the new spelling of the name; otherwise the header is appended.
// Because addRequestHeader goes through here too, a name set twice ends as one entry holding the
// last value.
void ASIHTTPRequest::setHeader(const std::string& name, const std::string& value)
{
    for (auto& header : requestHeaders_) {
        if (HeaderText::equalsIgnoringCase(header.first, name)) {
            header = {name, value};
            return;
        }
    }
    requestHeaders_.emplace_back(name, value);
}

void ASIHTTPRequest::removeHeader(std::string_view name)
{
    // Unlike setHeader, this removes every entry of that name, so duplicates all go at once.
    std::erase_if(requestHeaders_, [&](const auto& header) { return HeaderText::equalsIgnoringCase(header.first, name); });
}

void ASIHTTPRequest::addRequestHeader(const std::string& name, const std::string& value)
{
    setHeader(name, value);
}

void ASIHTTPRequest::setRequestMethod(const std::string& method)
{
    requestMethod_ = method;
}

void ASIHTTPRequest::setShouldStreamPostDataFromDisk(bool stream)
{
    shouldStreamPostDataFromDisk_ = stream;
}

void ASIHTTPRequest::setPostBody(std::string body)
{
    // A body held in memory replaces any file body: a temporary file this request made is deleted
    // first, while a caller's file is only forgotten.
    removeTemporaryBodyFile();
    postBodyFilePath_.clear();
    postBody_ = std::move(body);
}

void ASIHTTPRequest::setPostBodyFilePath(const std::string& path)
{
    // The caller's file is read where it lies and is never deleted, because
    // removeTemporaryBodyFile only deletes files flagged as temporary.
    removeTemporaryBodyFile();
    postBody_.clear();
    postBodyFilePath_ = path;
    shouldStreamPostDataFromDisk_ = true;
}

// Makes the body a temporary file of our own that later data is appended
// to, carrying over whatever body there was.
bool ASIHTTPRequest::openPostBodyWriteFile()
{
    // Once the body is our own temporary file it is already writable, so later appends go straight
    // to it.
    if (postBodyIsTemporaryFile_)
        return true;
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-body-XXXXXX").string();
    // mkstemp replaces the XXXXXX with a unique name and creates the file; only the name is kept,
    // hence the close, and the file is reopened for appending below.
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    close(fd);
    std::error_code ec;
    // A file body goes in first, overwriting the empty file, and any bytes held in memory are
    // appended after it, so the order of the body is kept.
    if (!postBodyFilePath_.empty())
        std::filesystem::copy_file(postBodyFilePath_, pattern, std::filesystem::copy_options::overwrite_existing, ec);
    std::FILE* out = ec ? nullptr : std::fopen(pattern.c_str(), "ab");
    const bool ok = out && std::fwrite(postBody_.data(), 1, postBody_.size(), out) == postBody_.size();
    if (out)
        std::fclose(out);
    // On any failure the temporary file is removed and the old body state is left untouched, so
    // the caller still has its body.
    if (!ok) {
        std::filesystem::remove(pattern, ec);
        return false;
    }
    postBody_.clear();
    postBodyFilePath_ = pattern;
    postBodyIsTemporaryFile_ = true;
    return true;
}

void ASIHTTPRequest::appendPostData(std::string_view bytes)
{
    // Without streaming, the bytes simply join the in-memory body.
    if (!shouldStreamPostDataFromDisk_) {
        postBody_.append(bytes);
        return;
    }
    std::FILE* out = openPostBodyWriteFile() ? std::fopen(postBodyFilePath_.c_str(), "ab") : nullptr;
    const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // A failed fclose can mean buffered bytes never reached the disk, so it counts as a failed
    // write.
    if (out && std::fclose(out) != 0)
        out = nullptr;
    // A failure is only recorded in error_; the request is not failed here.
    if (!ok || !out)
        error_ = makeError(FileManagementError, "Failed to write the request body to '" + postBodyFilePath_ + "'");
}

// A file body is always sent from disk, piece by piece: reading it into
// memory first would hold a whole upload in RAM.
void ASIHTTPRequest::appendPostDataFromFile(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error_ = makeError(FileManagementError, "Failed to get attributes for file at path '" + path + "'");
        return;
    }
    shouldStreamPostDataFromDisk_ = true;
    // The first body of a request is the caller's file itself, with nothing copied; only a later
    // append makes a temporary file of our own.
    if (postBody_.empty() && postBodyFilePath_.empty()) {
        postBodyFilePath_ = path;
        return;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::FILE* out = openPostBodyWriteFile() ? std::fopen(postBodyFilePath_.c_str(), "ab") : nullptr;
    bool ok = in && out;
    std::array<char, 64 * 1024> chunk;
    while (ok) {
        // A zero count from fread is either the end of the file or an error, and ferror tells the
        // two apart.
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
        if (got == 0) {
            ok = !std::ferror(in);
            break;
        }
        ok = std::fwrite(chunk.data(), 1, got, out) == got;
    }
    if (in)
        std::fclose(in);
    if (out && std::fclose(out) != 0)
        ok = false;
    if (!ok)
        error_ = makeError(FileManagementError, "Failed to get attributes for file at path '" + path + "'");
}

void ASIHTTPRequest::removeTemporaryBodyFile()
{
    if (!postBodyIsTemporaryFile_)
        return;
    std::error_code ec;
    // Removal errors are ignored through ec; the path is cleared either way, so the body is empty
    // afterwards.
    std::filesystem::remove(postBodyFilePath_, ec);
    postBodyIsTemporaryFile_ = false;
    postBodyFilePath_.clear();
}

bool ASIHTTPRequest::buildPostBody()
{
    // The body is measured only once per request; later calls return true without looking again.
    if (haveBuiltPostBody_)
        return true;
    haveBuiltPostBody_ = true;
    if (!postBodyFilePath_.empty()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(postBodyFilePath_, ec);
        if (ec) {
            failWithError(makeError(FileManagementError, "Failed to get attributes for file at path '" + postBodyFilePath_ + "'"));
            return false;
        }
        postLength_ = size;
    } else {
        postLength_ = postBody_.size();
    }
    // An empty body adds no Content-Length and leaves the method as it is.
    if (postLength_ == 0)
        return true;
    // These methods take no body here, so a request with one is sent as POST, while a PUT or any
    // other method keeps its name. For example, a GET with 12 bytes of body goes out as POST with
    // Content-Length 12.
    if (requestMethod_ == "GET" || requestMethod_ == "DELETE" || requestMethod_ == "HEAD")
        requestMethod_ = "POST";
    setHeader("Content-Length", std::to_string(postLength_));
    return true;
}

void ASIHTTPRequest::buildRequestHeaders()
{
    // Built once, so a retry or redirect does not add these headers again.
    if (haveBuiltRequestHeaders_)
        return;
    haveBuiltRequestHeaders_ = true;
    // A caller's own User-Agent, in any case of spelling, is kept.
    if (std::none_of(requestHeaders_.begin(), requestHeaders_.end(),
                     [](const auto& h) { return HeaderText::equalsIgnoringCase(h.first, "User-Agent"); }))
        setHeader("User-Agent", defaultUserAgentString());
    // The reply is then decoded by responseData, since configureHandle switches off libcurl's own
    // content decoding.
    if (allowCompressedResponse_)
        setHeader("Accept-Encoding", "gzip");
}

void ASIHTTPRequest::applySessionCookies()
{
    // Runs before each attempt, with the address read for that attempt.
    if (!useCookiePersistance_)
        return;
    const std::string cookies = SessionCookieStore::shared().cookieHeaderFor(address_.scheme, address_.host, address_.path);
    // An empty answer from the store leaves any Cookie header already set in place.
    if (!cookies.empty())
        setHeader("Cookie", cookies);
}

bool ASIHTTPRequest::openBodyStream()
{
    // A request with no body gets no stream, and configureHandle then sets no read callback.
    if (postLength_ == 0)
        return true;
    // Memory bodies and file bodies both become streams, so libcurl reads either one in slices
    // through readCallback.
    bodyStream_ =
        postBodyFilePath_.empty() ? ASIInputStream::inputStreamWithData(postBody_) : ASIInputStream::inputStreamWithFileAtPath(postBodyFilePath_);
    return bodyStream_ != nullptr;
}

std::size_t ASIHTTPRequest::readCallback(char* buffer, std::size_t size, std::size_t count, void* self)
{
    const long got = static_cast<ASIHTTPRequest*>(self)->readBody(buffer, size * count);
    // A negative count from readBody becomes CURL_READFUNC_ABORT, which makes libcurl end the
    // transfer with an error.
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<std::size_t>(got);
}

long ASIHTTPRequest::readBody(char* buffer, std::size_t size)
{
    // Returning -1 here aborts the upload once the request is cancelled.
    if (cancelled_ || !bodyStream_)
        return -1;
    // Each slice libcurl takes counts as activity for the time-out.
    markActivity();
    return bodyStream_->read(buffer, size);
}

int ASIHTTPRequest::seekCallback(void* self, long long offset, int origin)
{
    auto* request = static_cast<ASIHTTPRequest*>(self);
    // Only an absolute, non-negative position is supported; CURL_SEEKFUNC_CANTSEEK tells libcurl
    // this stream cannot seek, while CURL_SEEKFUNC_FAIL, returned when the stream's own seek
    // fails, ends the transfer.
    if (origin != SEEK_SET || offset < 0 || !request->bodyStream_)
        return CURL_SEEKFUNC_CANTSEEK;
    return request->bodyStream_->seek(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

}  // namespace tarnwick
