/*
 * Turns sign-in start on and off by writing or deleting a desktop entry in the autostart folder,
 * which entryPath finds.
 */
#include "ui/desktop/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarnwick {

QString Autostart::entryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, and ~/.config is used in its place.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + "/.config";
    return config + "/autostart/tarnwick.desktop";
}

bool Autostart::isOn()
{
    return QFileInfo::exists(entryPath());
}

bool Autostart::setOn(bool on)
{
    const QString path = entryPath();
    // Turning off also succeeds when there was no entry.
    if (!on)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile replaces the file only at commit, so a failed write leaves any old entry whole.
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    entry.write(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tarnwick\n"
        "Exec=tarnwick\n"
        "Icon=tarnwick\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    return entry.commit();
}

}  // namespace tarnwick
