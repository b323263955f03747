/*
 * Switches the link button between flat and raised as it gains and loses the keyboard focus.
 */
#include "ui/toolkit/LinkButton.h"

namespace tarnwick {

LinkButton::LinkButton(QWidget* parent, const char* name, const QString& text) : QPushButton(text, parent)
{
    setObjectName(name);
    setAccessibleName(text);
    setFlat(true);
}

void LinkButton::focusInEvent(QFocusEvent* event)
{
    // Raised while focused so the style draws the focus frame.
    setFlat(false);
    QPushButton::focusInEvent(event);
}

void LinkButton::focusOutEvent(QFocusEvent* event)
{
    // Flat again once the focus leaves.
    setFlat(true);
    QPushButton::focusOutEvent(event);
}

}  // namespace tarnwick
