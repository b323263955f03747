#include "ui/toolkit/EscapeKey.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>

namespace tarnwick {

void EscapeKey::presses(QWidget* window, QAbstractButton* button)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [target = QPointer<QAbstractButton>(button)] {
        // A button that cannot be pressed by hand is not pressed by the key.
        if (target && target->isEnabled() && target->isVisible())
            target->click();
    });
}

}  // namespace tarnwick
