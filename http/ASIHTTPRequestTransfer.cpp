// One exchange on one pooled connection: libcurl's handle set up for it,
// the loop that runs it and what its end means for the request.
#include "http/ASIHTTPRequest.h"

#include "http/ASIInputStream.h"
#include "http/ConnectionPool.h"
#include "http/HeaderText.h"
#include "http/PooledConnection.h"
#include "http/ProxyCredentialStore.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <array>
#include <curl/curl.h>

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
    case CURLE_USE_SSL_FAILED: return true;
    default: return false;
    }
}

// The peer was reached but its certificate was not trusted.
bool isCertificateFailure(CURLcode code)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return true;
    default: return false;
    }
}

// A scratch list of header lines handed to libcurl for one exchange.
struct CurlHeaderList {
    curl_slist* list = nullptr;
    ~CurlHeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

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

ASIHTTPRequest::Transfer ASIHTTPRequest::runTransfer(PooledConnection& connection)
{
    CurlHeaderList headerList;
    for (const auto& [name, value] : requestHeaders_)
        headerList.add(value.empty() ? name + ";" : name + ": " + value);
    // libcurl would add headers of its own that this client never sends.
    headerList.add("Expect:");
    for (const char* name : {"Accept", "Content-Type"})
        if (std::none_of(requestHeaders_.begin(), requestHeaders_.end(),
                         [&](const auto& h) { return HeaderText::equalsIgnoringCase(h.first, name); }))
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
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE,
                         std::clamp<long>(static_cast<long>(std::min<std::uint64_t>(postLength_, uploadBufferSize)), 16 * 1024, uploadBufferSize));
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

}  // namespace tarnwick
