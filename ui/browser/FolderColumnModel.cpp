/*
 * Builds the rows of one column of the column browser from a folder entry's children, as a list
 * model that views read through data() by role. reload() snapshots the child pointers into rows_
 * and clears thumbs_, the per-row icon cache, to the same length, so both are indexed by the same
 * row. For entries whose fileExt equals photoExt, iconFor() decodes the entry's stored thumbnail
 * bytes once into thumbs_; until those bytes exist it asks for them once through a replaceable
 * static request. When the bytes arrive, the callback finds the row again by pointer and signals a
 * DecorationRole change.
 */
#include "ui/browser/FolderColumnModel.h"

#include "app/AppDataManager.h"
#include "platform/Localization.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/toolkit/UiText.h"

#include <QPixmap>
#include <QPointer>

namespace tarnwick {

namespace {

constexpr int photoExt = 2;
constexpr int thumbnailEdge = 30;

// The default request goes through the queued download. It stores the image on the entry only when
// the result is 1 and the image is non-null, and passes that same test to done, so a failed
// download reports false and leaves the entry's thumbnail as it was.
void requestFromTheService(const std::shared_ptr<fileInformation>& entry, std::function<void(bool)> done)
{
    StorageServiceLogic::downloadThumbnailImageWithQueue(entry, thumbnailEdge, [entry, done](int result, StorageServiceLogic::Image image) {
        if (result == 1 && image)
            entry->setThumb(image);
        done(result == 1 && image);
    });
}

// A function-local static, so the default is set on first use and every model in the process
// shares whatever request is in place.
FolderColumnModel::ThumbnailRequest& thumbnailRequest()
{
    static FolderColumnModel::ThumbnailRequest request = requestFromTheService;
    return request;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// An empty request puts the service default back, so the stored function is never left empty.
void FolderColumnModel::setThumbnailRequest(ThumbnailRequest request)
{
    thumbnailRequest() = request ? std::move(request) : requestFromTheService;
}

QString FolderColumnModel::displayText(const std::string& displayName)
{
    // The longer suffix must be tested first: "Docs.folder.fvrt" loses its 12 characters to become
    // "Docs". Tested with ".fvrt" alone, it would read "Docs.folder".
    if (endsWith(displayName, ".folder.fvrt"))
        return qs(displayName.substr(0, displayName.size() - 12));
    if (endsWith(displayName, ".fvrt"))
        return qs(displayName.substr(0, displayName.size() - 5));
    return qs(displayName);
}

FolderColumnModel::RowLook FolderColumnModel::rowLook(const fileInformation& entry)
{
    RowLook look;
    look.text = displayText(entry.displayName());
    if (!entry.isFile()) {
        if (entry.uk() == "/FOLDER/BackupFolder")
            look.folderImage = "folder_blue_closed.png";
        else if (entry.uk() == "/FOLDER/.Favorite.")
            look.folderImage = "folder_favorite_closed.png";
        else if (entry.isReadOnly() && AppDataManager::isShareFile(entry) && AppDataManager::isTopLevelSharedFolder(entry))
            look.folderImage = "folder_red_closed.png";
        else
            look.folderImage = "folder_yellow_closed.png";
    }
    // The checks below are exclusive and ordered: a lock of any kind wins over copying, and
    // copying wins over read-only. Only files are tested for read-only.
    const auto& manager = AppDataManager::shardAppDataManager();
    if (!entry.lockUserId().empty())
        look.color = entry.lockUserId() == manager.configDefine()->userName() ? TextColor::lockedByMe : TextColor::locked;
    else if (entry.actionType() == "COPY" && entry.actionFileType() == "1") {
        look.color = TextColor::copying;
        // A copy at 40 percent reads "Report.pdf(40%)". The same text feeds the tooltip's lock
        // test and the file-type icon lookup in iconFor.
        look.text += "(" + qs(entry.actionProgress()) + "%)";
    } else if (entry.isFile() && manager.isFileReadOnly(entry))
        look.color = TextColor::readOnly;
    return look;
}

QColor FolderColumnModel::colorFor(TextColor color)
{
    // Picked to read on light and dark palettes alike; normal text is the palette's.
    switch (color) {
    case TextColor::locked: return QColor(0xe0, 0x3c, 0x31);
    case TextColor::lockedByMe: return QColor(0x2e, 0x8b, 0xc0);
    case TextColor::copying: return QColor(0x8c, 0x8c, 0x8c);
    case TextColor::readOnly: return QColor(0xe6, 0x7e, 0x22);
    case TextColor::normal: break;
    }
    // Normal gives an invalid colour, which data() turns into an empty value so the view draws
    // with the palette.
    return QColor();
}

FolderColumnModel::FolderColumnModel(std::shared_ptr<fileInformation> folder, QObject* parent)
    : QAbstractListModel(parent), folder_(std::move(folder))
{
    reload();
}

std::shared_ptr<fileInformation> FolderColumnModel::folder() const
{
    // With no folder of its own, the column follows whatever the shared state's root node is at
    // each call, not the root at construction.
    return folder_ ? folder_ : AppDataManager::shardAppDataManager().rootNode();
}

void FolderColumnModel::reload()
{
    beginResetModel();
    auto shown = folder();
    // When neither a folder nor a root exists, the column is empty rather than failing.
    rows_ = shown ? shown->childrensSnapshot() : fileInformation::Children();
    // thumbs_ must match rows_ in size, because iconFor and the thumbnail callback index it by the
    // same row.
    thumbs_.assign(rows_.size(), QIcon());
    endResetModel();
}

std::shared_ptr<fileInformation> FolderColumnModel::entryAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return nullptr;
    return rows_[row];
}

int FolderColumnModel::rowOf(const fileInformation* entry) const
{
    // Matching is by pointer identity, by linear search. An entry dropped by a later reload gives
    // -1.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == entry)
            return static_cast<int>(i);
    return -1;
}

int FolderColumnModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags FolderColumnModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QIcon FolderColumnModel::iconFor(int row) const
{
    const auto& entry = *rows_[row];
    if (entry.fileExt() == photoExt) {
        if (!thumbs_[row].isNull())
            return thumbs_[row];
        if (auto thumb = entry.thumb()) {
            QPixmap picture;
            // If the stored bytes do not decode, the row falls through to the request. The request
            // returns at once because the entry is already marked.
            if (picture.loadFromData(reinterpret_cast<const uchar*>(thumb->data()), static_cast<uint>(thumb->size()))) {
                thumbs_[row] = QIcon(picture);
                return thumbs_[row];
            }
        }
        // Until a thumbnail arrives, a photo shows the icon for its file name.
        requestThumbnail(row);
        return FileIcons::iconForFileName(qs(entry.displayName()));
    }
    const RowLook look = rowLook(entry);
    if (!look.folderImage.isEmpty())
        return FileIcons::image(look.folderImage);
    return FileIcons::iconForFileName(look.text);
}

// Asked for once per entry: the entry remembers that it was asked, so rows
// scrolled out and back, or shown again in another column, do not ask again.
// The requests go through the bounded thumbnail queue, so drawing never waits.
void FolderColumnModel::requestThumbnail(int row) const
{
    const auto entry = rows_[row];
    if (entry->isStartDownloadThumbnail())
        return;
    entry->setIsStartDownloadThumbnail(true);
    QPointer<const FolderColumnModel> self(this);
    thumbnailRequest()(entry, [self, entry](bool received) {
        if (!received || !self)
            return;
        // The row is looked up again because a reload may have moved or removed the entry since
        // the request. The QPointer check above drops the answer if the model is gone.
        auto* model = const_cast<FolderColumnModel*>(self.data());
        const int at = model->rowOf(entry.get());
        if (at < 0)
            return;
        // The cached icon is cleared rather than filled, so the next iconFor decodes the entry's
        // new thumbnail.
        model->thumbs_[at] = QIcon();
        const QModelIndex changed = model->index(at);
        emit model->dataChanged(changed, changed, {Qt::DecorationRole});
    });
}

std::string FolderColumnModel::folderText(const fileInformation& entry)
{
    // rfind with position 0 tests only whether the identifier starts with "/SHARE". For a fullPath
    // of "/Docs/a.txt" the result is the root label followed by "/Docs"; a path with no slash
    // gives the label alone.
    const std::string root = Localization::text(entry.uk().rfind("/SHARE", 0) == 0 ? "folder_name_sharefolder2" : "folder_name_myfolder2");
    const std::string& path = entry.fullPath();
    const auto slash = path.rfind('/');
    return root + (slash == std::string::npos ? std::string() : path.substr(0, slash));
}

QVariant FolderColumnModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const auto& entry = *rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return rowLook(entry).text;
    case Qt::DecorationRole: return iconFor(index.row());
    case Qt::ForegroundRole: {
        const QColor color = colorFor(rowLook(entry).color);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        // The colour is never the only sign of a lock or of read-only.
        QStringList notes;
        // lockedByMe comes from rowLook, so the tooltip and the text colour agree on whose lock it
        // is.
        if (!entry.lockUserId().empty() && rowLook(entry).color == TextColor::lockedByMe)
            notes << uiText("word_locked_by_me");
        else if (!entry.lockUserId().empty())
            notes << uiFormat("custom_lock_is", {entry.lockUserName()});
        if (AppDataManager::shardAppDataManager().isFileReadOnly(entry))
            notes << uiText("word_readonly");
        // A search hit may come from any folder below the one searched.
        if (entry.isSearchResult())
            notes << uiFormat("custom_in_folder", {folderText(entry)});
        return notes.join("\n");
    }
    // This carries the entry's raw address without ownership. It is valid only while something
    // still holds the entry, such as rows_.
    case EntryRole: return QVariant::fromValue(reinterpret_cast<quintptr>(rows_[index.row()].get()));
    default: return {};
    }
}

}  // namespace tarnwick
