#include "http/ASIHTTPRequest.h"

#include "http/ASIInputStream.h"
#include "http/ConnectionPool.h"
#include "http/ProxyCredentialStore.h"
#include "http/SessionCookieStore.h"
#include "platform/MainQueue.h"
#include "platform/PreferredLanguage.h"
#include "platform/SystemLog.h"
#include "TarnwickVersion.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <limits>
#include <malloc.h>
#include <openssl/evp.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace tarnwick {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto statusTimerPeriod = std::chrono::milliseconds(250);
// On the main thread the loop also turns the main queue, so it must not
// sleep long inside libcurl.
constexpr auto mainThreadSlice = std::chrono::milliseconds(10);
// libcurl's receive buffer: large slices keep the per-call overhead of a
// bulk download low, and one buffer per live connection is affordable.
constexpr long receiveBufferSize = 256 * 1024;
// libcurl's send buffer for a request body, at most: a whole upload chunk.
constexpr long uploadBufferSize = 1024 * 1024;
// An announced length is only a hint for reserving memory; a hostile
// server must not make us allocate gigabytes up front.
constexpr std::uint64_t largestReservation = 64ull * 1024 * 1024;
constexpr double defaultCloseDelay = 2.0;

std::atomic<double> defaultTimeOut{30.0};
std::recursive_mutex progressLock;

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Every upload chunk passes through buffers of a megabyte, ours and
        // libcurl's, made and freed with each request. At glibc's defaults
        // each is a fresh mapping (a freed block only raises the threshold
        // to its own size, which the next one of that size still meets), so
        // every chunk paid a page fault per 4 KiB again. Kept in the heap,
        // they are reused; what is larger still gets its own mapping, and
        // a heap with more than a few megabytes free at its top gives them back.
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 8 << 20);
    });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The "key=" number inside a header value such as "timeout=15, max=100".
std::optional<long> parameterNumber(std::string_view header, std::string_view key)
{
    const std::string text = lower(header);
    const auto at = text.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const char* start = text.c_str() + at + key.size();
    char* end = nullptr;
    const long value = std::strtol(start, &end, 10);
    if (end == start)
        return std::nullopt;
    return value;
}

std::string systemVersion()
{
    utsname names{};
    unsigned major = 0, minor = 0, patch = 0;
    if (uname(&names) == 0)
        std::sscanf(names.release, "%u.%u.%u", &major, &minor, &patch);
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u", major, minor, patch);
    return text;
}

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
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        if (extra == 4 || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool isSSLFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// The peer was reached but its certificate was not trusted.
bool isCertificateFailure(CURLcode code)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

struct CurlURL {
    CURLU* handle = curl_url();
    ~CurlURL() { curl_url_cleanup(handle); }
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const
    {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, flags) != CURLUE_OK)
            return std::nullopt;
        std::string out = text;
        curl_free(text);
        return out;
    }
};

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

// A scratch list of header lines handed to libcurl for one exchange.
struct CurlHeaderList {
    curl_slist* list = nullptr;
    ~CurlHeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// Counts the plain bytes of a gzipped reply as its pieces arrive, so a
// small body that would expand to gigabytes is refused before anyone
// decodes it into memory. The plain bytes themselves are thrown away.
struct ASIHTTPRequest::Inflater {
    z_stream stream{};
    // `initialised` owns zlib's state; `usable` only says whether counting
    // goes on, and ends at the end of the data or at damage.
    bool initialised = false;
    bool usable = false;
    std::uint64_t plainBytes = 0;

