#include "ui/browser/BrowserColumnView.h"

#include <QPainter>

namespace tarnwick {

void BrowserColumnView::removeWhenIdle()
{
    hide();
    if (dragging_) {
        removeAfterDrag_ = true;
        return;
    }
    deleteLater();
}

void BrowserColumnView::startDrag(Qt::DropActions supportedActions)
{
    if (!dragStarter) {
        QListView::startDrag(supportedActions);
        return;
    }
    // A deferred deletion asked for inside the drag's own event loop would
    // run in that loop, under this very call.
    dragging_ = true;
    dragStarter();
    dragging_ = false;
    if (removeAfterDrag_)
        deleteLater();
}

void BrowserColumnView::setEmptyText(const QString& text)
{
    emptyText_ = text;
    setAccessibleDescription(text);
    viewport()->update();
}

void BrowserColumnView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (emptyText_.isEmpty() || (model() && model()->rowCount() > 0))
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
}

}  // namespace tarnwick
