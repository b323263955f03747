#pragma once

#include "model/fileInformation.h"
#include "platform/Dictionary.h"

#include <QObject>
#include <QPixmap>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QModelIndex;

namespace tarnwick {

class BrowserColumnView;
class FileWindowController;
class ProgressSheet;

// Drag and drop in the file window: rows dragged out of the browser, drops
// onto its columns (copy or move inside the service, uploads of local files
// and folders from other applications) and the side list switching roots
// while a drag hovers over it.
class BrowserDragDrop : public QObject {
    Q_OBJECT
public:
    using Entry = std::shared_ptr<fileInformation>;

    // Our own type for dragged rows: one text a row (a serialised list).
    static constexpr const char* rowsType = "application/x-tarnwick-rows";
    // Local files and folders of other applications.
    static constexpr const char* uriListType = "text/uri-list";
    static constexpr const char* separator = "#ABBA#";

    BrowserDragDrop(FileWindowController& window, ProgressSheet& sheet);

    // ---- drag out ----
    // The six fields of a dragged row: key, name, source column, kind, path, may move.
    static std::string rowText(const fileInformation& entry, std::int64_t column, bool canMove);
    // The dragged files among the texts (folders and foreign texts left out),
    // each with "uk", "displayname", "source", "fullpath" and "canmove".
    static std::vector<Dictionary> draggedFiles(const QMimeData& data);
    // The pasteboard form of the rows, the names as plain text, and the mark
    // of this window; remembers the column.
    QMimeData* writeRowsWithIndexes(const std::vector<int>& rows, int column);
    // The rows as drawn, with the count above them when there are several.
    QPixmap draggingImageForRowsWithIndexes(const std::vector<int>& rows, int column) const;
    std::int64_t draggedColumnIndex() const { return draggedColumnIndex_; }
    // Starts the drag of the rows selected in the column.
    void startDrag(int column);

    // ---- drops on the browser ----
    // None (Qt::IgnoreAction), copy or move. A drop on a file row of another
    // column is retargeted onto the column: `row` becomes -1.
    Qt::DropAction validateDrop(const QMimeData& data, int& row, int column, Qt::KeyboardModifiers keys);
    // False when the drop is refused; the question and the storage calls
    // follow once the drop event has returned.
    bool acceptDrop(const QMimeData& data, int row, int column, Qt::KeyboardModifiers keys);
    // ---- the side list ----
    Qt::DropAction validateSideDrop(const QModelIndex& item);

    // Option (Alt) and Command (Ctrl) as the shared state reads them.
    static std::uint64_t keyFlag(Qt::KeyboardModifiers keys);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void adoptColumn(int column, BrowserColumnView* view);
    bool isFromThisWindow(const QMimeData& data) const;
    static bool hasFileNames(const QMimeData& data);
    static bool isDropTarget(const fileInformation& folder);
    Qt::DropAction decide(const QMimeData& data, int& row, int column, Qt::KeyboardModifiers keys, bool hover);
    void hoverFolder(const Entry& folder);
    bool browserDragEvent(int column, QObject* viewport, QEvent* event);
    bool sideDragEvent(QEvent* event);
    int rowAt(int column, const QPoint& at) const;
    // The work after an accepted drop; `flag` is the edit permission asked for.
    void copyOrMove(const std::vector<Dictionary>& files, const Entry& target, int column, std::uint64_t keys, int flag);
    void upload(const std::vector<std::string>& paths, const Entry& target, int column, int flag);
    // A file of a name the target already holds goes up as its new version
    // only when the user says so; Cancel sends nothing of the drop.
    void askAndSend(const std::vector<std::string>& files, const std::vector<Dictionary>& folders, const Entry& target, int column, int flag);
    void send(const std::vector<Dictionary>& files, const std::vector<Dictionary>& versions, const std::vector<Dictionary>& folders,
              const Entry& target, int column, int flag);

    FileWindowController& window_;
    ProgressSheet& sheet_;
    std::int64_t draggedColumnIndex_ = -1;
    std::string lastHoveredFolder_;
    int lastHoveredRootType_ = 0;
    std::string mark_;
};

}  // namespace tarnwick
