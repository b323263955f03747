// Progress of the upload and the download, told to their delegates.
#include "http/ASIHTTPRequest.h"

#include "platform/MainQueue.h"

#include <algorithm>

namespace tarnwick {
namespace {

// The mutex is recursive, so a delegate whose setProgress leads back into a delivery on the same
// thread does not deadlock.
std::recursive_mutex progressLock;

}  // namespace

void ASIHTTPRequest::updateProgress(bool final)
{
    if (downloadProgressDelegate_) {
        // When totalSize_ is set it takes the place of the announced length, and progress is then
        // shown even when no length was announced.
        const std::uint64_t total = totalSize_ ? totalSize_ : contentLength_;
        double fraction = -1;
        if (total > 0 && (showAccurateProgress_ || totalSize_))
            fraction = std::min(1.0, static_cast<double>(offset_ + totalBytesRead_) / static_cast<double>(total));
        else if (final)
            fraction = 1.0;
        // With no usable total, only the final call reports 1.0; a fraction of -1 means there is
        // nothing to report, and a value equal to the last one is not delivered again.
        if (fraction >= 0 && fraction != lastDownloadFraction_) {
            lastDownloadFraction_ = fraction;
            deliverProgress(downloadProgressDelegate_, fraction);
        }
    }
    if (uploadProgressDelegate_ && postLength_ > 0) {
        const std::uint64_t total = totalSize_ ? totalSize_ : postLength_;
        const double buffer = static_cast<double>(uploadBufferSize_);
        // The bytes first swallowed by the socket buffers are taken off both the sent count and
        // the total. For example, with a 200 KB buffer, a 1 MB total and 600 KB sent, the fraction
        // is 400 / 800 = 0.5.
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
    // Off the main thread the value is posted to the main queue, and the copied shared_ptr keeps
    // the delegate alive until that task runs.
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

}  // namespace tarnwick
