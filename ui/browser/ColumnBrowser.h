#pragma once

#include "model/fileInformation.h"

#include <QWidget>

#include <memory>
#include <vector>

class QHBoxLayout;
class QListView;
class QScrollArea;

namespace tarnwick {

class BrowserColumnView;
class FileDataBrowserCell;
class FolderColumnModel;
class PreviewController;

// The column browser: one folder a column, the parent of column n + 1 being
// the entry selected in column n, and the preview pane as the column after a
// selected file. Column 0 shows the children of the shared state's root entry.
class ColumnBrowser : public QWidget {
    Q_OBJECT
public:
    explicit ColumnBrowser(QWidget* parent = nullptr);

    // Shows column 0 anew and drops the columns after it.
    void loadColumnZero();
    // Takes column `column`'s folder's children anew; the columns after it
    // stay while the entry selected in it is still there.
    void reloadColumn(int column);
    // The last column, counting the preview of a selected file as one.
    int lastColumn() const;
    int columnCount() const { return static_cast<int>(columns_.size()); }
    // The entry whose children fill the column: the root entry for column 0,
    // the selected entry of the column before otherwise (a file for the preview).
    std::shared_ptr<fileInformation> parentForItemsInColumn(int column) const;
    std::shared_ptr<fileInformation> nodeAt(int row, int column) const;
    std::vector<std::shared_ptr<fileInformation>> selectedEntries(int column) const;
    // Selects one row and opens the column after it, without listing.
    void selectRow(int row, int column);
    QListView* view(int column) const;
    // The column whose view has the keyboard focus, or -1.
    int focusedColumn() const;
    // The row a keyboard command acts on in the column: the current row when
    // selected, else the first selected one; -1 for none.
    int keyRow(int column) const;
    FolderColumnModel* model(int column) const;
    PreviewController* preview() const { return preview_; }
    bool showsPreview() const { return previewShown_; }

signals:
    // The user proposed a selection in a column (already accepted).
    void selectionChanged(int column);
    // A double click, or Return on a selected file.
    void doubleClicked(int row, int column);
    void contextMenuRequested(int column, const QPoint& globalPosition);
    // A column's view was made (column 0 with the browser, the others as
    // folders are selected).
    void columnAdded(int column, BrowserColumnView* view);

private:
    struct Column {
        BrowserColumnView* view = nullptr;
        FolderColumnModel* model = nullptr;
    };
    void addColumn(std::shared_ptr<fileInformation> folder);
    void truncateAfter(int column);
    void openAfterSelection(int column);
    void selectionDidChange(int column);
    void moveFocus(int column, int by);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QScrollArea* scroll_ = nullptr;
    QWidget* strip_ = nullptr;
    QHBoxLayout* stripLayout_ = nullptr;
    FileDataBrowserCell* cell_ = nullptr;
    PreviewController* preview_ = nullptr;
    bool previewShown_ = false;
    bool quiet_ = false;
    std::vector<Column> columns_;
};

}  // namespace tarnwick
