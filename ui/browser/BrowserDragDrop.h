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
    ~BrowserDragDrop() override;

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
    // A folder that takes drops (and uploads and pastes).
    static bool isDropTarget(const fileInformation& folder);

    // ---- the same work without the mouse ----
    // Local files and folders chosen in the file chooser go up into `target`
    // (shown in `column`) as a drop of them would.
    void uploadLocal(const std::vector<std::string>& paths, const Entry& target, int column);
    // Keeps the rows selected in the column for a later paste; a cut moves
    // them, a copy copies them.
    void copyRows(int column, bool cut);
    bool hasCopiedRows() const { return copied_ != nullptr; }
    // Copies or moves the kept rows into the folder shown by the column, as
    // dropping them there would, with the same question.
    void pasteRows(int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void adoptColumn(int column, BrowserColumnView* view);
    bool isFromThisWindow(const QMimeData& data) const;
    static bool hasFileNames(const QMimeData& data);
    QMimeData* rowsData(const std::vector<int>& rows, int column) const;
    // The rows selected in a column; empty when the column is not shown.
    std::vector<int> selectedRows(int column) const;
    // The edit permission for what goes into the target: 1 when the others
    // may edit, 0 when not, -1 when the user cancelled.
    static int askEditPermission(const fileInformation& target);
    Qt::DropAction decide(const QMimeData& data, int& row, int column, Qt::KeyboardModifiers keys, bool hover);
    void hoverFolder(const Entry& folder);
    bool browserDragEvent(int column, QObject* viewport, QEvent* event);
    bool sideDragEvent(QEvent* event);
    int rowAt(int column, const QPoint& at) const;
    // The work after an accepted drop; `flag` is the edit permission asked for.
    void copyOrMove(const std::vector<Dictionary>& files, const Entry& target, int column, bool copy, int flag);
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
    std::unique_ptr<QMimeData> copied_;
    bool cut_ = false;
};

}  // namespace tarnwick
