#include "ui/browser/BrowserColumnView.h"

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

}  // namespace tarnwick