    Inflater() { initialised = usable = inflateInit2(&stream, 15 + 32) == Z_OK; }
    ~Inflater()
    {
        if (initialised)
            inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The plain size so far; stops counting past `limit`, at the end of
    // the data or at damage, which decoding the whole body reports later.
    std::uint64_t feed(const char* data, std::size_t size, std::uint64_t limit)
    {
        std::array<char, 16 * 1024> scratch;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = static_cast<uInt>(size);
        while (usable && stream.avail_in > 0 && plainBytes <= limit) {
            stream.next_out = reinterpret_cast<Bytef*>(scratch.data());
            stream.avail_out = static_cast<uInt>(scratch.size());
            const int status = inflate(&stream, Z_NO_FLUSH);
            plainBytes += scratch.size() - stream.avail_out;
            if (status != Z_OK)
                usable = false;
        }
        return plainBytes;
    }
};

// ---------------------------------------------------------------------------
// Creation and class operations

std::shared_ptr<ASIHTTPRequest> ASIHTTPRequest::requestWithURL(const std::string& url)
{
    initialiseCurl();
    return std::shared_ptr<ASIHTTPRequest>(new ASIHTTPRequest(url));
}

ASIHTTPRequest::ASIHTTPRequest(std::string url) : url_(std::move(url)), timeOutSeconds_(defaultTimeOut.load()) {}

ASIHTTPRequest::~ASIHTTPRequest()
{
    removeTemporaryBodyFile();
}

void ASIHTTPRequest::setDefaultTimeOutSeconds(double seconds)
{
    defaultTimeOut = seconds;
}

double ASIHTTPRequest::defaultTimeOutSeconds()
{
    return defaultTimeOut.load();
}

std::string ASIHTTPRequest::defaultUserAgentString()
{
    static const std::string agent = std::string("Tarnwick ") + TarnwickVersion::number + " (X11; Linux " + systemVersion() + "; " +
                                     PreferredLanguage::current() + ")";
    return agent;
}

std::string ASIHTTPRequest::base64forData(std::string_view data)
{
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> ASIHTTPRequest::uncompressZippedData(std::string_view gz)
{
    return uncompressZippedData(gz, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> ASIHTTPRequest::uncompressZippedData(std::string_view gz, std::uint64_t limit)
{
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
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - stream.avail_out;
        if (produced > limit - out.size()) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(chunk.data(), produced);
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
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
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

void ASIHTTPRequest::clearSession()
{
    SessionCookieStore::shared().clear();
    ProxyCredentialStore::shared().clear();
}

// ---------------------------------------------------------------------------
// Filling in the request

void ASIHTTPRequest::setHeader(const std::string& name, const std::string& value)
{
    for (auto& header : requestHeaders_) {
        if (equalsIgnoringCase(header.first, name)) {
            header = {name, value};
            return;
        }
    }
    requestHeaders_.emplace_back(name, value);
}

void ASIHTTPRequest::removeHeader(std::string_view name)
{
    std::erase_if(requestHeaders_, [&](const auto& header) { return equalsIgnoringCase(header.first, name); });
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
    removeTemporaryBodyFile();
    postBodyFilePath_.clear();
    postBody_ = std::move(body);
}

void ASIHTTPRequest::setPostBodyFilePath(const std::string& path)
{
    removeTemporaryBodyFile();
    postBody_.clear();
    postBodyFilePath_ = path;
    shouldStreamPostDataFromDisk_ = true;
}

// Makes the body a temporary file of our own that later data is appended
// to, carrying over whatever body there was.
bool ASIHTTPRequest::openPostBodyWriteFile()
{
    if (postBodyIsTemporaryFile_)
        return true;
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-body-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    close(fd);
    std::error_code ec;
    if (!postBodyFilePath_.empty())
        std::filesystem::copy_file(postBodyFilePath_, pattern, std::filesystem::copy_options::overwrite_existing, ec);
    std::FILE* out = ec ? nullptr : std::fopen(pattern.c_str(), "ab");
    const bool ok = out && std::fwrite(postBody_.data(), 1, postBody_.size(), out) == postBody_.size();
    if (out)
        std::fclose(out);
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
    if (!shouldStreamPostDataFromDisk_) {
        postBody_.append(bytes);
        return;
    }
    std::FILE* out = openPostBodyWriteFile() ? std::fopen(postBodyFilePath_.c_str(), "ab") : nullptr;
    const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && std::fclose(out) != 0)
        out = nullptr;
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
    if (postBody_.empty() && postBodyFilePath_.empty()) {
        postBodyFilePath_ = path;
        return;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::FILE* out = openPostBodyWriteFile() ? std::fopen(postBodyFilePath_.c_str(), "ab") : nullptr;
    bool ok = in && out;
    std::array<char, 64 * 1024> chunk;
    while (ok) {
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
    std::filesystem::remove(postBodyFilePath_, ec);
    postBodyIsTemporaryFile_ = false;
    postBodyFilePath_.clear();
}

// ---------------------------------------------------------------------------
// Starting

void ASIHTTPRequest::startSynchronous()
{
    main();
}

void ASIHTTPRequest::startAsynchronous()
{
    if (!MainQueue::shared().isMainThread()) {
        main();
        return;
    }
    // The main thread must stay free to turn its queue, so a helper thread
    // carries the exchange; the caller waits for isFinished() meanwhile.
    inProgress_ = !complete_;
    reportOnMainQueue_ = true;
    std::thread([self = shared_from_this()] { self->main(); }).detach();
}

void ASIHTTPRequest::main()  // NOLINT(bugprone-exception-escape): see the declaration
{
    try {
        run();
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(cancelledLock_);
            activeMulti_ = nullptr;
            currentEasy_ = nullptr;
        }
        failWithError(makeError(UnhandledExceptionError, e.what()));
    }
    inProgress_ = false;
}

void ASIHTTPRequest::run()
{
    bool alreadyComplete = false;
    {
        std::lock_guard lock(cancelledLock_);
        alreadyComplete = complete_;
        inProgress_ = !complete_;
    }
    if (alreadyComplete) {
        if (cancelled_)
            reportToCallback(didFail_);
        return;
    }
    onMainThread_ = MainQueue::shared().isMainThread();
    if (error_) {
        failWithError(*error_);
        return;
    }
    if (!buildPostBody())
        return;
    buildRequestHeaders();
    reportToCallback(didStart_);
    for (;;) {
        const AttemptEnd end = runAttempt();
        if (complete_)
            break;
        if (end == AttemptEnd::Redirect && !performRedirect())
            break;
    }
    inProgress_ = false;
    if (cancelled_)
        reportToCallback(didFail_);
}

bool ASIHTTPRequest::buildPostBody()
{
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
    if (postLength_ == 0)
        return true;
    if (requestMethod_ == "GET" || requestMethod_ == "DELETE" || requestMethod_ == "HEAD")
        requestMethod_ = "POST";
    setHeader("Content-Length", std::to_string(postLength_));
    return true;
}

void ASIHTTPRequest::buildRequestHeaders()
{
    if (haveBuiltRequestHeaders_)
        return;
    haveBuiltRequestHeaders_ = true;
    if (std::none_of(requestHeaders_.begin(), requestHeaders_.end(), [](const auto& h) {
            return equalsIgnoringCase(h.first, "User-Agent");
        }))
        setHeader("User-Agent", defaultUserAgentString());
    if (allowCompressedResponse_)
        setHeader("Accept-Encoding", "gzip");
}

// ---------------------------------------------------------------------------
// One exchange on one connection

ASIHTTPRequest::AttemptEnd ASIHTTPRequest::runAttempt()
{
    if (cancelled_)
        return AttemptEnd::Finished;
    if (!readAddress()) {
        failWithError(makeError(UnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
        return AttemptEnd::Finished;
    }
    if (redirectCount_ == 0 && retryCount_ == 0)
        originalURL_ = url_;
    resetResponse();
    applySessionCookies();
    if (!openBodyStream()) {
        failWithError(makeError(InternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return AttemptEnd::Finished;
    }

    auto& pool = ConnectionPool::shared();
    auto connection = shouldAttemptPersistentConnection_ ? pool.take(address_.scheme, address_.host, address_.port)
                                                         : pool.single(address_.scheme, address_.host, address_.port);
    connection->countUse();
    connectionId_ = connection->id();
    const Transfer transfer = runTransfer(*connection);
    bodyStream_.reset();
    // Only a clean end on a connection the server lets us keep goes back.
    if (transfer.curlResult == CURLE_OK && canUsePersistentConnection_ && !cancelled_)
        pool.giveBack(std::move(connection), closeDelay_);
    connection.reset();

    if (cancelled_)
        return AttemptEnd::Finished;
    if (!transfer.started) {
        failWithError(makeError(InternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
        return AttemptEnd::Finished;
    }
    if (transfer.curlResult < 0)
        return timeOutAttempt();
    if (transfer.connectCode == 407 && transfer.curlResult != CURLE_OK) {
        failWithError(makeError(AuthenticationErrorType, "Authentication needed"));
        return AttemptEnd::Finished;
    }
    return handleStreamComplete(transfer.curlResult);
}

bool ASIHTTPRequest::readAddress()
{
    auto address = parseAddress(url_);
    if (!address)
        return false;
    address_ = std::move(*address);
    return true;
}

std::optional<ASIHTTPRequest::Address> ASIHTTPRequest::parseAddress(const std::string& url)
{
    CurlURL parsed;
    if (curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto host = parsed.part(CURLUPART_HOST);
    if (!host || host->empty())
        return std::nullopt;
    return Address{lower(parsed.part(CURLUPART_SCHEME).value_or("")), lower(*host),
                   std::atoi(parsed.part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0").c_str()),
                   parsed.part(CURLUPART_PATH).value_or("/")};
}

void ASIHTTPRequest::resetResponse()
{
    responseHeaders_.clear();
    responseStatusCode_ = 0;
    responseStatusMessage_.clear();
    headersComplete_ = false;
    callbackFailure_.clear();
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
    lastDownloadFraction_ = lastUploadFraction_ = -1;
}

void ASIHTTPRequest::applySessionCookies()
{
    if (!useCookiePersistance_)
        return;
    const std::string cookies = SessionCookieStore::shared().cookieHeaderFor(address_.scheme, address_.host, address_.path);
    if (!cookies.empty())
        setHeader("Cookie", cookies);
}

bool ASIHTTPRequest::openBodyStream()
{
    if (postLength_ == 0)
        return true;
    bodyStream_ = postBodyFilePath_.empty() ? ASIInputStream::inputStreamWithData(postBody_)
                                            : ASIInputStream::inputStreamWithFileAtPath(postBodyFilePath_);
    return bodyStream_ != nullptr;
}

ASIHTTPRequest::AttemptEnd ASIHTTPRequest::timeOutAttempt()
{
    if (retryCount_ < numberOfTimesToRetryOnTimeout_) {
        ++retryCount_;
        return AttemptEnd::Retry;
    }
    failWithError(makeError(RequestTimedOutErrorType, "The request timed out"));
    return AttemptEnd::Finished;
}

ASIHTTPRequest::Transfer ASIHTTPRequest::runTransfer(PooledConnection& connection)
{
    CurlHeaderList headerList;
    for (const auto& [name, value] : requestHeaders_)
        headerList.add(value.empty() ? name + ";" : name + ": " + value);
    // libcurl would add headers of its own that this client never sends.
    headerList.add("Expect:");
    for (const char* name : {"Accept", "Content-Type"})
        if (std::none_of(requestHeaders_.begin(), requestHeaders_.end(), [&](const auto& h) { return equalsIgnoringCase(h.first, name); }))
            headerList.add(std::string(name) + ":");

    Transfer transfer;
    CURL* easy = connection.easy();
    CURLM* multi = connection.multi();
    if (!easy || !multi)
        return transfer;
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    configureHandle(easy, address_);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.list);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer.data());
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return transfer;
    transfer.started = true;
    {
        std::lock_guard lock(cancelledLock_);
        activeMulti_ = multi;
        currentEasy_ = easy;
    }
    markActivity();
    pollUntilDone(multi, transfer.curlResult);
    {
        std::lock_guard lock(cancelledLock_);
        activeMulti_ = nullptr;
        currentEasy_ = nullptr;
    }
    if (!proxyUsername_.empty() && transfer.curlResult == CURLE_OK && responseStatusCode_ != 407) {
        long offered = 0;
        curl_easy_getinfo(easy, CURLINFO_PROXYAUTH_AVAIL, &offered);
        if (offered & CURLAUTH_BASIC)
            ProxyCredentialStore::shared().rememberBasic(proxyHost_, proxyPort_, proxyUsername_);
    }
    curl_off_t sent = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    totalBytesSent_ = static_cast<std::uint64_t>(sent);
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &transfer.connectCode);
    curl_multi_remove_handle(multi, easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curlErrorText_ = errorBuffer.data();
    return transfer;
}

bool ASIHTTPRequest::configureHandle(void* handle, const Address& address)
{
    CURL* easy = handle;
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A redirect must not lead libcurl into other protocols or local files.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ASIHTTPRequest::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ASIHTTPRequest::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    if (!shouldAttemptPersistentConnection_)
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);

    if (address.scheme == "https") {
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, validatesSecureCertificate_ ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, validatesSecureCertificate_ ? 2L : 0L);
        if (!caCertificatePath_.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, caCertificatePath_.c_str());
    }

    // Without a proxy of our own, libcurl follows the environment's
    // http_proxy / https_proxy / no_proxy, this system's proxy settings.
    if (!proxyHost_.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, proxyHost_.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (proxyPort_ > 0)
            curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxyPort_));
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!proxyUsername_.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyUsername_.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
            const bool basic = ProxyCredentialStore::shared().acceptsBasic(proxyHost_, proxyPort_, proxyUsername_);
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(basic ? CURLAUTH_BASIC : CURLAUTH_ANY));
        }
    }

    if (postLength_ > 0) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postLength_));
        // A body is handed to libcurl in slices of this size; at the default
        // 64 KiB a 1 MiB chunk costs sixteen sends and twice as many polls.
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, std::clamp<long>(static_cast<long>(std::min<std::uint64_t>(postLength_, uploadBufferSize)), 16 * 1024, uploadBufferSize));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ASIHTTPRequest::readCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &ASIHTTPRequest::seekCallback);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
        if (requestMethod_ != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, requestMethod_.c_str());
    } else if (requestMethod_ == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (requestMethod_ == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else if (requestMethod_ != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, requestMethod_.c_str());
    }
    return true;
}

// The run loop of the exchange: libcurl's sockets and the status timer,
// until the transfer ends, the request is cancelled or it times out.
// `curlResult` is the transfer's result, or -1 when it never ended.
void ASIHTTPRequest::pollUntilDone(void* multiHandle, int& curlResult)
{
    CURLM* multi = multiHandle;
    curlResult = -1;
    auto nextTick = SteadyClock::now() + statusTimerPeriod;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                curlResult = message->data.result;
                return;
            }
        }
        if (cancelled_)
            return;
        auto now = SteadyClock::now();
        if (now >= nextTick) {
            nextTick = std::max(nextTick + statusTimerPeriod, now);
            if (statusTimerFired())
                return;
        }
        auto wait = nextTick - now;
        if (onMainThread_)
            wait = std::min<SteadyClock::duration>(wait, mainThreadSlice);
        const int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        curl_multi_poll(multi, nullptr, 0, std::max(waitMs, 1), nullptr);
        if (onMainThread_)
            MainQueue::shared().drain();
    }
}

