/*
 * Keeps the file window's geometry, splitter state and root type in an INI file at settingsPath,
 * opening a fresh QSettings for each call. When nothing usable was stored, restore falls back to
 * roomy, a frame centred on the screen.
 */
#include "ui/toolkit/WindowPlacement.h"

#include "model/Path.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QSplitter>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr const char* geometryKey = "FileWindow/geometry";
constexpr const char* splitKey = "FileWindow/split";
constexpr const char* rootKey = "FileWindow/root";

QSettings settings()
{
    return QSettings(WindowPlacement::settingsPath(), QSettings::IniFormat);
}

}  // namespace

QString WindowPlacement::settingsPath()
{
    return QString::fromStdString(Path::documentDirectory()) + "/windows.ini";
}

QRect WindowPlacement::roomy(const QRect& screen)
{
    // The size is capped at 1180 by 760 but is at most 90% of the screen's width and 85% of its
    // height. A 1280 by 800 screen gives 1152 by 680.
    const QSize size(std::min(1180, screen.width() * 9 / 10), std::min(760, screen.height() * 85 / 100));
    QRect frame(QPoint(), size);
    frame.moveCenter(screen.center());
    return frame;
}

void WindowPlacement::save(const QMainWindow& window, const QSplitter& split, int rootType)
{
    QSettings kept = settings();
    kept.setValue(geometryKey, window.saveGeometry());
    kept.setValue(splitKey, split.saveState());
    // A root type of 0 or below leaves the previously stored root in place.
    if (rootType > 0)
        kept.setValue(rootKey, rootType);
}

int WindowPlacement::restore(QMainWindow& window, QSplitter& split)
{
    QSettings kept = settings();
    const QByteArray geometry = kept.value(geometryKey).toByteArray();
    // restoreGeometry moves a window no screen shows back onto one.
    if (geometry.isEmpty() || !window.restoreGeometry(geometry)) {
        // A window not yet shown may have no screen, so the primary screen is used instead. With
        // no screen at all, the geometry is left alone.
        QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        if (screen)
            window.setGeometry(roomy(screen->availableGeometry()));
    }
    split.restoreState(kept.value(splitKey).toByteArray());
    return kept.value(rootKey, 0).toInt();
}

}  // namespace tarnwick
