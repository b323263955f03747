/*
 * Gives a top-level window hooks its controller fills in. Showing or activating the window calls
 * didBecomeMain, so both can fire in one show. A user close asks shouldClose first, and a hide
 * made by the program calls willClose.
 */
#include "ui/toolkit/ControlledWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace tarnwick {

// Qt::Window keeps the widget a separate top-level window even when it has a parent.
ControlledWindow::ControlledWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

void ControlledWindow::bringForwardCentred(QWidget* window)
{
    // Sized first so the frame used for centring has the window's real size, not a stale or
    // default one.
    window->adjustSize();
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // With no screen at all the window is shown where it already is.
    if (screen) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void ControlledWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (didBecomeMain)
        didBecomeMain();
}

void ControlledWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && didBecomeMain)
        didBecomeMain();
}

void ControlledWindow::closeEvent(QCloseEvent* event)
{
    // An empty shouldClose lets every close through; only a set one that answers false keeps the
    // window open.
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Hiding is how the controllers close their windows, so both the close
// button and a programmatic close end here.
void ControlledWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hides reported by the window system, such as minimizing, are spontaneous and do not call
    // willClose.
    if (!event->spontaneous() && willClose)
        willClose();
}

}  // namespace tarnwick