// True when the request has timed out.
bool ASIHTTPRequest::statusTimerFired()
{
    std::lock_guard lock(cancelledLock_);
    if (cancelled_ || complete_)
        return false;
    if (postLength_ > 0 && currentEasy_) {
        curl_off_t sent = 0;
        curl_easy_getinfo(static_cast<CURL*>(currentEasy_), CURLINFO_SIZE_UPLOAD_T, &sent);
        const auto figure = static_cast<std::uint64_t>(sent);
        if (figure > totalBytesSent_) {
            markActivity();
            // The first part taken is what the socket buffers swallow at
            // once; only progress beyond it shows the peer is reading.
            if (uploadBufferSize_ == 0 && figure < postLength_)
                uploadBufferSize_ = figure;
            totalBytesSent_ = figure;
        }
    }
    const auto now = SteadyClock::now();
    if (timedOut(now))
        return true;
    updateProgress(false);
    return false;
}

bool ASIHTTPRequest::timedOut(SteadyClock::time_point now) const
{
    if (timeOutSeconds_ <= 0)
        return false;
    const double idle = std::chrono::duration<double>(now - lastActivityTime_).count();
    if (idle <= timeOutSeconds_)
        return false;
    if (postLength_ == 0)
        return true;
    if (uploadBufferSize_ > 0 && totalBytesSent_ > uploadBufferSize_)
        return true;
    return idle > 1.5 * timeOutSeconds_;
}

