#pragma once

namespace tarnwick {

// Anything that shows how far a transfer has come, told a fraction from 0
// to 1 on the main thread, or on the thread of the exchange when it says it
// may be.
class ProgressDelegate {
public:
    virtual ~ProgressDelegate() = default;
    virtual void setProgress(double fraction) = 0;
    // True for a delegate that only stores the fraction where any thread may
    // read it: a hop to the main queue for each piece of a reply would cost
    // a small transfer more than its bytes.
    virtual bool takesProgressOnAnyThread() const { return false; }
};

}  // namespace tarnwick
