#pragma once

class QWidget;

namespace tarnwick {

// The window a modal box is shown over. A window that deletes itself on
// close (a dialog closed by the very completion that shows the box) would
// take the box with it while it is still open, so its parent chain is
// followed up to the first window that outlives it; none means no parent.
class ModalOwner {
public:
    static QWidget* forBox();
    static QWidget* outliving(QWidget* window);
};

}  // namespace tarnwick
