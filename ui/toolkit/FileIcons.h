#pragma once

#include <QIcon>
#include <QString>

namespace tarnwick {

// Icons of the windows: file types by MIME type from the icon theme (with
// Qt's own icons where the theme has none) and our folder images.
class FileIcons {
public:
    // The icon for a file of this name, chosen by its extension.
    static QIcon iconForFileName(const QString& name);
    static QIcon folderIcon();
    // One of our folder images by its name ("folder_yellow_closed.png").
    static QIcon image(const QString& name);
    static QIcon applicationIcon();
    // Makes the images of the ui library reachable; once, before any window.
    static void initializeResources();
};

}  // namespace tarnwick
