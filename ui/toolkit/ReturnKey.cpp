/*
 * Makes Return or Enter click a window's focused push button, through an event filter parented to
 * that window.
 */
#include "ui/toolkit/ReturnKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace tarnwick {

void ReturnKey::pressesFocusedButton(QWidget* window)
{
    // Parented to the window, the filter is deleted with it.
    window->installEventFilter(new ReturnKey(window));
}

bool ReturnKey::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter carries KeypadModifier, so that modifier is allowed; any other lets the key
    // pass on.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (!button || button->window() != watched || !button->isEnabled() || !button->isVisible())
        return false;
    button->click();
    return true;
}

}  // namespace tarnwick