ASIHTTPRequest::AttemptEnd ASIHTTPRequest::handleStreamComplete(int curlResult)
{
    if (curlResult != CURLE_OK) {
        failWithCurlResult(curlResult);
        return AttemptEnd::Finished;
    }
    // A 401 of the server itself is passed on as a status: this client
    // keeps no server credentials, and the caller judges 401 replies by
    // the fault document in their body.
    if (responseStatusCode_ == 407 && !proxyHost_.empty()) {
        failWithError(makeError(AuthenticationErrorType, "Authentication needed"));
        return AttemptEnd::Finished;
    }
    updateProgress(true);
    if (needsRedirect_)
        return AttemptEnd::Redirect;
    finishRequest();
    return AttemptEnd::Finished;
}

void ASIHTTPRequest::failWithCurlResult(int curlResult)
{
    if (!callbackFailure_.empty()) {
        failWithError(makeError(UnhandledExceptionError, callbackFailure_));
        return;
    }
    if (responseTooLarge_) {
        failWithError(makeError(ResponseTooLargeErrorType, "The reply is larger than the request allows"));
        return;
    }
    const auto code = static_cast<CURLcode>(curlResult);
    Error underlying{"libcurl", curlResult, curlErrorText_.empty() ? curl_easy_strerror(code) : curlErrorText_, {}, nullptr};
    std::string text = "A connection failure occurred";
    if (isSSLFailure(code))
        text += ": SSL problem (possibily a bad/expired/self-signed certificate)";
    Error error = makeError(isCertificateFailure(code) ? SecureCertificateErrorType : ConnectionFailureErrorType, text);
    error.underlying = std::make_shared<Error>(std::move(underlying));
    failWithError(std::move(error));
}

