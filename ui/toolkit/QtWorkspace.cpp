#include "ui/toolkit/QtWorkspace.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

namespace tarnwick {

namespace {

// Whether the desktop names an application for the file's type or one of
// the types it is a kind of. Without the query tool nobody can tell: the
// file is handed over and the desktop says what it says.
bool desktopHandles(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QStringList names{type.name()};
    names << type.allAncestors();
    for (const QString& name : names) {
        QProcess query;
        query.start("xdg-mime", {"query", "default", name});
        if (!query.waitForStarted(2000))
            return true;
        if (!query.waitForFinished(2000))
            return true;
        if (!query.readAllStandardOutput().trimmed().isEmpty())
            return true;
    }
    return false;
}

}  // namespace

bool QtWorkspace::openFile(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    // The desktop's opener only fails later, on its own standard error.
    if (!desktopHandles(file))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

bool QtWorkspace::openURL(const std::string& address)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

}  // namespace tarnwick
