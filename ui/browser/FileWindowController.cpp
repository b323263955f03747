/*
 * Drives the main file window: it builds the toolbar, side list of roots, column browser, status
 * line and a shared name panel, and routes clicks, keys and menu choices either to FileOperations
 * (per-entry actions) or to BrowserDragDrop (copy, paste, local uploads). Nearly every change of
 * what is shown goes through listFolder, which asks the storage service for a folder's children
 * and then reloads a browser column, while a nesting counter keeps the busy indicator up until
 * every pending listing has answered. Search replaces the root node's children with the hits and
 * reloads from column zero, so the browser itself needs no search mode. Jumping to a typed path
 * walks the folders one listing at a time, selecting each match and opening a file if the walk
 * ends on one. Storage-size and watched-upload notifications arrive on any thread and are handed
 * to the main queue, guarded by a QPointer in case the window is gone.
 */
#include "ui/browser/FileWindowController.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/MainQueue.h"
#include "platform/QuestionPresenter.h"
#include "storage/StorageServiceLogic.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/BuildSettings.h"
#include "ui/toolkit/ControlledWindow.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/app/StatusIcon.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/BrowserColumnView.h"
#include "ui/toolkit/WindowPlacement.h"
#include "ui/browser/BrowserDragDrop.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/browser/PreviewController.h"
#include "ui/browser/ProgressSheet.h"
#include "ui/browser/SideListModel.h"
#include "ui/dialogs/NetPrintWindowController.h"
#include "ui/dialogs/WebShareWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Shorthand for the shared AppDataManager, which holds the root node, its type and the
// configuration used throughout this file.
AppDataManager& manager()
{
    return AppDataManager::shardAppDataManager();
}

// Splits on '/' and drops empty pieces, so leading, trailing and doubled slashes vanish: "/a//b/"
// gives {"a", "b"} and "" gives an empty list.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            continue;
        }
        part += c;
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// Cuts at the last slash: "/a/b.txt" gives "/a", and a path with no slash gives an empty string.
std::string withoutLastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// Order matters here: the progress sheet must exist before FileOperations and BrowserDragDrop,
// which keep references to it; the view lambdas that use operations_ only run on later signals,
// after it is set.
FileWindowController::FileWindowController(AppDelegate& application) : application_(application)
{
    setObjectName("FileWindow");
    setWindowIcon(FileIcons::applicationIcon());
    buildViews();
    buildMenus();
    buildRenamePanel();
    progressSheet_ = new ProgressSheet(this);
    operations_ = new FileOperations(*this, *progressSheet_);
    dragDrop_ = new BrowserDragDrop(*this, *progressSheet_);
    // Each dialog is registered with the application so it stays alive while open, and unregisters
    // itself from didClose.
    operations_->webShareOpener = [this](const std::shared_ptr<fileInformation>& entry) {
        auto* dialog = new WebShareWindowController(entry);
        application_.addWindowController(dialog);
        dialog->didClose = [this, dialog] { application_.removeWindowController(dialog); };
        ControlledWindow::bringForwardCentred(dialog);
    };
    operations_->netPrintOpener = [this](const std::shared_ptr<fileInformation>& entry) {
        auto* dialog = new NetPrintWindowController(entry);
        application_.addWindowController(dialog);
        dialog->didClose = [this, dialog] { application_.removeWindowController(dialog); };
        ControlledWindow::bringForwardCentred(dialog);
    };
    resize(1040, 620);

    // The observers can fire on any thread and after the window is destroyed, so each hops to the
    // main queue and checks the QPointer before touching the window.
    QPointer<FileWindowController> self(this);
    storageObserver_ = NotificationCenter::defaultCenter().addObserver("STORAGE_SIZE_CHANGE", [self](const Notification& note) {
        // A missing key yields an empty string, which changedStorageSize rejects because it has no
        // slash.
        const std::string storage = note.userInfo.stringOr("storage", "");
        MainQueue::shared().async([self, storage] {
            if (self)
                self->changedStorageSize(storage);
        });
    });
    watchObserver_ = NotificationCenter::defaultCenter().addObserver("NOTIFICATION_WATCH_FILE_UPLOADED", [self](const Notification& note) {
        const std::string serverPath = note.userInfo.stringOr("watchInfo", "");
        MainQueue::shared().async([self, serverPath] {
            if (self)
                self->watchFileUploaded(serverPath);
        });
    });
}

// The observers capture only a QPointer, but removing them stops further main-queue hops for a
// window that no longer exists.
FileWindowController::~FileWindowController()
{
    NotificationCenter::defaultCenter().removeObserver(storageObserver_);
    NotificationCenter::defaultCenter().removeObserver(watchObserver_);
}