bool ASIHTTPRequest::performRedirect()
{
    ++redirectCount_;
    if (redirectCount_ >= 6) {
        failWithError(makeError(TooMuchRedirectionErrorType, "The request failed because it redirected too many times"));
        return false;
    }
    const auto next = parseAddress(url_);
    if (next && address_.scheme == "https" && next->scheme != "https") {
        failWithError(makeError(InsecureRedirectErrorType, "The request was redirected from a secure address to an insecure one"));
        return false;
    }
    // What proves who we are belongs to the server it was meant for.
    if (!next || next->scheme != address_.scheme || next->host != address_.host || next->port != address_.port)
        dropCredentialHeaders();
    const bool keepsMethod = responseStatusCode_ == 307 || (shouldUseRFC2616RedirectBehaviour_ && responseStatusCode_ != 303);
    if (!keepsMethod) {
        requestMethod_ = "GET";
        removeTemporaryBodyFile();
        postBody_.clear();
        postBodyFilePath_.clear();
        postLength_ = 0;
        removeHeader("Content-Length");
        removeHeader("Content-Type");
    }
    // The session cookies of the new address replace those of the old one.
    removeHeader("Cookie");
    return true;
}

void ASIHTTPRequest::dropCredentialHeaders()
{
    // The sign-in's company, password and device, the access key, and the
    // passwords of the password change and of a print.
    static constexpr std::array<std::string_view, 8> credentials = {
        "Authorization", "UserPassWord",      "KigyoCode",           "X-Device-Id",
        "x-wdn-password", "x-wdn-newpassword", "x-zks-netprint-password", "Cookie",
    };
    for (const auto name : credentials)
        removeHeader(name);
}

