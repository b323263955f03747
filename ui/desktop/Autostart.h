#pragma once

#include <QString>

namespace tarnwick {

// Starting the client when the user signs in to the desktop: a desktop
// entry in the user's autostart folder ($XDG_CONFIG_HOME/autostart).
class Autostart {
public:
    static QString entryPath();
    static bool isOn();
    // False when the entry could not be written or removed.
    static bool setOn(bool on);
};

}  // namespace tarnwick
