#pragma once

namespace tarnwick {

// The first text a window lays out makes Qt read the machine's whole font
// list through fontconfig and then build its own list from it, the largest
// single cost before the login window can be drawn. Started first thing, a
// thread lets fontconfig read it while the main thread loads Qt's plugins;
// once the application object exists the same thread builds Qt's list while
// the main thread sets the application up and builds the window. Qt guards
// its list, so the window waits for the thread at most, never reads twice.
class FontWarmup {
public:
    static void begin();
    // Called once the application object exists: Qt's list needs its
    // platform. Returns once fontconfig has read its list, so that the
    // window's first text does not make Qt read it again beside the thread.
    static void applicationMade();
};

}  // namespace tarnwick
