#pragma once

#include <QObject>

class QWidget;

namespace tarnwick {

// Return or Enter on a push button that has the keyboard focus presses it,
// as in a QDialog. The dialog-like windows are plain top-level widgets, in
// which a focused button would otherwise only answer Space, so a person who
// reaches a button with Tab and presses Return would see nothing happen.
class ReturnKey : public QObject {
public:
    static void pressesFocusedButton(QWidget* window);

    // Sees the keys the focused widget left unused on their way up to the
    // window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace tarnwick
