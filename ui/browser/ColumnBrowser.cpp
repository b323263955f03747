/*
 * Shows folders as a row of side-by-side list columns inside a horizontally scrolling strip, each
 * column a BrowserColumnView over its own FolderColumnModel, all drawn by one shared
 * FileDataBrowserCell. Selecting exactly one entry in a column drops every column to its right and
 * then either adds a column for the chosen folder or shows the preview after the last column. The
 * quiet_ flag holds back that cascade while the code itself changes a selection, so reloads and
 * programmatic selections do not open or close columns on their own. Key presses on the columns
 * are filtered here to move between columns and to open files.
 */
#include "ui/browser/ColumnBrowser.h"

#include "app/AppDataManager.h"
#include "ui/browser/BrowserColumnView.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/FileDataBrowserCell.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/browser/PreviewController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace tarnwick {

namespace {
constexpr int columnWidth = 230;
}

// The strip ends with a stretch, so columns inserted at their index pack to the left and the
// preview, inserted after the last column, stays before the stretch.
ColumnBrowser::ColumnBrowser(QWidget* parent) : QWidget(parent)
{
    setObjectName("_browser");
    setAccessibleName(uiText("word_browser"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    strip_ = new QWidget(scroll_);
    stripLayout_ = new QHBoxLayout(strip_);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(1);
    stripLayout_->addStretch(1);
    scroll_->setWidget(strip_);
    layout->addWidget(scroll_);
    cell_ = new FileDataBrowserCell(this);
    preview_ = new PreviewController(strip_);
    preview_->hide();
    // Column 0 has no folder of its own; parentForItemsInColumn gives the root node for it
    // instead.
    addColumn(nullptr);
}

QListView* ColumnBrowser::view(int column) const
{
    return column >= 0 && column < columnCount() ? columns_[column].view : nullptr;
}

FolderColumnModel* ColumnBrowser::model(int column) const
{
    return column >= 0 && column < columnCount() ? columns_[column].model : nullptr;
}

void ColumnBrowser::addColumn(std::shared_ptr<fileInformation> folder)
{
    // The index captured by the lambdas below stays right because columns are only ever removed
    // from the back.
    const int column = columnCount();
    Column added;
    added.view = new BrowserColumnView(strip_);
    added.model = new FolderColumnModel(std::move(folder), added.view);
    added.view->setModel(added.model);
    added.view->setItemDelegate(cell_);
    added.view->setUniformItemSizes(true);
    added.view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    added.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    added.view->setFixedWidth(columnWidth);
    added.view->setObjectName(QString("column%1").arg(column));
    added.view->setAccessibleName(uiText("word_browser_column") + " " + QString::number(column + 1));
    added.view->setDragEnabled(true);
    added.view->installEventFilter(this);
    added.view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(added.view, &QListView::customContextMenuRequested, this,
            [this, column, view = added.view](const QPoint& at) { emit contextMenuRequested(column, view->viewport()->mapToGlobal(at)); });
    // Selections made with quiet_ set do not open or truncate columns.
    connect(added.view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, column] {
        if (!quiet_)
            selectionDidChange(column);
    });
    connect(added.view, &QListView::doubleClicked, this, [this, column](const QModelIndex& index) { emit doubleClicked(index.row(), column); });
    stripLayout_->insertWidget(column, added.view);
    columns_.push_back(added);
    emit columnAdded(column, added.view);
}

void ColumnBrowser::truncateAfter(int column)
{
    // Keeps columns 0 to `column`: with four columns, truncateAfter(1) pops columns 3 and 2.
    // Removal of the views is deferred rather than immediate.
    while (columnCount() > column + 1) {
        Column last = columns_.back();
        columns_.pop_back();
        last.view->removeWhenIdle();
    }
    // The preview always belongs after the last column, so any truncation takes it down, even when
    // no column was removed.
    if (previewShown_) {
        preview_->hide();
        stripLayout_->removeWidget(preview_);
        previewShown_ = false;
    }
}

// Column 0 itself is kept and reloaded, with its selection cleared quietly so no new column opens.
void ColumnBrowser::loadColumnZero()
{
    truncateAfter(0);
    quiet_ = true;
    columns_[0].view->clearSelection();
    columns_[0].model->reload();
    quiet_ = false;
}

void ColumnBrowser::reloadColumn(int column)
{
    if (column < 0 || column >= columnCount())
        return;
    // The selection is kept as entries, not rows, because a reload can reorder or replace rows.
    const auto kept = selectedEntries(column);
    quiet_ = true;
    FolderColumnModel* shown = columns_[column].model;
    shown->reload();
    // An empty selection counts as gone, so every later column is dropped.
    bool stillThere = !kept.empty();
    std::shared_ptr<fileInformation> previewed;
    for (const auto& entry : kept) {
        int row = shown->rowOf(entry.get());
        // A listing brings new entries: a selected file is found again by
        // its key, so the preview shows what the service says now.
        if (row < 0 && entry->isFile()) {
            for (int at = 0; at < shown->rowCount() && row < 0; ++at)
                if (shown->entryAt(at)->uk() == entry->uk())
                    row = at;
            if (row >= 0)
                previewed = shown->entryAt(row);
        }
        // A folder that is not found by pointer, or a file not found by key, makes the later
        // columns stale.
        if (row < 0) {
            stillThere = false;
            continue;
        }
        columns_[column].view->selectionModel()->select(shown->index(row), QItemSelectionModel::Select);
    }
    quiet_ = false;
    // The preview is refreshed only when it sits right after this column; otherwise the later
    // columns already show the old entry.
    if (!stillThere)
        truncateAfter(column);
    else if (previewed && previewShown_ && column == columnCount() - 1)
        preview_->setRepresentedObject(previewed);
}

int ColumnBrowser::lastColumn() const
{
    // The preview counts as one more column: three columns plus a preview give 3.
    return columnCount() - 1 + (previewShown_ ? 1 : 0);
}

std::shared_ptr<fileInformation> ColumnBrowser::parentForItemsInColumn(int column) const
{
    if (column < 0)
        return nullptr;
    // Column 0 lists the root; any other column needs exactly one selected entry in the column
    // before it, and several give null.
    if (column == 0)
        return AppDataManager::shardAppDataManager().rootNode();
    const auto selected = selectedEntries(column - 1);
    return selected.size() == 1 ? selected.front() : nullptr;
}

std::shared_ptr<fileInformation> ColumnBrowser::nodeAt(int row, int column) const
{
    if (column < 0)
        return nullptr;
    // Row -1 stands for the column itself, that is, the folder it lists.
    if (row == -1)
        return parentForItemsInColumn(column);
    FolderColumnModel* shown = model(column);
    return shown ? shown->entryAt(row) : nullptr;
}

std::vector<std::shared_ptr<fileInformation>> ColumnBrowser::selectedEntries(int column) const
{
    std::vector<std::shared_ptr<fileInformation>> entries;
    QListView* shown = view(column);
    if (!shown)
        return entries;
    auto rows = shown->selectionModel()->selectedRows();
    // Sorted so the entries come in row order, whatever order the selection model reports them in.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const auto& index : rows)
        if (auto entry = columns_[column].model->entryAt(index.row()))
            entries.push_back(entry);
    return entries;
}

void ColumnBrowser::selectRow(int row, int column)
{
    QListView* shown = view(column);
    if (!shown || row < 0 || row >= columns_[column].model->rowCount())
        return;
    // The selection is made quietly and then opened directly, so the selectionChanged signal is
    // not emitted for it.
    quiet_ = true;
    const QModelIndex index = columns_[column].model->index(row);
    shown->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    shown->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    shown->scrollTo(index);
    quiet_ = false;
    openAfterSelection(column);
}

void ColumnBrowser::openAfterSelection(int column)
{
    truncateAfter(column);
    const auto selected = selectedEntries(column);
    // Zero or several selected entries leave nothing open to the right.
    if (selected.size() != 1)
        return;
    if (selected.front()->isFile()) {
        preview_->setRepresentedObject(selected.front());
        // At index columnCount() the preview goes after the last column view and before the
        // stretch.
        stripLayout_->insertWidget(columnCount(), preview_);
        preview_->show();
        previewShown_ = true;
    } else {
        addColumn(selected.front());
    }
    // Keep the newest column in sight once the layout has placed it.
    QTimer::singleShot(0, this, [this] { scroll_->horizontalScrollBar()->setValue(scroll_->horizontalScrollBar()->maximum()); });
}

void ColumnBrowser::selectionDidChange(int column)
{
    openAfterSelection(column);
    emit selectionChanged(column);
}

int ColumnBrowser::focusedColumn() const
{
    for (int column = 0; column < columnCount(); ++column)
        if (columns_[column].view->hasFocus())
            return column;
    // -1 when no column view has focus.
    return -1;
}

int ColumnBrowser::keyRow(int column) const
{
    QListView* shown = view(column);
    if (!shown)
        return -1;
    // The current row wins only while it is selected; otherwise the first selected row is used,
    // and -1 when nothing is selected.
    const QModelIndex current = shown->currentIndex();
    if (current.isValid() && shown->selectionModel()->isSelected(current))
        return current.row();
    const auto rows = shown->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void ColumnBrowser::moveFocus(int column, int by)
{
    QListView* target = view(column + by);
    if (!target)
        return;
    target->setFocus();
    // Moving right into a column with nothing selected selects its first row, not quietly, so a
    // folder there opens its own column at once.
    if (by > 0 && !target->selectionModel()->hasSelection() && target->model()->rowCount() > 0)
        target->selectionModel()->setCurrentIndex(target->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
}

bool ColumnBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses are handled; returning true below keeps the key from reaching the list
    // view.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    for (int column = 0; column < columnCount(); ++column) {
        if (columns_[column].view != watched)
            continue;
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            // The desktop's other keyboard way to the context menu, beside
            // the Menu key Qt handles itself: opened at the current row.
            QListView* view = columns_[column].view;
            const QRect row = view->visualRect(view->currentIndex());
            const QPoint at = row.isValid() ? row.center() : QPoint(0, 0);
            emit contextMenuRequested(column, view->viewport()->mapToGlobal(at));
            return true;
        }
        if (key->key() == Qt::Key_Right) {
            moveFocus(column, 1);
            return true;
        }
        // Backspace goes back one column like Left; neither changes any selection.
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Backspace) {
            moveFocus(column, -1);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            // A folder opens in the next column already: Return goes there.
            const int row = keyRow(column);
            // With no selected row, keyRow gives -1 and nodeAt returns the column's own folder, so
            // Return moves focus right.
            const auto entry = nodeAt(row, column);
            if (entry && entry->isFile())
                emit doubleClicked(row, column);
            else if (entry)
                moveFocus(column, 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarnwick
