#pragma once

#include <QListView>

#include <functional>

namespace tarnwick {

// One column of the column browser. A drag out of it is started by whoever
// set `dragStarter` (the window's drag and drop), which writes our own
// pasteboard form and image; the list view's own drag would remove the rows
// from the model after a move.
class BrowserColumnView : public QListView {
    Q_OBJECT
public:
    explicit BrowserColumnView(QWidget* parent = nullptr) : QListView(parent) {}

    std::function<void()> dragStarter;

    // Removing a column while a drag out of it runs (hovering the side list
    // switches roots) must wait until the drag has returned into this view.
    void removeWhenIdle();

    // Said in the middle of the column while it has no rows (a search that
    // found nothing); empty for none.
    void setEmptyText(const QString& text);
    QString emptyText() const { return emptyText_; }

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool dragging_ = false;
    bool removeAfterDrag_ = false;
    QString emptyText_;
};

}  // namespace tarnwick
