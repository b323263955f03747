#pragma once

#include <QRect>
#include <QString>

class QMainWindow;
class QSplitter;

namespace tarnwick {

// The file window's size, place, splitter widths and root, kept in a
// settings file of its own in the application folder so that the stored
// configuration keeps its fields. The next start shows the window as it was
// left; the first start (or a place no screen shows any more) gets a roomy
// window centred on the screen.
class WindowPlacement {
public:
    static QString settingsPath();
    static void save(const QMainWindow& window, const QSplitter& split, int rootType);
    // Sizes and places the window (not shown yet) and the splitter; returns
    // the root last shown, or 0 when none was kept.
    static int restore(QMainWindow& window, QSplitter& split);
    // A size that shows the columns and the preview whole, within `screen`.
    static QRect roomy(const QRect& screen);
};

}  // namespace tarnwick
