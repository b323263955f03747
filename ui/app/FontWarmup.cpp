#include "ui/app/FontWarmup.h"

#include <QFontDatabase>
#include <QStringList>

#include <condition_variable>
#include <fontconfig/fontconfig.h>
#include <mutex>
#include <thread>

namespace tarnwick {

namespace {

struct Handover {
    std::mutex mutex;
    std::condition_variable made;
    bool applicationMade = false;
};

// Never destroyed: a start that ends early (--help, a second instance)
// leaves the thread waiting on it while the process exits.
Handover& handover()
{
    static auto* shared = new Handover;
    return *shared;
}

}  // namespace

void FontWarmup::begin()
{
    std::thread([] {
        // fontconfig does not guard its own start: a second thread asking
        // meanwhile would read the list once more. Qt asks only after this.
        FcInit();
        Handover& shared = handover();
        std::unique_lock lock(shared.mutex);
        shared.made.wait(lock, [&] { return shared.applicationMade; });
        lock.unlock();
        QFontDatabase::families();
    }).detach();
}

void FontWarmup::applicationMade()
{
    Handover& shared = handover();
    {
        std::lock_guard lock(shared.mutex);
        shared.applicationMade = true;
    }
    shared.made.notify_one();
}

}  // namespace tarnwick
