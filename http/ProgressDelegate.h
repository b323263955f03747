#pragma once

namespace tarnwick {

// Anything that shows how far a transfer has come; always told on the main
// thread, with a fraction from 0 to 1.
class ProgressDelegate {
public:
    virtual ~ProgressDelegate() = default;
    virtual void setProgress(double fraction) = 0;
};

}  // namespace tarnwick
