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
    // fontconfig does not guard its own start: two threads asking at once
    // would each read the whole list. Whoever comes first reads it, the
    // other waits for that.
    std::once_flag fontconfigRead;
    std::mutex mutex;
    std::condition_variable made;
    bool applicationMade = false;
};

void readFontconfig(Handover& shared)
{
    std::call_once(shared.fontconfigRead, [] { FcInit(); });
}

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
        Handover& shared = handover();
        readFontconfig(shared);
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
    readFontconfig(shared);
}

}  // namespace tarnwick
