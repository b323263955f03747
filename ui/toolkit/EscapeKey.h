#pragma once

class QAbstractButton;
class QWidget;

namespace tarnwick {

// Escape in a dialog-like window presses its Cancel or Close button, as it
// does in a QDialog; these windows are plain top-level widgets, which would
// otherwise ignore the key.
class EscapeKey {
public:
    static void presses(QWidget* window, QAbstractButton* button);
};

}  // namespace tarnwick
