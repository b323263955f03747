#pragma once

#include "model/fileInformation.h"

#include <QAbstractListModel>
#include <QColor>
#include <QIcon>

#include <functional>
#include <memory>
#include <vector>

namespace tarnwick {

// One column of the column browser: the children of one folder entry as the
// shared state holds them. It keeps only the list of pointers it showed at
// the last reload (the entries are refilled on worker threads), never a
// copy of the entries themselves.
class FolderColumnModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int EntryRole = Qt::UserRole + 1;

    // How a row reads, tested in the order the file window draws rows.
    enum class TextColor { normal, locked, lockedByMe, copying, readOnly };
    struct RowLook {
        QString text;
        // Our folder image's name, or empty for the file-type icon.
        QString folderImage;
        TextColor color = TextColor::normal;
    };
    static RowLook rowLook(const fileInformation& entry);
    static QString displayText(const std::string& displayName);
    static QColor colorFor(TextColor color);
    // The folder an entry lies in, as the user reads paths: "My Folder/Docs".
    static std::string folderText(const fileInformation& entry);

    // A folder of nullptr stands for the current root entry of the shared state.
    explicit FolderColumnModel(std::shared_ptr<fileInformation> folder, QObject* parent = nullptr);

    std::shared_ptr<fileInformation> folder() const;
    // Takes the folder's children anew.
    void reload();
    std::shared_ptr<fileInformation> entryAt(int row) const;
    int rowOf(const fileInformation* entry) const;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // How a photo row asks for its thumbnail; the storage operation by default.
    using ThumbnailRequest = std::function<void(const std::shared_ptr<fileInformation>&, std::function<void(bool)>)>;
    static void setThumbnailRequest(ThumbnailRequest request);

private:
    QIcon iconFor(int row) const;
    void requestThumbnail(int row) const;

    std::shared_ptr<fileInformation> folder_;
    fileInformation::Children rows_;
    mutable std::vector<QIcon> thumbs_;
};

}  // namespace tarnwick
