/*
 * Picks the window a modal box is parented to, skipping windows that delete themselves on close.
 */
#include "ui/toolkit/ModalOwner.h"

#include <QApplication>
#include <QWidget>

namespace tarnwick {

QWidget* ModalOwner::forBox()
{
    return outliving(QApplication::activeWindow());
}

QWidget* ModalOwner::outliving(QWidget* window)
{
    // Climbs to each parent's top-level window; a chain that ends yields null.
    while (window && window->testAttribute(Qt::WA_DeleteOnClose))
        window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    return window;
}

}  // namespace tarnwick
