#pragma once

// Notes the first paint of a widget that shows what a person waits for, so
// a window benchmark stops its clock when that is on screen, not when the
// data behind it is ready.
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>

namespace tarnwick::bench {

class PaintWatch : public QObject {
public:
    // `ready` says whether a paint now would show it (rows in a column, for
    // one); none: any paint does.
    explicit PaintWatch(QWidget* widget, std::function<bool()> ready = {}) : ready_(std::move(ready)) { widget->installEventFilter(this); }

    bool painted() const { return painted_; }

protected:
    // Set as the paint is handed out; the widget draws before the loop
    // that delivered it returns to the benchmark.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && (!ready_ || ready_()))
            painted_ = true;
        return false;
    }

private:
    std::function<bool()> ready_;
    bool painted_ = false;
};

}  // namespace tarnwick::bench
