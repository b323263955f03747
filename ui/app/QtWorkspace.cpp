/*
 * Hands a local file path or a web address to the desktop's default handler and returns whether it
 * opened; addresses are parsed in strict mode.
 */
#include "ui/app/QtWorkspace.h"

#include <QDesktopServices>
#include <QUrl>

namespace tarnwick {

bool QtWorkspace::openFile(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool QtWorkspace::openURL(const std::string& address)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

}  // namespace tarnwick
