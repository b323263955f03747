/*
 * Handles drag and drop for the column browser and the side list, and also copy and paste of rows.
 * Dragged rows are written as separator-joined records (uk, display name, source column, file
 * type, full path, can-move flag) together with a mark unique to this handler, so a drop can tell
 * this window's rows from anything else. An event filter on every column viewport and on the side
 * list sends drag events to decide(), which chooses copy, move or refuse and opens folders as they
 * are hovered. An accepted drop runs on the next event-loop turn. For shared folders it first asks
 * about edit permission, then either copies or moves on the service or uploads. An upload first
 * lists the target folder, asks about names already there, and reports through the progress sheet.
 */
#include "ui/browser/BrowserDragDrop.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/QuestionPresenter.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/BrowserColumnView.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/ProgressSheet.h"
#include "ui/browser/SideListModel.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <filesystem>

namespace tarnwick {

namespace {

// Tells drags out of this window apart from rows of another client process.
constexpr const char* windowType = "application/x-tarnwick-window";

AppDataManager& manager()
{
    return AppDataManager::shardAppDataManager();
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // rfind starting at position 0 can only match at the very start of the text.
    return text.rfind(prefix, 0) == 0;
}

// Splits on the whole separator string, so n separators give n+1 fields, and text without one
// gives a single field.
std::vector<std::string> splitFields(const std::string& text)
{
    const std::string separator = BrowserDragDrop::separator;
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
        fields.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    fields.push_back(text.substr(from));
    return fields;
}

QStringList rowTexts(const QMimeData& data)
{
    QStringList texts;
    QDataStream in(data.data(BrowserDragDrop::rowsType));
    in >> texts;
    // A record list that does not decode cleanly counts as no rows at all.
    return in.status() == QDataStream::Ok ? texts : QStringList();
}

std::vector<std::string> localPaths(const QMimeData& data)
{
    std::vector<std::string> paths;
    // Only file URLs become paths; any other URL in the drop is ignored.
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

}  // namespace

BrowserDragDrop::BrowserDragDrop(FileWindowController& window, ProgressSheet& sheet) : QObject(&window), window_(window), sheet_(sheet)
{
    // Combining the process id with this object's address gives a different mark for another
    // client process or another window's handler.
    mark_ = std::to_string(QCoreApplication::applicationPid()) + ":" + std::to_string(reinterpret_cast<quintptr>(this));
    ColumnBrowser* browser = window_.browser();
    // Columns that exist now are adopted here; later ones arrive through columnAdded.
    for (int column = 0; column < browser->columnCount(); ++column)
        adoptColumn(column, static_cast<BrowserColumnView*>(browser->view(column)));
    connect(browser, &ColumnBrowser::columnAdded, this, [this](int column, BrowserColumnView* view) { adoptColumn(column, view); });
    QTreeView* side = window_.sideView();
    side->setAcceptDrops(true);
    side->viewport()->setAcceptDrops(true);
    // Drags over the side list reach eventFilter, which decides what happens instead of the tree
    // view's own handling.
    side->viewport()->installEventFilter(this);
}

BrowserDragDrop::~BrowserDragDrop() = default;

void BrowserDragDrop::adoptColumn(int column, BrowserColumnView* view)
{
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
    // The column index is fixed when the column is adopted; startDrag looks its view up again from
    // the browser.
    view->dragStarter = [this, column] { startDrag(column); };
}

// ---- drag out ------------------------------------------------------------------

std::string BrowserDragDrop::rowText(const fileInformation& entry, std::int64_t column, bool canMove)
{
    const std::string s = separator;
    // The six fields are in a fixed order that draggedFiles reads back by position; for example, a
    // last field of "1" means the row may be moved.
    return entry.uk() + s + entry.displayName() + s + std::to_string(column) + s + std::to_string(entry.fileType()) + s + entry.fullPath() + s +
           (canMove ? "1" : "0");
}

std::vector<Dictionary> BrowserDragDrop::draggedFiles(const QMimeData& data)
{
    std::vector<Dictionary> files;
    for (const QString& text : rowTexts(data)) {
        const auto fields = splitFields(text.toStdString());
        // Anything else is an ordinary path of another application.
        if (fields.size() != 6 || fields[3] != "0")
            continue;
        Dictionary record;
        record.set("uk", fields[0]);
        record.set("displayname", fields[1]);
        // source is the column the row was dragged from, read back as a number and later used to
        // pick which column to refresh after a move.
        record.set("source", std::int64_t{std::atoll(fields[2].c_str())});
        record.set("fullpath", fields[4]);
        record.set("canmove", std::int64_t{std::atoll(fields[5].c_str())});
        files.push_back(record);
    }
    return files;
}

QMimeData* BrowserDragDrop::rowsData(const std::vector<int>& rows, int column) const
{
    QStringList texts;
    QStringList names;
    for (const auto& entry : window_.nodeAtRows(rows, column)) {
        // Each record carries whether the data manager lets that entry move; the drop reads it
        // back as canmove.
        texts << qs(rowText(*entry, column, manager().canMove(*entry)));
        names << qs(entry->displayName());
    }
    QByteArray form;
    QDataStream out(&form, QIODevice::WriteOnly);
    out << texts;
    auto* data = new QMimeData;
    data->setData(rowsType, form);
    // isFromThisWindow compares this mark to recognise this handler's own drags.
    data->setData(windowType, QByteArray::fromStdString(mark_));
    // The names, one per line, serve drop targets that take only plain text.
    data->setText(names.join("\n"));
    return data;
}

QMimeData* BrowserDragDrop::writeRowsWithIndexes(const std::vector<int>& rows, int column)
{
    // Remembered so that decide can refuse a drop back into the column the drag started from.
    draggedColumnIndex_ = column;
    return rowsData(rows, column);
}

QPixmap BrowserDragDrop::draggingImageForRowsWithIndexes(const std::vector<int>& rows, int column) const
{
    QListView* view = window_.browser()->view(column);
    if (!view || rows.empty())
        return QPixmap();
    QRect area;
    for (int row : rows)
        area = area.united(view->visualRect(view->model()->index(row, 0)));
    // Only the part of the rows visible in the viewport is pictured.
    area = area.intersected(view->viewport()->rect());
    const qreal scale = view->devicePixelRatioF();
    // The pixmap is sized in device pixels with a matching ratio, so the grabbed rows stay sharp
    // on high-density screens.
    QPixmap standard(area.size() * scale);
    standard.setDevicePixelRatio(scale);
    standard.fill(Qt::transparent);
    {
        QPainter painter(&standard);
        for (int row : rows) {
            const QRect rect = view->visualRect(view->model()->index(row, 0)).intersected(area);
            if (!rect.isEmpty())
                painter.drawPixmap(rect.topLeft() - area.topLeft(), view->viewport()->grab(rect));
        }
    }
    // A single row gets its picture without a count above it.
    if (rows.size() < 2)
        return standard;

    const QString text = uiFormat("word_items_being_dragged", {std::to_string(rows.size())});
    QFont font = view->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int textHeight = metrics.height() + 6;
    // Wide enough for both the rows and the count: for example, rows 200 wide and text 230 wide
    // give a width of 242.
    const QSize size(std::max(area.width(), metrics.horizontalAdvance(text) + 12), area.height() + textHeight);
    QPixmap image(size * scale);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    const QRectF textRect(6, 0, size.width() - 12, textHeight);
    // A soft black shadow (offset half a point, blurred about five) keeps the
    // white text readable over any background.
    painter.setPen(QColor(0, 0, 0, 40));
    // Twenty-five faint copies, offset from -2 to +2 in each direction, build up the blurred
    // shadow.
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            painter.drawText(textRect.translated(0.5 + dx, 0.5 + dy), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.setPen(QColor(0, 0, 0, 200));
    painter.drawText(textRect.translated(0.5, 0.5), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    // The row picture is drawn below the band that holds the count.
    painter.drawPixmap(0, textHeight, standard);
    return image;
}

std::vector<int> BrowserDragDrop::selectedRows(int column) const
{
    std::vector<int> rows;
    QListView* view = window_.browser()->view(column);
    if (!view)
        return rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.push_back(index.row());
    return rows;
}

void BrowserDragDrop::startDrag(int column)
{
    QListView* view = window_.browser()->view(column);
    std::vector<int> rows = selectedRows(column);
    if (rows.empty())
        return;
    // Sorting keeps the records and the picture in row order.
    std::sort(rows.begin(), rows.end());
    QRect area;
    for (int row : rows)
        area = area.united(view->visualRect(view->model()->index(row, 0)));
    // The drag object belongs to this long-lived object: the column it
    // started in may be removed while it runs.
    auto* drag = new QDrag(this);
    drag->setMimeData(writeRowsWithIndexes(rows, column));
    const QPixmap image = draggingImageForRowsWithIndexes(rows, column);
    drag->setPixmap(image);
    // The count, when shown, sits above the rows.
    const int above = std::max(0, static_cast<int>(image.deviceIndependentSize().height()) - area.intersected(view->viewport()->rect()).height());
    drag->setHotSpot(view->viewport()->mapFromGlobal(QCursor::pos()) - area.topLeft() + QPoint(0, above));
    // Copy is the default action when the target does not choose one.
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

// ---- validating drops ------------------------------------------------------------

std::uint64_t BrowserDragDrop::keyFlag(Qt::KeyboardModifiers keys)
{
    // Alt maps to the option-key flag and Control to the command-key flag that needCopyBySrc
    // reads.
    std::uint64_t flag = 0;
    if (keys & Qt::AltModifier)
        flag |= AppDataManager::optionKeyFlag;
    if (keys & Qt::ControlModifier)
        flag |= AppDataManager::commandKeyFlag;
    return flag;
}

bool BrowserDragDrop::hasFileNames(const QMimeData& data)
{
    return data.hasFormat(rowsType) || data.hasFormat(uriListType);
}

bool BrowserDragDrop::isFromThisWindow(const QMimeData& data) const
{
    // A drop from another window or process carries a different mark and is treated as external.
    return data.hasFormat(rowsType) && data.data(windowType).toStdString() == mark_;
}

bool BrowserDragDrop::isDropTarget(const fileInformation& folder)
{
    // Files, read-only folders, the favorites folder, the share root itself and backup folders
    // never take a drop.
    return !folder.isFile() && !folder.isReadOnly() && !Path::isFavoriteFolder(folder.uk()) && folder.uk() != "/SHAREFOLDER" &&
           !Path::isBackupFolder(folder);
}

void BrowserDragDrop::hoverFolder(const Entry& folder)
{
    // The folder is listed only when the hovered folder changes, so repeated drag moves over it do
    // not list it again.
    if (folder->uk() == lastHoveredFolder_)
        return;
    lastHoveredFolder_ = folder->uk();
    window_.listFolder(folder, {});
}

Qt::DropAction BrowserDragDrop::validateDrop(const QMimeData& data, int& row, int column, Qt::KeyboardModifiers keys)
{
    // Hover mode also opens a folder row under the cursor.
    return decide(data, row, column, keys, true);
}

Qt::DropAction BrowserDragDrop::decide(const QMimeData& data, int& row, int column, Qt::KeyboardModifiers keys, bool hover)
{
    ColumnBrowser* browser = window_.browser();
    if (!hasFileNames(data) || !browser->view(column))
        return Qt::IgnoreAction;
    const bool internal = isFromThisWindow(data);
    // Only this window's own drag back into its starting column counts as the same column.
    const bool sameColumn = internal && column == draggedColumnIndex_;
    Entry onRow = row >= 0 ? browser->nodeAt(row, column) : nullptr;
    // A row index with no node behind it is treated as empty space in the column.
    if (!onRow)
        row = -1;
    // There are three cases. A folder row is the target and is opened while hovering. A file row
    // or empty space in the drag's own column is refused. Anywhere else the drop falls to the
    // column's parent folder.
    if (onRow && !onRow->isFile()) {
        if (hover)
            hoverFolder(onRow);
    } else if (sameColumn) {
        return Qt::IgnoreAction;
    } else {
        row = -1;
    }
    const Entry target = row >= 0 ? onRow : browser->parentForItemsInColumn(column);
    if (!target || !isDropTarget(*target))
        return Qt::IgnoreAction;
    // Data from outside this window is always offered as a copy, that is, an upload.
    if (!internal)
        return Qt::CopyAction;
    const auto files = draggedFiles(data);
    if (files.empty())
        return Qt::IgnoreAction;
    // Dragging the favorites folder itself is refused wherever it goes.
    for (const auto& file : files)
        if (file.stringOr("uk", "") == "/FOLDER/.Favorite.")
            return Qt::IgnoreAction;
    // The first file and the modifier keys decide copy or move for the whole drop.
    if (AppDataManager::needCopyBySrc(files.front(), *target, keyFlag(keys)))
        return Qt::CopyAction;
    // A single file that may not move is refused; among several files, the unmovable ones are
    // filtered out in copyOrMove.
    if (files.size() == 1 && files.front().integerOr("canmove", 0) == 0)
        return Qt::IgnoreAction;
    return Qt::MoveAction;
}

// ---- accepting drops ---------------------------------------------------------------

bool BrowserDragDrop::acceptDrop(const QMimeData& data, int row, int column, Qt::KeyboardModifiers keys)
{
    // What was refused while hovering stays refused, whoever sends the drop.
    if (decide(data, row, column, keys, false) == Qt::IgnoreAction)
        return false;
    // The target is resolved again through the window and checked once more before any work is
    // scheduled.
    const Entry target = row >= 0 ? window_.nodeAtRow(row, column) : window_.browser()->parentForItemsInColumn(column);
    if (!target || target->isFile() || target->isReadOnly() || Path::isFavoriteFolder(target->uk()))
        return false;
    const bool internal = isFromThisWindow(data);
    // Internal drops carry records and external drops carry local paths; the other list stays
    // empty.
    const auto files = internal ? draggedFiles(data) : std::vector<Dictionary>();
    const auto paths = internal ? std::vector<std::string>() : localPaths(data);
    // An upload needs a file form of the target folder to send into.
    if (!internal && !Path::fileFormOfFolder(target->uk()))
        return false;
    const std::uint64_t flags = keyFlag(keys);
    // The question must not be asked inside the drop event: the other
    // application waits for the drop to end.
    QPointer<BrowserDragDrop> self(this);
    // The lambda holds copies of everything it needs, because it runs after the drop event has
    // returned.
    QTimer::singleShot(0, this, [self, internal, files, paths, target, column, flags] {
        // The handler may have been destroyed before the queued call runs.
        if (!self)
            return;
        const int flag = askEditPermission(*target);
        if (flag < 0)
            return;
        if (internal)
            self->copyOrMove(files, target, column, AppDataManager::needCopyBySrc(files.front(), *target, flags), flag);
        else
            self->upload(paths, target, column, flag);
    });
    return true;
}

int BrowserDragDrop::askEditPermission(const fileInformation& target)
{
    // Only folders under the share root ask the question; everywhere else the flag is 0.
    if (!startsWith(target.uk(), "/SHAREFOLDER"))
        return 0;
    const int answer = QuestionPresenter::askOnMainQueue(Questions::editPermission());
    if (answer != 0 && answer != 1)
        return -1;
    // Answer 0 becomes flag 1 (edit permission granted) and answer 1 becomes 0; any other answer
    // returns -1, which cancels.
    return answer == 0 ? 1 : 0;
}

void BrowserDragDrop::uploadLocal(const std::vector<std::string>& paths, const Entry& target, int column)
{
    // Local paths handed in without a drag event pass the same checks as an external drop, and the
    // question is asked right away.
    if (paths.empty() || !target || !isDropTarget(*target) || !Path::fileFormOfFolder(target->uk()))
        return;
    const int flag = askEditPermission(*target);
    if (flag >= 0)
        upload(paths, target, column, flag);
}

void BrowserDragDrop::copyRows(int column, bool cut)
{
    const std::vector<int> rows = selectedRows(column);
    if (rows.empty())
        return;
    // The rows are encoded exactly as for a drag, so paste can read them with draggedFiles.
    std::unique_ptr<QMimeData> data(rowsData(rows, column));
    // Only files travel, as in a drag; folders are left out.
    if (draggedFiles(*data).empty())
        return;
    // Replaces any earlier copy or cut.
    copied_ = std::move(data);
    cut_ = cut;
}

void BrowserDragDrop::pasteRows(int column)
{
    const Entry target = window_.browser()->parentForItemsInColumn(column);
    if (!copied_ || !target || !isDropTarget(*target))
        return;
    const auto files = draggedFiles(*copied_);
    const auto fileFolder = Path::fileFormOfFolder(target->uk());
    for (const auto& file : files) {
        // For example, uk "/A/b.txt" lies in "/A", so pasting it into a folder whose file form is
        // "/A" does nothing.
        const std::string uk = file.stringOr("uk", "");
        // Pasted where it already is: a move changes nothing, a copy would
        // only collide with itself.
        if (uk == "/FOLDER/.Favorite." || (fileFolder && uk.substr(0, uk.rfind('/')) == *fileFolder))
            return;
    }
    const int flag = askEditPermission(*target);
    if (flag < 0)
        return;
    // After a copy, the kept data stays and the same rows can be pasted again.
    const bool copy = !cut_;
    // What was cut is gone from where it was once it moved.
    if (cut_)
        copied_.reset();
    copyOrMove(files, target, column, copy, flag);
}

void BrowserDragDrop::copyOrMove(const std::vector<Dictionary>& files, const Entry& target, int column, bool copy, int flag)
{
    if (files.empty())
        return;
    QPointer<BrowserDragDrop> self(this);
    // finish runs when the service calls back. It clears the busy state and refreshes the given
    // column only when asked; self guards against a handler that is already gone.
    auto finish = [self](bool refresh, int from) {
        if (!self)
            return;
        self->window_.stopBusy();
        if (refresh)
            self->window_.refreshColumn(from);
    };
    const std::string uk = files.front().stringOr("uk", "");
    const std::string name = files.front().stringOr("displayname", "");
    if (copy) {
        window_.startBusy();
        if (files.size() == 1)
            StorageServiceLogic::copyFile(target->uk(), uk, name, flag, [finish, column](int result) { finish(result == 1, column); });
        else
            StorageServiceLogic::copyFiles(target->uk(), files, flag, [finish, column](int) { finish(true, column); });
        return;
    }
    std::vector<Dictionary> movable;
    std::int64_t lowest = column;
    for (const auto& file : files) {
        // Only files marked movable are moved; the others stay where they are.
        if (file.integerOr("canmove", 0) != 1)
            continue;
        movable.push_back(file);
        lowest = std::min(lowest, file.integerOr("source", column));
    }
    if (movable.empty())
        return;
    // The leftmost source column is refreshed: for example, files from columns 2 and 1 give column
    // 1, and a negative source becomes 0.
    const int from = static_cast<int>(std::max<std::int64_t>(lowest, 0));
    window_.startBusy();
    if (files.size() == 1)
        StorageServiceLogic::moveFile(target->uk(), uk, name, flag, [finish, from](int result) { finish(result == 1, from); });
    else
        StorageServiceLogic::moveFiles(target->uk(), movable, flag, [finish, from](int) { finish(true, from); });
}

void BrowserDragDrop::upload(const std::vector<std::string>& paths, const Entry& target, int column, int flag)
{
    if (!Path::fileFormOfFolder(target->uk()))
        return;
    std::vector<std::string> files;
    std::vector<Dictionary> folders;
    for (const auto& path : paths) {
        std::error_code error;
        // With the error_code overloads, a path that fails to stat is neither a directory nor a
        // regular file, and is skipped like any other special file.
        if (std::filesystem::is_directory(path, error))
            folders.push_back(Dictionary{{"filePath", path}, {"serverPath", target->uk()}});
        else if (std::filesystem::is_regular_file(path, error))
            files.push_back(path);
    }
    // Folders alone need no name check and are sent directly.
    if (files.empty()) {
        send({}, {}, folders, target, column, flag);
        return;
    }
    // Which names the folder already holds only a fresh listing can tell.
    QPointer<BrowserDragDrop> self(this);
    window_.startBusy();
    StorageServiceLogic::getFolderInfo(target, false, nullptr, [self, files, folders, target, column, flag](int listed) {
        if (!self)
            return;
        self->window_.stopBusy();
        // Only a successful listing (result 1) goes on to the questions; otherwise the drop ends
        // with nothing sent.
        if (listed == 1)
            self->askAndSend(files, folders, target, column, flag);
    });
}

void BrowserDragDrop::askAndSend(const std::vector<std::string>& files, const std::vector<Dictionary>& folders, const Entry& target, int column,
                                 int flag)
{
    // upload already checked that the target has a file form, so this dereference has a value.
    const std::string fileFolder = *Path::fileFormOfFolder(target->uk());
    std::vector<Dictionary> newFiles;
    std::vector<Dictionary> versions;
    int forAll = -1;
    for (const auto& path : files) {
        const std::string name = std::filesystem::path(path).filename().string();
        Entry current;
        // Children are compared by display name; if several match, the last one is kept.
        for (const auto& child : target->childrensSnapshot())
            if (child->displayName() == name)
                current = child;
        if (!current) {
            // Should the name be taken by the time the file arrives, the
            // service refuses it rather than replacing what is there.
            newFiles.push_back(Dictionary{{"filePath", path}, {"serverPath", fileFolder}, {"uptype", std::string("1")}});
            continue;
        }
        // A folder with the same name blocks only that file, with an alert; the other files go on.
        if (current->isFolder()) {
            AlertView::alertWithTitle("message_folder_exist", name).show();
            continue;
        }
        // forAll holds an answer given with apply-to-all, so later clashes are not asked again.
        int answer = forAll;
        if (answer < 0) {
            bool applyToAll = false;
            answer = QuestionPresenter::askOnMainQueue(Questions::replaceUpload(name), &applyToAll);
            // Cancel, or no answer: nothing of the drop goes up.
            if (answer != 0 && answer != 1)
                return;
            if (applyToAll)
                forAll = answer;
        }
        // Answer 0 uploads a new version over the existing file, identified by its path and
        // timestamp; answer 1 skips this file.
        if (answer == 0)
            versions.push_back(
                Dictionary{{"filePath", path}, {"serverPath", fileFolder + "/" + name}, {"displayName", name}, {"timestamp", current->timestamp()}});
    }
    send(newFiles, versions, folders, target, column, flag);
}

void BrowserDragDrop::send(const std::vector<Dictionary>& files, const std::vector<Dictionary>& versions, const std::vector<Dictionary>& folders,
                           const Entry& target, int column, int flag)
{
    // When the questions left nothing to send, the sheet is not opened.
    if (files.empty() && versions.empty() && folders.empty())
        return;
    sheet_.reset();
    // The sheet's command list is captured in done, so end is given the same list the commands
    // were added to.
    auto transfer = sheet_.commands();
    const std::optional<std::string> editpermission = flag == 1 ? std::optional<std::string>("1") : std::nullopt;
    // pending starts at the number of non-empty parts, for example 2 for new files plus folders;
    // the call that brings it to 0 ends the sheet.
    auto pending = std::make_shared<int>(static_cast<int>(!files.empty()) + static_cast<int>(!versions.empty()) + static_cast<int>(!folders.empty()));
    // The drop as a whole: the first part that did not succeed says how it ended.
    auto how = std::make_shared<TransferEnd>();
    how->download = false;
    how->count = files.size() + versions.size() + folders.size();
    // The name shown is that of the first path in the first non-empty part, taken in the order
    // files, versions, folders.
    for (const auto* part : {&files, &versions, &folders})
        if (how->name.empty() && !part->empty())
            how->name = std::filesystem::path(part->front().stringOr("filePath", "")).filename().string();
    QPointer<BrowserDragDrop> self(this);
    auto done = [self, pending, how, target, column, transfer](int result) {
        if (!self)
            return;
        self->window_.stopBusy();
        // Success lists the target again and then reloads the column; result 4 raises no alert,
        // while any other result does.
        if (result == 1) {
            self->window_.listFolder(target, [self, column] {
                if (self)
                    self->window_.browser()->reloadColumn(column);
            });
        } else if (result != 4) {
            AlertView::alertWithTitle("download_file_failed").show();
        }
        if (how->result == 1)
            how->result = result;
        // The parts of a drop share the sheet; it stays while any runs.
        if (--*pending == 0)
            self->sheet_.end(transfer, *how);
    };
    if (!files.empty()) {
        window_.startBusy();
        for (const auto& command : StorageServiceLogic::uploadFiles(files, editpermission, done))
            sheet_.add(command);
    }
    if (!versions.empty()) {
        window_.startBusy();
        for (const auto& command : StorageServiceLogic::uploadNewVersions(versions, editpermission, done))
            sheet_.add(command);
    }
    if (!folders.empty()) {
        window_.startBusy();
        for (const auto& command : StorageServiceLogic::uploadFolders(folders, editpermission, done))
            sheet_.add(command);
    }
    // The sheet begins only after every part's commands have been added.
    sheet_.begin();
}

// ---- the side list -------------------------------------------------------------------

Qt::DropAction BrowserDragDrop::validateSideDrop(const QModelIndex& item)
{
    const int type = SideListModel::rootType(item);
    // Type 0 means the item belongs to no root, and nothing happens.
    if (type == 0)
        return Qt::IgnoreAction;
    // Hovering the item of another root than the one shown switches again,
    // even when that item was the last one hovered.
    if (type != lastHoveredRootType_ || type != manager().rootNodeType()) {
        lastHoveredRootType_ = type;
        window_.selectRootType(type);
    }
    // Move is reported so the drag stays live over the side list; the drop itself is always
    // refused in sideDragEvent.
    return Qt::MoveAction;
}

// ---- events -------------------------------------------------------------------------

int BrowserDragDrop::rowAt(int column, const QPoint& at) const
{
    QListView* view = window_.browser()->view(column);
    const QModelIndex index = view ? view->indexAt(at) : QModelIndex();
    if (!index.isValid())
        return -1;
    // Near a row's edge the drop falls between rows: onto the column.
    const QRect rect = view->visualRect(index);
    // There is a 2-pixel band at each edge. For a row spanning y 20 to 39, points at y 21 or 38
    // return -1, while y 22 through 37 hit the row.
    if (at.y() < rect.top() + 2 || at.y() > rect.bottom() - 2)
        return -1;
    return index.row();
}

bool BrowserDragDrop::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    // Only enter, move, drop and leave are handled here; every other event passes through.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop && type != QEvent::DragLeave)
        return QObject::eventFilter(watched, event);
    if (watched == window_.sideView()->viewport())
        return sideDragEvent(event);
    ColumnBrowser* browser = window_.browser();
    // The columns are searched on each event because they come and go.
    for (int column = 0; column < browser->columnCount(); ++column)
        if (browser->view(column) && browser->view(column)->viewport() == watched)
            return browserDragEvent(column, watched, event);
    return QObject::eventFilter(watched, event);
}

bool BrowserDragDrop::browserDragEvent(int column, QObject*, QEvent* event)
{
    // Leaving is consumed with nothing to undo.
    if (event->type() == QEvent::DragLeave)
        return true;
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    if (!data || !hasFileNames(*data)) {
        drop->ignore();
        return true;
    }
    int row = rowAt(column, drop->position().toPoint());
    if (event->type() == QEvent::Drop) {
        // The action is taken from decide before acceptDrop, which runs decide again itself and
        // then schedules the work.
        const Qt::DropAction action = decide(*data, row, column, drop->modifiers(), false);
        if (acceptDrop(*data, row, column, drop->modifiers())) {
            drop->setDropAction(action);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    const Qt::DropAction action = validateDrop(*data, row, column, drop->modifiers());
    drop->setDropAction(action);
    // An entered drag that is refused here is still followed, so that a
    // later position may take it.
    if (action != Qt::IgnoreAction || event->type() == QEvent::DragEnter)
        drop->accept();
    else
        drop->ignore();
    return true;
}

bool BrowserDragDrop::sideDragEvent(QEvent* event)
{
    if (event->type() == QEvent::DragLeave)
        return true;
    auto* drop = static_cast<QDropEvent*>(event);
    // Nothing is ever dropped here; hovering only switches the root.
    if (event->type() == QEvent::Drop || !drop->mimeData() || !hasFileNames(*drop->mimeData())) {
        drop->ignore();
        return true;
    }
    // The item under the cursor decides whether the root switches.
    const Qt::DropAction action = validateSideDrop(window_.sideView()->indexAt(drop->position().toPoint()));
    drop->setDropAction(action);
    if (action != Qt::IgnoreAction || event->type() == QEvent::DragEnter)
        drop->accept();
    else
        drop->ignore();
    return true;
}

}  // namespace tarnwick
