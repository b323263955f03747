#pragma once

#include "http/Encoding.h"
#include "http/ProgressDelegate.h"
#include "platform/Dictionary.h"
#include "platform/Error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

class ASIInputStream;
class GzipSizeCounter;
class PooledConnection;

// One HTTP exchange with the authentication or storage server. The request
// runs on the thread that starts it; libcurl carries the bytes, while
// redirects, cookies, gzip, time-outs, keep-alive and progress are ours.
//
// Left out because no caller switches them on: server credential dialogs
// and their keychain or session store, download straight to a file and
// resuming it, compressed request bodies, bandwidth throttling and proxy
// auto-configuration scripts.
class ASIHTTPRequest : public std::enable_shared_from_this<ASIHTTPRequest> {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    using Callback = std::function<void(const std::shared_ptr<ASIHTTPRequest>&)>;

    static constexpr const char* errorDomain = "ASIHTTPRequestErrorDomain";
    enum ErrorCode {
        ConnectionFailureErrorType = 1,
        RequestTimedOutErrorType = 2,
        AuthenticationErrorType = 3,
        RequestCancelledErrorType = 4,
        UnableToCreateRequestErrorType = 5,
        InternalErrorWhileBuildingRequestType = 6,
        InternalErrorWhileApplyingCredentialsType = 7,
        FileManagementError = 8,
        TooMuchRedirectionErrorType = 9,
        UnhandledExceptionError = 10,
        // The peer's certificate could not be verified (the handshake itself
        // may have worked); told apart from code 1 so the user learns that
        // the server was reached but not trusted.
        SecureCertificateErrorType = 11,
        // A redirect from https to plain http: following it would send the
        // request, and whatever it carries, in clear.
        InsecureRedirectErrorType = 12,
        // The reply, as received or once decoded, is larger than this
        // request allows.
        ResponseTooLargeErrorType = 13,
    };

    // What an in-memory reply may take unless the caller sets another bound.
    static constexpr std::uint64_t defaultMaximumResponseSize = 64ull * 1024 * 1024;
    // A reply must move at least this many bytes within each time-out
    // period; a peer trickling less than that is as stalled as a silent one.
    static constexpr std::uint64_t minimumProgressBytes = 1024;

    static std::shared_ptr<ASIHTTPRequest> requestWithURL(const std::string& url);
    ~ASIHTTPRequest();
    ASIHTTPRequest(const ASIHTTPRequest&) = delete;
    ASIHTTPRequest& operator=(const ASIHTTPRequest&) = delete;

    static void setDefaultTimeOutSeconds(double seconds);
    static double defaultTimeOutSeconds();
    static std::string defaultUserAgentString();
    static std::string base64forData(std::string_view data);
    static std::optional<std::string> uncompressZippedData(std::string_view gz);
    // As above, but none once the plain data would exceed `limit` bytes.
    static std::optional<std::string> uncompressZippedData(std::string_view gz, std::uint64_t limit);
    static std::optional<std::string> compressData(std::string_view data);
    // Forgets the session cookies of the process.
    static void clearSession();

