#pragma once

class QMessageBox;
class QString;

namespace tarnwick {

// Sizes a question or an alert so a person reads it whole: wide enough that
// the window manager shows its title with the application's name (as far as
// the screen allows), and with long names in its text breakable anywhere,
// so they wrap inside the box instead of pushing it off the screen or
// cutting its buttons.
class MessageBoxFit {
public:
    static void fit(QMessageBox& box);
    // The text with a break allowed inside every long run without spaces.
    static QString breakable(const QString& text);
};

}  // namespace tarnwick
