#pragma once

#include <atomic>

namespace tarnwick {

// The stop button's flag, shared by every running transfer. The first
// waiting operation that sees it takes it (clears it) and ends with result 4.
//
// A transfer may also be stopped on its own: the thread running one of its
// commands is bound to that command's flag, and the waits on that thread
// (and on the workers it hands the command to) honour it as they honour the
// shared one, while the other transfers running at the same time go on.
class TransferStopFlag {
public:
    static void set();
    static void clear();
    // True when the shared flag or this thread's own transfer flag is set.
    static bool isSet();
    // True when either flag was set; both are clear afterwards.
    static bool take();

    // The own flag of the transfer this thread works for, or null.
    static std::atomic<bool>* own();
    static bool isSet(const std::atomic<bool>* own);

    // Binds the calling thread to a transfer's own flag for its lifetime.
    class Scope {
    public:
        explicit Scope(std::atomic<bool>* own);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::atomic<bool>* previous_;
    };

private:
    static std::atomic<bool> flag_;
};

}  // namespace tarnwick