    // Request.
    void addRequestHeader(const std::string& name, const std::string& value);
    const Headers& requestHeaders() const { return requestHeaders_; }
    void setRequestMethod(const std::string& method);
    const std::string& requestMethod() const { return requestMethod_; }
    void appendPostData(std::string_view bytes);
    void appendPostDataFromFile(const std::string& path);
    void setPostBody(std::string body);
    const std::string& postBody() const { return postBody_; }
    void setPostBodyFilePath(const std::string& path);
    void setShouldStreamPostDataFromDisk(bool stream);
    void setTimeOutSeconds(double seconds) { timeOutSeconds_ = seconds; }
    double timeOutSeconds() const { return timeOutSeconds_; }
    void setValidatesSecureCertificate(bool validates) { validatesSecureCertificate_ = validates; }
    // A PEM file of the authorities to trust instead of the system's; empty
    // for the system store.
    void setCACertificatePath(const std::string& path) { caCertificatePath_ = path; }
    void setProxyHost(const std::string& host) { proxyHost_ = host; }
    void setProxyPort(int port) { proxyPort_ = port; }
    void setProxyUsername(const std::string& user) { proxyUsername_ = user; }
    void setProxyPassword(const std::string& password) { proxyPassword_ = password; }
    void setDefaultResponseEncoding(Encoding encoding) { defaultResponseEncoding_ = encoding; }
    void setUploadProgressDelegate(std::shared_ptr<ProgressDelegate> delegate) { uploadProgressDelegate_ = std::move(delegate); }
    void setDownloadProgressDelegate(std::shared_ptr<ProgressDelegate> delegate) { downloadProgressDelegate_ = std::move(delegate); }
    void setOffset(std::uint64_t offset) { offset_ = offset; }
    void setTotalSize(std::uint64_t size) { totalSize_ = size; }
    // The largest body this request accepts, both as it arrives and once
    // gunzipped; a larger reply fails with code 13.
    void setMaximumResponseSize(std::uint64_t bytes) { maximumResponseSize_ = bytes; }
    std::uint64_t maximumResponseSize() const { return maximumResponseSize_; }
    // Takes the body of a 2xx reply as it arrives, in place of the response
    // buffer, with the offset of the bytes within the body; the status and
    // headers are readable by its first call. Other replies (refusals,
    // redirects) are buffered as usual so they can be judged. False ends the
    // exchange with code 10; the maximum response size still bounds the body,
    // and an encoded (gzipped) body is refused rather than handed on raw.
    using BodySink = std::function<bool(std::uint64_t offset, const char* data, std::size_t size)>;
    void setBodySink(BodySink sink) { bodySink_ = std::move(sink); }
    // Sees the body of a 2xx reply as it arrives, once buffered as usual, with
    // the offset of the bytes within it; a body begun again (a retry, a new
    // block of headers) comes again from offset 0. An encoded (gzipped) body
    // is not shown: its bytes are not what the reply will read as.
    using BodyWatcher = std::function<void(std::uint64_t offset, std::string_view bytes)>;
    void setBodyWatcher(BodyWatcher watcher) { bodyWatcher_ = std::move(watcher); }
    void setShouldRedirect(bool redirect) { shouldRedirect_ = redirect; }
    void setShouldUseRFC2616RedirectBehaviour(bool rfc) { shouldUseRFC2616RedirectBehaviour_ = rfc; }
    void setNumberOfTimesToRetryOnTimeout(int times) { numberOfTimesToRetryOnTimeout_ = times; }
    void setShouldAttemptPersistentConnection(bool attempt) { shouldAttemptPersistentConnection_ = attempt; }
    void setAllowCompressedResponse(bool allow) { allowCompressedResponse_ = allow; }
    void setUseCookiePersistance(bool use) { useCookiePersistance_ = use; }
    void setUserInfo(Dictionary info) { userInfo_ = std::move(info); }
    const Dictionary& userInfo() const { return userInfo_; }
    // Told on the thread that ran the request (the main queue for a request
    // started asynchronously on the main thread).
    void setDidStart(Callback callback) { didStart_ = std::move(callback); }
    void setDidFinish(Callback callback) { didFinish_ = std::move(callback); }
    void setDidFail(Callback callback) { didFail_ = std::move(callback); }

    // Running.
    void startSynchronous();
    void startAsynchronous();
    bool isFinished() const { return complete_.load(); }
    bool isExecuting() const { return inProgress_.load(); }
    bool isCancelled() const { return cancelled_.load(); }
    // Safe from any thread: the request ends at once with code 4.
    void cancel();

