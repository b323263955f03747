// Making a request, starting it and ending it; its other concerns are
// in the ASIHTTPRequest*.cpp files beside this one.
#include "http/ASIHTTPRequest.h"

#include "http/ASIInputStream.h"
#include "http/GzipSizeCounter.h"
#include "http/ProxyCredentialStore.h"
#include "http/SessionCookieStore.h"
#include "platform/MainQueue.h"
#include "platform/PreferredLanguage.h"
#include "TarnwickVersion.h"

#include <cstdio>
#include <curl/curl.h>
#include <malloc.h>
#include <sys/utsname.h>
#include <thread>

namespace tarnwick {
namespace {

std::atomic<double> defaultTimeOut{30.0};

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

}  // namespace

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
    static const std::string agent =
        std::string("Tarnwick ") + TarnwickVersion::number + " (X11; Linux " + systemVersion() + "; " + PreferredLanguage::current() + ")";
    return agent;
}

void ASIHTTPRequest::clearSession()
{
    SessionCookieStore::shared().clear();
    ProxyCredentialStore::shared().clear();
}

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