// ---------------------------------------------------------------------------
// Receiving

std::size_t ASIHTTPRequest::headerCallback(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* request = static_cast<ASIHTTPRequest*>(self);
    std::lock_guard lock(request->cancelledLock_);
    if (request->cancelled_)
        return 0;
    // Nothing may unwind through libcurl's C frames.
    try {
        request->headerLine(std::string_view(data, size * count));
    } catch (const std::exception& e) {
        request->callbackFailure_ = e.what();
        return 0;
    }
    return size * count;
}

void ASIHTTPRequest::headerLine(std::string_view raw)
{
    noteBytesReceived(raw.size());
    const std::string_view line = trim(raw);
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
        responseStatusCode_ = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return;
    }
    if (line.empty()) {
        if (responseStatusCode_ >= 100 && responseStatusCode_ < 200)
            return;
        // A whole block of headers is progress, however short it is.
        markActivity();
        headersComplete_ = true;
        readResponseHeaders();
        return;
    }
    if ((raw.front() == ' ' || raw.front() == '\t') && !responseHeaders_.empty()) {
        responseHeaders_.back().second += " " + std::string(line);
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    responseHeaders_.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
}

void ASIHTTPRequest::readResponseHeaders()
{
    if (SystemLog::enabled())
        SystemLog::info("dump header %s", describeHeaders(responseHeaders_).c_str());
    readContentLength();
    const auto encoding = responseHeader("Content-Encoding");
    if (encoding && equalsIgnoringCase(trim(*encoding), "gzip"))
        inflater_ = std::make_unique<Inflater>();
    readEncoding();
    readCookies();
    readRedirect();
    readKeepAlive();
}

void ASIHTTPRequest::readContentLength()
{
    auto length = responseHeader("Content-Length");
    if (!length)
        length = responseHeader("X-Zks-Thumbnail-Length");
    char* end = nullptr;
    const unsigned long long value = length ? std::strtoull(length->c_str(), &end, 10) : 0;
    const bool announced = length && end != length->c_str() && (value != 20 || !allowCompressedResponse_);
    if (!announced) {
        showAccurateProgress_ = false;
        return;
    }
    contentLength_ = value;
    // A body handed to a sink is never held here.
    if (bodyGoesToSink())
        return;
    rawResponseData_.reserve(static_cast<std::size_t>(std::min({static_cast<std::uint64_t>(value), largestReservation, maximumResponseSize_})));
}