    // Results.
    int responseStatusCode() const { return responseStatusCode_; }
    std::string responseStatusMessage() const { return responseStatusMessage_; }
    const Headers& responseHeaders() const { return responseHeaders_; }
    std::optional<std::string> responseHeader(std::string_view name) const;
    Encoding responseEncoding() const { return responseEncoding_; }
    std::optional<std::string> responseString() const;
    std::string responseData() const;
    // The body as it came over the wire, without a copy.
    const std::string& rawResponseData() const { return rawResponseData_; }
    // responseData() for a caller that is done with the request: the body
    // is moved out rather than copied, so a 1 MiB range costs no copy here.
    std::string takeResponseData();
    const std::optional<Error>& error() const { return error_; }
    std::string url() const { return url_; }
    std::string originalURL() const { return originalURL_; }
    std::uint64_t contentLength() const { return contentLength_; }
    std::uint64_t totalBytesRead() const { return totalBytesRead_.load(); }
    std::uint64_t totalBytesSent() const { return totalBytesSent_; }
    std::uint64_t postLength() const { return postLength_; }
    bool showAccurateProgress() const { return showAccurateProgress_; }
    int redirectCount() const { return redirectCount_; }
    int retryCount() const { return retryCount_; }
    // Id of the pooled connection the last exchange used, and whether the
    // server let it be kept.
    std::uint64_t connectionId() const { return connectionId_; }
    bool canUsePersistentConnection() const { return canUsePersistentConnection_; }
    double persistentConnectionTimeoutSeconds() const { return closeDelay_; }

private:
    explicit ASIHTTPRequest(std::string url);

    struct Address {
        std::string scheme;
        std::string host;
        int port = 0;
        std::string path;
    };
    enum class AttemptEnd { Finished, Redirect, Retry };

    void main();  // NOLINT(bugprone-exception-escape): named like the entry point, not one; its catch ends the request
    void run();
    bool buildPostBody();
    void buildRequestHeaders();
    void setHeader(const std::string& name, const std::string& value);
    void removeHeader(std::string_view name);
    bool openPostBodyWriteFile();
    void removeTemporaryBodyFile();

    // How one transfer on a connection ended; curlResult -1: it never did
    // (cancelled or timed out).
    struct Transfer {
        bool started = false;
        int curlResult = -1;
        long connectCode = 0;
    };

    AttemptEnd runAttempt();
    bool readAddress();
    static std::optional<Address> parseAddress(const std::string& url);
    void dropCredentialHeaders();
    void resetResponse();
    void applySessionCookies();
    bool openBodyStream();
    AttemptEnd timeOutAttempt();
    Transfer runTransfer(PooledConnection& connection);
    bool configureHandle(void* easy, const Address& address);
    void pollUntilDone(void* multi, int& curlResult);
    bool statusTimerFired();
    bool timedOut(std::chrono::steady_clock::time_point now) const;
    AttemptEnd handleStreamComplete(int curlResult);
    void failWithCurlResult(int curlResult);
    bool performRedirect();

    void headerLine(std::string_view line);
    void readResponseHeaders();
    void readContentLength();
    void readEncoding();
    void readCookies();
    void readRedirect();
    void readKeepAlive();
    std::size_t bodyBytes(const char* data, std::size_t size);
    long readBody(char* buffer, std::size_t size);
    void markActivity()
    {
        lastActivityTime_ = std::chrono::steady_clock::now();
        bytesSinceActivity_ = 0;
    }
    void noteBytesReceived(std::size_t count);
    bool acceptBodyBytes(const char* data, std::size_t size);
    std::size_t sinkBodyBytes(const char* data, std::size_t size);
    void keepRoomFor(std::size_t size);
    bool bodyGoesToSink() const { return bodySink_ && responseStatusCode_ >= 200 && responseStatusCode_ < 300; }

    void updateProgress(bool final);
    void deliverProgress(const std::shared_ptr<ProgressDelegate>& delegate, double fraction);

