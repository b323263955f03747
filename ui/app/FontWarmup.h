#pragma once

namespace tarnwick {

// The first text a window lays out makes Qt read the machine's whole font
// list through fontconfig, the largest single cost before the login window
// can be drawn. Started first thing, a thread lets fontconfig read it while
// the main thread loads Qt's plugins and builds the window; Qt then finds
// the list ready. fontconfig guards its own start, so both threads may ask.
class FontWarmup {
public:
    static void begin();
};

}  // namespace tarnwick