void ASIHTTPRequest::readEncoding()
{
    responseEncoding_ = defaultResponseEncoding_;
    const auto type = responseHeader("Content-Type");
    if (!type)
        return;
    const std::string text = lower(*type);
    const auto at = text.find("charset=");
    if (at == std::string::npos)
        return;
    std::string charset(trim(std::string_view(text).substr(at + 8, text.find(';', at) - at - 8)));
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
    for (const auto& [name, value] : responseHeaders_)
        if (equalsIgnoringCase(name, "Set-Cookie"))
            SessionCookieStore::shared().setCookieFromHeader(value, address_.host, address_.path);
}

void ASIHTTPRequest::readRedirect()
{
    const int status = responseStatusCode_;
    if (!shouldRedirect_ || (status != 301 && status != 302 && status != 303 && status != 307))
        return;
    const auto location = responseHeader("Location");
    if (!location)
        return;
    CurlURL resolved;
    if (curl_url_set(resolved.handle, CURLUPART_URL, url_.c_str(), 0) != CURLUE_OK
        || curl_url_set(resolved.handle, CURLUPART_URL, location->c_str(), 0) != CURLUE_OK)
        return;
    const auto next = resolved.part(CURLUPART_URL);
    if (!next)
        return;
    url_ = *next;
    needsRedirect_ = true;
}

void ASIHTTPRequest::readKeepAlive()
{
    if (!shouldAttemptPersistentConnection_)
        return;
    const auto connection = responseHeader("Connection");
    const auto keepAlive = responseHeader("Keep-Alive");
    if (!connection || !keepAlive || !equalsIgnoringCase(trim(*connection), "keep-alive"))
        return;
    const long max = parameterNumber(*keepAlive, "max=").value_or(0);
    if (max < 6)
        return;
    canUsePersistentConnection_ = true;
    closeDelay_ = static_cast<double>(parameterNumber(*keepAlive, "timeout=").value_or(static_cast<long>(defaultCloseDelay)));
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
    noteBytesReceived(size);
    if (bodyGoesToSink())
        return sinkBodyBytes(data, size);
    if (!acceptBodyBytes(data, size)) {
        responseTooLarge_ = true;
        return 0;
    }
    try {
        rawResponseData_.append(data, size);
    } catch (const std::exception& e) {
        callbackFailure_ = e.what();
        return 0;
    }
    totalBytesRead_ += size;
    return size;
}

std::size_t ASIHTTPRequest::sinkBodyBytes(const char* data, std::size_t size)
{
    if (size > maximumResponseSize_ - std::min(maximumResponseSize_, sunkBytes_)) {
        responseTooLarge_ = true;
        return 0;
    }
    // The receiver stores bytes as they are; encoded ones would be stored undecoded.
    if (inflater_ || !bodySink_(sunkBytes_, data, size)) {
        callbackFailure_ = "The receiver of the reply refused it";
        return 0;
    }
    sunkBytes_ += size;
    totalBytesRead_ += size;
    return size;
}

// Whether the body stays within its bound, as received and as it decodes.
bool ASIHTTPRequest::acceptBodyBytes(const char* data, std::size_t size)
{
    if (size > maximumResponseSize_ - std::min(maximumResponseSize_, static_cast<std::uint64_t>(rawResponseData_.size())))
        return false;
    return !inflater_ || inflater_->feed(data, size, maximumResponseSize_) <= maximumResponseSize_;
}

// Activity is a whole block of headers or a worthwhile amount of bytes: a
// peer that drips a byte now and then must not hold the request forever.
void ASIHTTPRequest::noteBytesReceived(std::size_t count)
{
    bytesSinceActivity_ += count;
    if (bytesSinceActivity_ >= minimumProgressBytes)
        markActivity();
}