    void failWithError(Error error);
    void finishRequest();
    void reportToCallback(const Callback& callback);
    static Error makeError(int code, const std::string& description);

    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t readCallback(char* buffer, std::size_t size, std::size_t count, void* self);
    static int seekCallback(void* self, long long offset, int origin);

    // Request.
    std::string url_;
    std::string originalURL_;
    std::string requestMethod_ = "GET";
    Headers requestHeaders_;
    std::string postBody_;
    std::string postBodyFilePath_;
    bool postBodyIsTemporaryFile_ = false;
    bool shouldStreamPostDataFromDisk_ = false;
    std::uint64_t postLength_ = 0;
    bool haveBuiltPostBody_ = false;
    bool haveBuiltRequestHeaders_ = false;
    double timeOutSeconds_;
    int numberOfTimesToRetryOnTimeout_ = 0;
    int retryCount_ = 0;
    bool shouldRedirect_ = true;
    bool shouldUseRFC2616RedirectBehaviour_ = false;
    int redirectCount_ = 0;
    bool needsRedirect_ = false;
    bool validatesSecureCertificate_ = true;
    std::string caCertificatePath_;
    std::string proxyHost_;
    int proxyPort_ = 0;
    std::string proxyUsername_;
    std::string proxyPassword_;
    bool useCookiePersistance_ = true;
    bool shouldAttemptPersistentConnection_ = true;
    bool allowCompressedResponse_ = true;
    Encoding defaultResponseEncoding_ = Encoding::Latin1;
    std::shared_ptr<ProgressDelegate> uploadProgressDelegate_;
    std::shared_ptr<ProgressDelegate> downloadProgressDelegate_;
    std::uint64_t offset_ = 0;
    std::uint64_t totalSize_ = 0;
    Dictionary userInfo_;
    Callback didStart_;
    Callback didFinish_;
    Callback didFail_;

    // Response.
    int responseStatusCode_ = 0;
    std::string responseStatusMessage_;
    Headers responseHeaders_;
    bool headersComplete_ = false;
    std::string rawResponseData_;
    Encoding responseEncoding_ = Encoding::Latin1;
    std::uint64_t contentLength_ = 0;
    std::atomic<std::uint64_t> totalBytesRead_{0};
    std::uint64_t totalBytesSent_ = 0;
    std::uint64_t uploadBufferSize_ = 0;
    bool showAccurateProgress_ = true;
    std::uint64_t maximumResponseSize_ = defaultMaximumResponseSize;
    bool responseTooLarge_ = false;
    BodySink bodySink_;
    BodyWatcher bodyWatcher_;
    // Body bytes of this attempt handed to the sink.
    std::uint64_t sunkBytes_ = 0;
    // Measures a gzipped reply's plain size while it arrives.
    std::unique_ptr<GzipSizeCounter> inflater_;
    std::optional<Error> error_;

    // Exchange.
    std::unique_ptr<ASIInputStream> bodyStream_;
    Address address_;
    std::uint64_t connectionId_ = 0;
    bool canUsePersistentConnection_ = false;
    double closeDelay_ = 2.0;
    std::chrono::steady_clock::time_point lastActivityTime_;
    std::uint64_t bytesSinceActivity_ = 0;
    double lastDownloadFraction_ = -1;
    double lastUploadFraction_ = -1;
    bool onMainThread_ = false;
    bool reportOnMainQueue_ = false;
    std::string curlErrorText_;
    // What went wrong inside one of our libcurl callbacks (out of memory).
    std::string callbackFailure_;

    // Guards cancellation against completion; cancel() comes from any thread.
    mutable std::recursive_mutex cancelledLock_;
    std::atomic<bool> complete_{false};
    std::atomic<bool> inProgress_{false};
    std::atomic<bool> cancelled_{false};
    void* activeMulti_ = nullptr;
    void* currentEasy_ = nullptr;
};

}  // namespace tarnwick
