// Time-outs: the status timer judges whether the peer keeps the exchange
// moving, and a timed-out attempt may be tried again.
#include "http/ASIHTTPRequest.h"

#include <curl/curl.h>

namespace tarnwick {
namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

ASIHTTPRequest::AttemptEnd ASIHTTPRequest::timeOutAttempt()
{
    if (retryCount_ < numberOfTimesToRetryOnTimeout_) {
        ++retryCount_;
        return AttemptEnd::Retry;
    }
    failWithError(makeError(RequestTimedOutErrorType, "The request timed out"));
    return AttemptEnd::Finished;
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

// Activity is a whole block of headers or a worthwhile amount of bytes: a
// peer that drips a byte now and then must not hold the request forever.
void ASIHTTPRequest::noteBytesReceived(std::size_t count)
{
    bytesSinceActivity_ += count;
    if (bytesSinceActivity_ >= minimumProgressBytes)
        markActivity();
}

}  // namespace tarnwick
