/*
 * Supplies the icons the windows draw. File icons are looked up by the MIME type of the name's
 * extension and kept per type. Folder images come from compiled-in resources, and
 * initializeResources must run before any of them is loaded.
 */
#include "ui/toolkit/FileIcons.h"

#include <QFileIconProvider>
#include <QHash>
#include <QMimeDatabase>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped here outside tarnwick.
static void initializeImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace tarnwick {

void FileIcons::initializeResources()
{
    initializeImageResources();
    // Without a desktop session no theme is chosen; the Debian icon themes
    // installed with the client carry the file-type icons.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
        QIcon::setThemeName("Adwaita");
}

QIcon FileIcons::iconForFileName(const QString& name)
{
    static QHash<QString, QIcon> byMime;
    static const QMimeDatabase mimes;
    // Only the extension is used, so no file is read. Names with no known extension all get the
    // default type and share one cache entry.
    const QMimeType mime = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    auto found = byMime.find(mime.name());
    if (found != byMime.end())
        return *found;
    // Falls back from the type's own icon to its generic one, then to a plain text icon, then to
    // Qt's file icon.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme("text-x-generic");
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    byMime.insert(mime.name(), icon);
    return icon;
}

QIcon FileIcons::folderIcon()
{
    return image("folder_yellow_closed.png");
}

QIcon FileIcons::image(const QString& name)
{
    static QHash<QString, QIcon> images;
    auto found = images.find(name);
    if (found != images.end())
        return *found;
    QString file = name;
    // Stored as SVG: "folder_yellow_closed.png" loads ":/images/folder_yellow_closed.svg" but is
    // cached under the .png name.
    file.replace(".png", ".svg");
    QIcon icon(":/images/" + file);
    images.insert(name, icon);
    return icon;
}

QIcon FileIcons::applicationIcon()
{
    return QIcon(":/images/tarnwick.svg");
}

}  // namespace tarnwick