void FileWindowController::buildViews()
{
    actionToolbar_ = addToolBar(uiText("word_toolbar"));
    actionToolbar_->setObjectName("_actionToolbar");
    actionToolbar_->setMovable(false);
    actionToolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Every toolbar entry gets an object name, a themed icon and the same text as its accessible
    // name, so the button reads the same as its label.
    auto addAction = [this](const char* name, const std::string& key, const QString& icon, auto slot) {
        QAction* action = actionToolbar_->addAction(QIcon::fromTheme(icon), uiText(key));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        if (QWidget* button = actionToolbar_->widgetForAction(action))
            button->setAccessibleName(uiText(key));
        return action;
    };
    addAction("uploadFiles", "menu_file_upload_files", "document-send", [this] { uploadFromToolbar(false); });
    addAction("uploadFolder", "menu_file_upload_folder", "folder-new", [this] { uploadFromToolbar(true); });
    addAction("doChangePath", "menu_jump_path", "go-jump", [this] { doChangePath(); });
    addAction("showSetting", "menu_settings", "preferences-system", [this] { showSetting(); });
    addAction("doMakeDeviceId", "menu_device_id", "dialog-password", [this] { doMakeDeviceId(); });
    netprintItem_ = addAction("goNetPrintList", "menu_file_netprint", "printer", [this] { goNetPrintList(); });
    // With network printing switched off in the build the action is removed and deleted, leaving
    // netprintItem_ null.
    if (!BuildSettings::networkPrintEnabled()) {
        actionToolbar_->removeAction(netprintItem_);
        netprintItem_->deleteLater();
        netprintItem_ = nullptr;
    }
    addAction("doLogout", "word_sign_out", "system-log-out", [this] { doLogout(); });

    auto* spacer = new QWidget(actionToolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    actionToolbar_->addWidget(spacer);
    searchType_ = new QComboBox(actionToolbar_);
    searchType_->setObjectName("_searchType");
    searchType_->addItems({uiText("word_search_file_name"), uiText("word_search_author")});
    searchType_->setAccessibleName(uiText("word_search_type"));
    // Enabled only while root type 6 is shown (see showRootType and changePath); index 0 searches
    // by file name.
    searchType_->setEnabled(false);
    actionToolbar_->addWidget(searchType_);
    searchField_ = new QLineEdit(actionToolbar_);
    searchField_->setObjectName("_searchField");
    searchField_->setPlaceholderText(uiText("word_search"));
    searchField_->setAccessibleName(uiText("word_search"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumWidth(200);
    searchField_->setMaximumWidth(320);
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { searchFieldDidChanged(text); });
    actionToolbar_->addWidget(searchField_);

    auto* splitView = new QSplitter(this);
    splitView_ = splitView;
    splitView->setObjectName("_splitView");
    sideView_ = new QTreeView(splitView);
    sideView_->setObjectName("_sideView");
    sideView_->setAccessibleName(uiText("word_side_list"));
    sideModel_ = new SideListModel(sideView_);
    sideView_->setModel(sideModel_);
    sideView_->setHeaderHidden(true);
    sideView_->setRootIsDecorated(false);
    sideView_->setItemsExpandable(false);
    sideView_->expandAll();
    sideView_->setAcceptDrops(true);
    sideView_->setMinimumWidth(160);
    // Selecting a root in the side list switches the browser to that root; programmatic selections
    // elsewhere block this signal to avoid re-entering.
    connect(sideView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { outlineViewSelectionDidChange(); });
    browser_ = new ColumnBrowser(splitView);
    splitView->addWidget(sideView_);
    splitView->addWidget(browser_);
    splitView->setSizes({200, 840});
    splitView->setStretchFactor(1, 1);
    setCentralWidget(splitView);
    connect(browser_, &ColumnBrowser::selectionChanged, this, [this](int column) { browserSelectionDidChange(column); });
    // Key presses in every column view pass through eventFilter so the menu's shortcuts act on the
    // focused column; later columns get the filter as they are added.
    browser_->view(0)->installEventFilter(this);
    connect(browser_, &ColumnBrowser::columnAdded, this, [this](int, BrowserColumnView* view) { view->installEventFilter(this); });
    connect(browser_, &ColumnBrowser::doubleClicked, this, [this](int row, int column) {
        // FileOperations reads the clicked row and column when it acts, so they are stored before
        // the entry is opened.
        operations_->setClicked(row, column);
        openFileInformation(nodeAtRow(row, column));
    });
    connect(browser_, &ColumnBrowser::contextMenuRequested, this, [this](int column, const QPoint& at) {
        QListView* view = browser_->view(column);
        // indexAt gives an invalid index on empty space, whose row() is -1, which prepareMenu
        // treats as a click on the column's empty area.
        const int row = view ? view->indexAt(view->viewport()->mapFromGlobal(at)).row() : -1;
        showFileMenu(column, row, at);
    });
    connect(browser_->preview(), &PreviewController::openFileInformation, this,
            [this](std::shared_ptr<fileInformation> entry) { openFileInformation(entry); });

    fileMenu_ = new QMenu(this);
    fileMenu_->setObjectName("_fileMenu");
    fileMenu_->setAccessibleName(uiText("word_file_menu"));

    kigyoIDLabel_ = new QLabel(this);
    kigyoIDLabel_->setObjectName("_kigyoIDLabel");
    spaceSizeLabel_ = new QLabel(this);
    spaceSizeLabel_->setObjectName("_spaceSizeLabel");
    spaceIndicator_ = new QProgressBar(this);
    spaceIndicator_->setObjectName("_spaceIndicator");
    spaceIndicator_->setAccessibleName(uiText("word_space_level"));
    spaceIndicator_->setRange(0, 10000);
    spaceIndicator_->setTextVisible(false);
    spaceIndicator_->setFixedWidth(140);
    spaceIndicator_->setMaximumHeight(12);
    waittingIndicator_ = new QProgressBar(this);
    waittingIndicator_->setObjectName("_waittingIndicator");
    waittingIndicator_->setAccessibleName(uiText("word_loading"));
    // A range of 0 to 0 makes the bar show indefinite activity; it is shown and hidden by
    // startBusy/stopBusy.
    waittingIndicator_->setRange(0, 0);
    waittingIndicator_->setFixedWidth(80);
    waittingIndicator_->setMaximumHeight(12);
    waittingIndicator_->hide();
    statusBar()->addWidget(kigyoIDLabel_);
    statusBar()->addPermanentWidget(waittingIndicator_);
    statusBar()->addPermanentWidget(spaceSizeLabel_);
    statusBar()->addPermanentWidget(spaceIndicator_);
}

void FileWindowController::buildMenus()
{
    // "Tarnwick" in a title becomes the application's display name (AppDelegate).
    QMenu* app = menuBar()->addMenu("Tarnwick");
    app->setObjectName("applicationMenu");
    QAction* quit = app->addAction(uiText("menu_quit_app"), qApp, [this] { application_.terminate(); });
    quit->setShortcut(QKeySequence::Quit);
    QMenu* go = menuBar()->addMenu(uiText("menu_go"));
    QAction* jump = go->addAction(uiText("menu_jump_path"), this, [this] { doChangePath(); });
    jump->setShortcut(QKeySequence("Ctrl+L"));
    QAction* find = go->addAction(uiText("word_search"), this, [this] {
        searchField_->setFocus();
        searchField_->selectAll();
    });
    find->setShortcut(QKeySequence::Find);
    QAction* reload = go->addAction(uiText("menu_reload"), this, [this] {
        // When the last column is the preview of a file, the folder listing sits one column
        // earlier: with columns 0 to 3 and a preview in 3, column 2 is relisted.
        const int column = browser_->showsPreview() ? browser_->lastColumn() - 1 : browser_->lastColumn();
        if (auto folder = browser_->parentForItemsInColumn(column))
            listFolder(folder, [this, column] { browser_->reloadColumn(column); });
    });
    reload->setShortcut(QKeySequence::Refresh);
    QMenu* help = menuBar()->addMenu(uiText("menu_help"));
    QAction* helpPage = help->addAction(uiText("menu_help_page"), this, [this] { application_.showHelp(); });
    // This help entry stays hidden; it keeps its shortcut and tag.
    helpPage->setProperty("tag", 10001);
    helpPage->setVisible(false);
    helpPage->setShortcut(QKeySequence::HelpContents);
    QAction* about = help->addAction(uiText("menu_about"), this, [this] { application_.showAbout(); });
    about->setObjectName("_about");
    about->setMenuRole(QAction::AboutRole);
}

void FileWindowController::buildRenamePanel()
{
    // One window-modal panel serves both the path jump and askName, so each caller resets the
    // title, label and OK callback before opening it.
    renamePanel_ = new QDialog(this);
    renamePanel_->setObjectName("_renamePanel");
    renamePanel_->setWindowModality(Qt::WindowModal);
    renamePanel_->setWindowTitle(uiText("menu_jump_path"));
    auto* layout = new QVBoxLayout(renamePanel_);
    renameLabel_ = new QLabel(renamePanel_);
    renameLabel_->setObjectName("_renameLabel");
    renameField_ = new QLineEdit(renamePanel_);
    renameField_->setObjectName("_renameField");
    renameField_->setMinimumWidth(360);
    renameField_->setAccessibleName(uiText("input_jump_path_please"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, renamePanel_);
    buttons->button(QDialogButtonBox::Ok)->setText(uiText("alert_ok"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(uiText("alert_ok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(uiText("alert_cancel"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(uiText("alert_cancel"));
    connect(buttons, &QDialogButtonBox::accepted, renamePanel_, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, renamePanel_, &QDialog::reject);
    layout->addWidget(renameLabel_);
    layout->addWidget(renameField_);
    layout->addWidget(buttons);
    connect(renamePanel_, &QDialog::accepted, this, [this] {
        // The callback is moved out of the member and run with the typed text; Cancel never
        // reaches it.
        if (auto ok = std::move(nameSheetOK_))
            ok(renameField_->text());
    });
}

// ---- window events ---------------------------------------------------------

void FileWindowController::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Both the first show and every later activation update the title; the root setup in
    // windowDidBecomeMain runs only once per showing.
    windowDidBecomeMain();
}

void FileWindowController::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        windowDidBecomeMain();
}

void FileWindowController::closeEvent(QCloseEvent* event)
{
    // While transfers run, closing asks first: answer 0 keeps transfers and only hides or
    // minimises the window, answer 1 stops them and goes on closing, any other answer leaves
    // everything as it is.
    if (progressSheet_->running()) {
        enum { keepRunning, stopAndQuit };
        switch (QuestionPresenter::askOnMainQueue(Questions::closeWhileTransfersRun())) {
        case keepRunning:
            event->ignore();
            // Without a tray the window stays reachable in the task bar.
            if (StatusIcon* icon = application_.statusIcon(); icon && icon->canShow()) {
                hide();
                icon->holdWindow();
            } else {
                showMinimized();
            }
            return;
        case stopAndQuit: progressSheet_->stopAll(); break;
        default: event->ignore(); return;
        }
    }
    // The close button ends the application, unless the user cancels over
    // edits that have not reached the service: the window then stays.
    application_.terminate();
    // terminate() may decline, for example over unsent edits; the window is only allowed to close
    // when the application is actually ending.
    if (!application_.isTerminating()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void FileWindowController::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising, and are skipped; an
    // explicit hide saves the placement once and clears visible_ so the next show reruns the root
    // setup.
    if (!event->spontaneous()) {
        if (visible_)
            keepPlacement();
        visible_ = false;
    }
}

void FileWindowController::showPlaced()
{
    // The placement restore returns the root type saved with it; that root is only selected if it
    // is positive, differs from the current one and exists in the side list.
    const int root = WindowPlacement::restore(*this, *splitView_);
    show();
    raise();
    activateWindow();
    if (root > 0 && root != manager().rootNodeType() && sideModel_->indexOfRootType(root).isValid())
        selectRootType(root);
}

void FileWindowController::keepPlacement() const
{
    WindowPlacement::save(*this, *splitView_, manager().rootNodeType());
}

void FileWindowController::windowDidBecomeMain()
{
    const std::string fullName = manager().configDefine()->fullName();
    setWindowTitle(qs(fullName) + " - " + QApplication::applicationDisplayName());
    kigyoIDLabel_->setText(qs(fullName));
    kigyoIDLabel_->setAccessibleName(qs(fullName));
    // visible_ separates a real reappearance from mere reactivation, which must not reload the
    // columns.
    if (visible_)
        return;
    visible_ = true;
    // The root was listed before the window opened (by the sign-in, or
    // before the window was closed) and is shown as it stands; only a side
    // list still on another root (the last session's) follows it.
    const int type = manager().rootNodeType();
    if (!sideView_->selectionModel()->isSelected(sideModel_->indexOfRootType(type)))
        showRootType(type);
    reloadFromFirstColumn();
}

void FileWindowController::reloadFromFirstColumn()
{
    browser_->loadColumnZero();
    // The empty column reads "no results" only while a search is active; otherwise it stays blank.
    static_cast<BrowserColumnView*>(browser_->view(0))->setEmptyText(searchUK_.empty() ? QString() : uiText("word_no_results"));
    showSearchScope();
}

void FileWindowController::showSearchScope()
{
    std::shared_ptr<fileInformation> folder;
    // While searching, the columns show hits rather than a folder, so the scope is described by a
    // new entry built from the uk and path saved when the search began.
    if (!searchUK_.empty()) {
        folder = std::make_shared<fileInformation>();
        folder->setUk(searchUK_);
        folder->setFullPath(searchScopePath_);
    } else {
        // Without a search, the scope is the folder behind the last column.
        folder = browser_->parentForItemsInColumn(browser_->columnCount() - 1);
    }
    if (!folder)
        return;
    // The folder's own path, put as a child's path so the folder text reads it whole.
    auto inside = std::make_shared<fileInformation>();
    inside->setUk(folder->uk());
    inside->setFullPath(folder->fullPath() + "/");
    const QString where = uiFormat("custom_search_in", {FolderColumnModel::folderText(*inside)});
    searchField_->setPlaceholderText(where);
    searchField_->setToolTip(where);
    searchField_->setAccessibleDescription(where);
}

// ---- listing -------------------------------------------------------------------

void FileWindowController::startBusy()
{
    // The counter nests: the indicator appears on the first start and hides only when every start
    // has been matched, and stopBusy at zero does nothing.
    if (busy_++ == 0)
        waittingIndicator_->show();
}

void FileWindowController::stopBusy()
{
    if (busy_ > 0 && --busy_ == 0)
        waittingIndicator_->hide();
}

void FileWindowController::listFolder(const std::shared_ptr<fileInformation>& folder, std::function<void()> then)
{
    startBusy();
    QPointer<FileWindowController> self(this);
    // The callback runs whatever the result: the alert helper gets the result code, and `then` is
    // still called so the column can redraw.
    StorageServiceLogic::getFolderInfo(folder, true, nullptr, [self, then](int result) {
        if (!self)
            return;
        self->stopBusy();
        StorageServiceLogic::showListingAlert(result);
        if (then)
            then();
    });
}

void FileWindowController::outlineViewSelectionDidChange()
{
    const auto rows = sideView_->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return;
    const int type = SideListModel::rootType(rows.front());
    // Rows whose root type is 0 do not switch the browser.
    if (type == 0)
        return;
    selectRootType(type);
}

void FileWindowController::selectRootType(int type)
{
    // The manager's root type is set first, because rootNode() below and the column reload read
    // the node for that type.
    manager().setRootNodeType(type);
    showRootType(type);
    browser_->loadColumnZero();
    listFolder(manager().rootNode(), [this] { reloadFromFirstColumn(); });
}

void FileWindowController::showRootType(int type)
{
    {
        // Clearing the field with signals blocked keeps searchFieldDidChanged from relisting the
        // root in the middle of a switch.
        const QSignalBlocker quiet(searchField_);
        searchField_->clear();
        searchUK_.clear();
    }
    if (type == 6) {
        searchType_->setEnabled(true);
    } else {
        searchType_->setCurrentIndex(0);
        searchType_->setEnabled(false);
    }
    const QModelIndex item = sideModel_->indexOfRootType(type);
    if (item.isValid() && !sideView_->selectionModel()->isSelected(item)) {
        // Blocked so that this programmatic selection does not call outlineViewSelectionDidChange
        // and select the root a second time.
        const QSignalBlocker quiet(sideView_->selectionModel());
        sideView_->selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
        sideView_->viewport()->update();
    }
}

void FileWindowController::browserSelectionDidChange(int column)
{
    showSearchScope();
    const auto selected = browser_->selectedEntries(column);
    // Only a single selected folder is listed; a file, several rows or no row only update the
    // search scope text.
    if (selected.size() != 1 || selected.front()->isFile())
        return;
    QPointer<ColumnBrowser> browser(browser_);
    listFolder(selected.front(), [browser] {
        // The selected folder's children appear in the newly added last column, so that column is
        // the one reloaded; the QPointer covers a browser destroyed before the answer.
        if (browser)
            browser->reloadColumn(browser->columnCount() - 1);
    });
}

std::shared_ptr<fileInformation> FileWindowController::nodeAtRow(int row, int column) const
{
    return browser_->nodeAt(row, column);
}

std::vector<std::shared_ptr<fileInformation>> FileWindowController::nodeAtRows(const std::vector<int>& rows, int column) const
{
    // Rows are sorted so the entries come in display order whatever order the selection gave them;
    // rows with no entry are skipped.
    std::vector<int> ordered = rows;
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::shared_ptr<fileInformation>> entries;
    for (int row : ordered)
        if (auto entry = nodeAtRow(row, column))
            entries.push_back(entry);
    return entries;
}

// ---- search ----------------------------------------------------------------------

void FileWindowController::searchFieldDidChanged(const QString& text)
{
    // Clearing the field ends the search and relists the root so the columns show folders again.
    if (text.isEmpty()) {
        searchUK_.clear();
        listFolder(manager().rootNode(), [this] { reloadFromFirstColumn(); });
        return;
    }
    // The scope is fixed by the first letter typed and reused by later letters; when the last
    // column is a file's preview, the folder before it is used.
    if (searchUK_.empty()) {
        auto folder = browser_->parentForItemsInColumn(browser_->lastColumn());
        if (folder && folder->isFile())
            folder = browser_->parentForItemsInColumn(browser_->lastColumn() - 1);
        if (!folder)
            return;
        searchUK_ = folder->uk();
        searchScopePath_ = folder->fullPath();
        showSearchScope();
    }
    startBusy();
    QPointer<FileWindowController> self(this);
    // The last argument is true when the first search type (file name) is chosen.
    StorageServiceLogic::searchFolder(searchUK_, text.toStdString(), searchType_->currentIndex() == 0,
                                      [self, text](int result, std::optional<StorageServiceLogic::EntryList> hits) {
                                          if (!self)
                                              return;
                                          self->stopBusy();
                                          // Each letter typed starts a search; one answered late
                                          // is for a keyword no longer in the field.
                                          if (result != 1 || !hits || self->searchField_->text() != text)
                                              return;
                                          // Hits are marked and then installed as the root's
                                          // children under the root's lock, since other code reads
                                          // that list; column zero then shows them.
                                          for (const auto& hit : *hits)
                                              hit->setIsSearchResult(true);
                                          auto root = manager().rootNode();
                                          {
                                              std::lock_guard lock(root->monitor());
                                              root->childrens() = *hits;
                                          }
                                          self->reloadFromFirstColumn();
                                      });
}

// ---- jump to a path -------------------------------------------------------------

void FileWindowController::doChangePath()
{
    // The prefilled text starts with the localised word for the current root, so the shown path
    // reads the way changePath expects it back.
    const std::string rootWord = Localization::text(manager().rootNodeType() == 6 ? "folder_name_sharefolder2" : "folder_name_myfolder2");
    std::string path;
    // A file's preview ends the columns, so its folder is used instead: "/a/b.txt" gives "/a".
    if (auto shown = browser_->parentForItemsInColumn(browser_->lastColumn()))
        path = shown->isFile() ? withoutLastComponent(shown->fullPath()) : shown->fullPath();
    renameField_->setText(qs(rootWord + path));
    // The shared panel may have been left titled by askName, so the jump texts are restored each
    // time.
    renamePanel_->setWindowTitle(uiText("menu_jump_path"));
    renameLabel_->setText(uiText("input_jump_path_please"));
    renameField_->setAccessibleName(renameLabel_->text());
    renameField_->setFocus();
    nameSheetOK_ = [this](const QString& text) { changePath(text); };
    renamePanel_->open();
}

void FileWindowController::askName(const QString& label, const QString& text, int selectLength, std::function<void(const QString&)> ok)
{
    renamePanel_->setWindowTitle(label);
    renameLabel_->setText(label);
    renameField_->setAccessibleName(label);
    renameField_->setText(text);
    // A negative length selects the whole text; otherwise the first selectLength characters, e.g.
    // 6 on "report.pdf" selects "report".
    if (selectLength < 0)
        renameField_->selectAll();
    else
        renameField_->setSelection(0, selectLength);
    renameField_->setFocus();
    nameSheetOK_ = std::move(ok);
    renamePanel_->open();
}

void FileWindowController::changePath(const QString& text)
{
    auto parts = pathComponents(text.toStdString());
    if (parts.empty())
        return;
    const std::string first = parts.front();
    int type = 0;
    // Only these four first components are accepted: e.g. "My Folder/docs/a.txt" gives type 1 and
    // the walk {"docs", "a.txt"}; any other first word does nothing.
    if (first == "共有フォルダ" || first == "Shared Folder")
        type = 6;
    else if (first == "マイフォルダ" || first == "My Folder")
        type = 1;
    else
        return;
    parts.erase(parts.begin());
    {
        // Search is cleared and the side selection changed with signals blocked, so neither the
        // search handler nor the side list starts its own listing of the root.
        const QSignalBlocker quiet(searchField_);
        searchField_->clear();
        searchUK_.clear();
    }
    manager().setRootNodeType(type);
    searchType_->setEnabled(type == 6);
    if (type != 6)
        searchType_->setCurrentIndex(0);
    {
        const QSignalBlocker quiet(sideView_->selectionModel());
        sideView_->selectionModel()->select(sideModel_->indexOfRootType(type), QItemSelectionModel::ClearAndSelect);
    }
    reloadFromFirstColumn();
    // The walk starts from the new root in column 0 and goes one column deeper per path component.
    selectFolder(manager().rootNode(), parts, 0);
}

void FileWindowController::selectFolder(const std::shared_ptr<fileInformation>& folder, std::vector<std::string> path, int column)
{
    QPointer<FileWindowController> self(this);
    // Each step waits for its folder's listing, because the children it matches against only exist
    // after the service answers; path is captured by value for the recursion.
    listFolder(folder, [self, folder, path, column] {
        if (!self)
            return;
        self->browser_->reloadColumn(column);
        if (path.empty())
            return;
        std::shared_ptr<fileInformation> match;
        // Names are compared with displayName; with several equal names the last one wins, and a
        // name with no match ends the walk silently.
        for (const auto& child : folder->childrensSnapshot())
            if (child->displayName() == path.front())
                match = child;
        if (!match)
            return;
        // A file ends the walk and is opened through openHandler_ when one is set, otherwise
        // through FileOperations.
        if (match->isFile()) {
            if (self->openHandler_)
                self->openHandler_(match);
            else
                self->operations_->openFileByPath(match);
            return;
        }
        const auto* model = self->browser_->model(column);
        // The folder's row is selected in the current column before its own listing fills the next
        // column.
        self->browser_->selectRow(model ? model->rowOf(match.get()) : -1, column);
        self->selectFolder(match, std::vector<std::string>(path.begin() + 1, path.end()), column + 1);
    });
}

// ---- status line and refresh ---------------------------------------------------

void FileWindowController::changedStorageSize(const std::string& storage)
{
    const auto slash = storage.find('/');
    // The text must have exactly one slash, "used/quota"; anything else is ignored.
    if (slash == std::string::npos || storage.find('/', slash + 1) != std::string::npos)
        return;
    const std::string used = storage.substr(0, slash);
    const std::string quota = storage.substr(slash + 1);
    auto& config = *manager().configDefine();
    config.setUsedSpaceSize(used);
    config.setSpaceSize(quota);
    // Both parts are parsed as numbers; non-numeric text gives 0.
    const double usedBytes = std::atof(used.c_str());
    const double quotaBytes = std::atof(quota.c_str());
    const QString text = uiText("word_space_status") + qs(AppDataManager::formatFileSize(static_cast<std::int64_t>(usedBytes))) + "/" +
                         qs(AppDataManager::formatFileSize(static_cast<std::int64_t>(quotaBytes)));
    spaceSizeLabel_->setText(text);
    spaceSizeLabel_->setAccessibleName(text);
    // The level is a percentage and the bar's 0 to 10000 range holds hundredths of it: 250 used of
    // 1000 gives 25, shown as 2500. A zero quota shows 0.
    const double level = quotaBytes > 0 ? usedBytes / quotaBytes * 100 : 0;
    spaceIndicator_->setValue(static_cast<int>(level * 100));
    spaceIndicator_->setProperty("level", level);
}

void FileWindowController::watchFileUploaded(const std::string& serverPath)
{
    // Columns are searched from the deepest up, and only the first folder holding the uploaded
    // file is relisted.
    for (int column = browser_->columnCount() - 1; column >= 0; --column) {
        auto folder = browser_->parentForItemsInColumn(column);
        if (!folder)
            continue;
        for (const auto& child : folder->childrensSnapshot()) {
            // The server path is rebuilt by prefixing "/FILE" when the child's uk starts with it,
            // else "/SHAREFILE"; a match on the uk itself also counts.
            const std::string path = (child->uk().rfind("/FILE", 0) == 0 ? "/FILE" : "/SHAREFILE") + child->fullPath();
            if (path != serverPath && child->uk() != serverPath)
                continue;
            listFolder(folder, [this, column] { browser_->reloadColumn(column); });
            return;
        }
    }
}

// ---- actions ----------------------------------------------------------------------

void FileWindowController::uploadIntoShownFolder(const std::vector<std::string>& paths)
{
    const int column = browser()->lastColumn();
    const auto folder = browser()->parentForItemsInColumn(column);
    // Local paths go only into the folder behind the last column, and only when BrowserDragDrop
    // accepts it as a drop target; otherwise an alert is shown.
    if (!folder || !BrowserDragDrop::isDropTarget(*folder)) {
        AlertView::alertWithTitle("message_cannot_upload_here").show();
        return;
    }
    dragDrop_->uploadLocal(paths, folder, column);
}

void FileWindowController::doLogout()
{
    QPointer<FileWindowController> self(this);
    // Unsent edits are settled first; the sign-out runs only from the callback, if the window
    // still exists.
    application_.settleUnsentEdits([self] {
        if (self)
            self->signOut();
    });
}

void FileWindowController::signOut()
{
    startBusy();
    QPointer<FileWindowController> self(this);
    // The cleanup runs whatever the result: the root's children are emptied under its lock, the
    // columns redrawn, every window closed and the login window shown before the cache is cleared.
    StorageServiceLogic::commonLogoutWithComple([self](int) {
        if (!self)
            return;
        self->stopBusy();
        auto root = manager().rootNode();
        {
            std::lock_guard lock(root->monitor());
            root->childrens().clear();
        }
        self->reloadFromFirstColumn();
        self->application_.closeAllWindows();
        self->application_.showLoginWindow();
        manager().clearCache();
    });
}

void FileWindowController::showSetting()
{
    application_.showSettingWindow(false);
}

void FileWindowController::doMakeDeviceId()
{
    application_.showDeviceIDWindow();
}

void FileWindowController::openFileInformation(const std::shared_ptr<fileInformation>& entry)
{
    if (!entry)
        return;
    // openHandler_, when set, takes the place of FileOperations for every open coming through this
    // window.
    if (openHandler_)
        openHandler_(entry);
    else
        operations_->openFileInformation(entry);
}

void FileWindowController::goNetPrintList()
{
    startBusy();
    QPointer<FileWindowController> self(this);
    StorageServiceLogic::getNetPrintInfo([self](int result, std::optional<std::vector<Dictionary>> list) {
        if (!self)
            return;
        self->stopBusy();
        // Only result 1 with a list replaces the manager's print list and opens the print window.
        if (result != 1 || !list)
            return;
        manager().netPrintList() = std::move(*list);
        self->application_.showPrintWindow();
    });
}

void FileWindowController::uploadFromToolbar(bool folders)
{
    const int column = browser_->columnCount() - 1;
    // The target is the folder behind the last column; FileOperations decides whether an upload
    // can go there.
    operations_->uploadInto(browser_->parentForItemsInColumn(column), column, folders);
}

bool FileWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on a column view are handled here; keys columnKey does not use fall through
    // to the base filter.
    if (event->type() == QEvent::KeyPress)
        for (int column = 0; column < browser_->columnCount(); ++column)
            if (browser_->view(column) == watched)
                return columnKey(column, *static_cast<QKeyEvent*>(event)) || QMainWindow::eventFilter(watched, event);
    return QMainWindow::eventFilter(watched, event);
}

bool FileWindowController::columnKey(int column, const QKeyEvent& key)
{
    const int row = browser_->keyRow(column);
    const QKeyCombination pressed = key.keyCombination();
    // The entries' keys as the menu shows them; they act on the row as a
    // click on it would, or on the column for a new folder.
    for (const char* name : {"doMenuRename", "doMenuDelete", "doMenuMakeFolder"}) {
        // The shortcut of each menu action is compared with the pressed keys, so changing a
        // shortcut in FileOperations changes the key here too.
        const QKeySequence shown = operations_->action(name)->shortcut();
        if (shown.isEmpty() || shown[0] != pressed)
            continue;
        const bool onColumn = std::string(name) == "doMenuMakeFolder";
        // Rename and delete need a focused row; a new folder acts on the column. A matching key is
        // consumed even when no row was focused.
        if (onColumn || row >= 0)
            operations_->runFromKeyboard(name, column, onColumn ? -1 : row);
        return true;
    }
    // Copy and cut share one call; the flag marks a cut.
    if (key.matches(QKeySequence::Copy) || key.matches(QKeySequence::Cut)) {
        dragDrop_->copyRows(column, key.matches(QKeySequence::Cut));
        return true;
    }
    if (key.matches(QKeySequence::Paste)) {
        dragDrop_->pasteRows(column);
        return true;
    }
    return false;
}

void FileWindowController::showFileMenu(int column, int row, const QPoint& at)
{
    // The menu is rebuilt per click from what prepareMenu allows, and not shown at all when
    // nothing applies.
    fileMenu_->clear();
    operations_->prepareMenu(fileMenu_, column, row);
    if (!fileMenu_->isEmpty())
        fileMenu_->popup(at);
}

void FileWindowController::refreshColumn(int column, std::function<void()> then)
{
    auto folder = browser_->parentForItemsInColumn(column);
    // With no folder behind the column nothing is listed and `then` is never called.
    if (!folder)
        return;
    QPointer<ColumnBrowser> browser(browser_);
    // `then` runs after the reload whether or not the browser still exists.
    listFolder(folder, [browser, column, then] {
        if (browser)
            browser->reloadColumn(column);
        if (then)
            then();
    });
}

}  // namespace tarnwick
