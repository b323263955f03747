#include "ui/app/FontWarmup.h"

#include <fontconfig/fontconfig.h>

#include <thread>

namespace tarnwick {

void FontWarmup::begin()
{
    std::thread([] { FcInit(); }).detach();
}

}  // namespace tarnwick