std::size_t ASIHTTPRequest::readCallback(char* buffer, std::size_t size, std::size_t count, void* self)
{
    const long got = static_cast<ASIHTTPRequest*>(self)->readBody(buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<std::size_t>(got);
}

long ASIHTTPRequest::readBody(char* buffer, std::size_t size)
{
    if (cancelled_ || !bodyStream_)
        return -1;
    markActivity();
    return bodyStream_->read(buffer, size);
}

int ASIHTTPRequest::seekCallback(void* self, long long offset, int origin)
{
    auto* request = static_cast<ASIHTTPRequest*>(self);
    if (origin != SEEK_SET || offset < 0 || !request->bodyStream_)
        return CURL_SEEKFUNC_CANTSEEK;
    return request->bodyStream_->seek(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// ---------------------------------------------------------------------------
// Results

std::optional<std::string> ASIHTTPRequest::responseHeader(std::string_view name) const
{
    for (const auto& [key, value] : responseHeaders_)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

std::string ASIHTTPRequest::responseData() const
{
    const auto encoding = responseHeader("Content-Encoding");
    if (!encoding || !equalsIgnoringCase(trim(*encoding), "gzip"))
        return rawResponseData_;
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
    if (encoding && equalsIgnoringCase(trim(*encoding), "gzip"))
        return responseData();
    return std::exchange(rawResponseData_, std::string());
}

std::optional<std::string> ASIHTTPRequest::responseString() const
{
    std::string data = responseData();
    if (data.empty())
        return std::nullopt;
    if (responseEncoding_ == Encoding::Latin1)
        return latin1ToUTF8(data);
    if (!isValidUTF8(data))
        return std::nullopt;
    return data;
}

// ---------------------------------------------------------------------------
// Progress

void ASIHTTPRequest::updateProgress(bool final)
{
    if (downloadProgressDelegate_) {
        const std::uint64_t total = totalSize_ ? totalSize_ : contentLength_;
        double fraction = -1;
        if (total > 0 && (showAccurateProgress_ || totalSize_))
            fraction = std::min(1.0, static_cast<double>(offset_ + totalBytesRead_) / static_cast<double>(total));
        else if (final)
            fraction = 1.0;
        if (fraction >= 0 && fraction != lastDownloadFraction_) {
            lastDownloadFraction_ = fraction;
            deliverProgress(downloadProgressDelegate_, fraction);
        }
    }
    if (uploadProgressDelegate_ && postLength_ > 0) {
        const std::uint64_t total = totalSize_ ? totalSize_ : postLength_;
        const double buffer = static_cast<double>(uploadBufferSize_);
        const double sent = static_cast<double>(offset_ + totalBytesSent_) - buffer;
        const double whole = static_cast<double>(total) - buffer;
        const double fraction = whole <= 0 ? 1.0 : std::clamp(sent / whole, 0.0, 1.0);
        if (fraction != lastUploadFraction_) {
            lastUploadFraction_ = fraction;
            deliverProgress(uploadProgressDelegate_, fraction);
        }
    }
}

void ASIHTTPRequest::deliverProgress(const std::shared_ptr<ProgressDelegate>& delegate, double fraction)
{
    if (onMainThread_ || delegate->takesProgressOnAnyThread()) {
        std::lock_guard lock(progressLock);
        delegate->setProgress(fraction);
        return;
    }
    MainQueue::shared().async([delegate, fraction] {
        std::lock_guard lock(progressLock);
        delegate->setProgress(fraction);
    });
}

// ---------------------------------------------------------------------------
// Ending

Error ASIHTTPRequest::makeError(int code, const std::string& description)
{
    return Error{errorDomain, code, description, Dictionary{{"NSLocalizedDescription", description}}, nullptr};
}

void ASIHTTPRequest::failWithError(Error error)
{
    {
        std::lock_guard lock(cancelledLock_);
        if (complete_ && error_)
            return;
        error_ = std::move(error);
        complete_ = true;
        inProgress_ = false;
    }
    removeTemporaryBodyFile();
    reportToCallback(didFail_);
}

void ASIHTTPRequest::finishRequest()
{
    {
        std::lock_guard lock(cancelledLock_);
        if (complete_)
            return;
        complete_ = true;
        inProgress_ = false;
    }
    removeTemporaryBodyFile();
    reportToCallback(didFinish_);
}

void ASIHTTPRequest::reportToCallback(const Callback& callback)
{
    if (!callback)
        return;
    auto self = shared_from_this();
    if (!reportOnMainQueue_) {
        callback(self);
        return;
    }
    MainQueue::shared().async([callback, self] { callback(self); });
}

void ASIHTTPRequest::cancel()
{
    std::lock_guard lock(cancelledLock_);
    if (cancelled_ || complete_)
        return;
    cancelled_ = true;
    error_ = makeError(RequestCancelledErrorType, "The request was cancelled");
    complete_ = true;
    inProgress_ = false;
    if (activeMulti_)
        curl_multi_wakeup(static_cast<CURLM*>(activeMulti_));
}

}  // namespace tarnwick
