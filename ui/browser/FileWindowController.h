#pragma once

#include "engine/CloudServiceCommand.h"
#include "model/fileInformation.h"
#include "platform/NotificationCenter.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QKeyEvent;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QToolBar;
class QTreeView;

namespace tarnwick {

class AppDelegate;
class BrowserDragDrop;
class ColumnBrowser;
class FileOperations;
class ProgressSheet;
class PreviewController;
class SideListModel;

// The file window: side list of roots, column browser with preview, search,
// jump to a path, the user's name and storage use, and sign-out. It keeps no
// copy of the tree; the entries below the shared state's root are the tree.
class FileWindowController : public QMainWindow {
    Q_OBJECT
public:
    explicit FileWindowController(AppDelegate& application);
    ~FileWindowController() override;

    // ---- navigation and listing ----
    void reloadFromFirstColumn();
    void outlineViewSelectionDidChange();
    void selectRootType(int type);
    void browserSelectionDidChange(int column);
    void searchFieldDidChanged(const QString& text);
    void doChangePath();
    // What OK of the jump sheet does with the typed path.
    void changePath(const QString& text);
    void selectFolder(const std::shared_ptr<fileInformation>& folder, std::vector<std::string> path, int column);
    void changedStorageSize(const std::string& storage);
    void watchFileUploaded(const std::string& serverPath);
    // Signs out once edits that have not reached the service are settled.
    void doLogout();
    // Local files go up into the folder of the last column, as a drop of
    // them there would.
    void uploadIntoShownFolder(const std::vector<std::string>& paths);
    void showSetting();
    void doMakeDeviceId();
    std::shared_ptr<fileInformation> nodeAtRow(int row, int column) const;
    std::vector<std::shared_ptr<fileInformation>> nodeAtRows(const std::vector<int>& rows, int column) const;

    // ---- operations on entries ----
    // The one way into opening an entry: a double click in the browser or on
    // the preview comes here. A test may put its own handler in place.
    void openFileInformation(const std::shared_ptr<fileInformation>& entry);
    void setOpenHandler(std::function<void(const std::shared_ptr<fileInformation>&)> handler) { openHandler_ = std::move(handler); }
    // The context menu of the browser, filled for a click on `row` (-1: the
    // column's empty area) of `column` and shown at `at`.
    QMenu* fileMenu() const { return fileMenu_; }
    void showFileMenu(int column, int row, const QPoint& at);
    FileOperations* operations() const { return operations_; }
    BrowserDragDrop* dragDrop() const { return dragDrop_; }
    ProgressSheet* progressSheet() const { return progressSheet_; }
    // Lists the folder whose children fill the column (silently), then
    // reloads the column; `then` runs after.
    void refreshColumn(int column, std::function<void()> then = {});
    // The name sheet (rename, new folder): label, proposed text, the length
    // of the part to select (-1: all), and what OK does with the text.
    void askName(const QString& label, const QString& text, int selectLength, std::function<void(const QString&)> ok);
    void startBusy();
    void stopBusy();
    // Lists a folder with the busy indicator shown until the completion.
    void listFolder(const std::shared_ptr<fileInformation>& folder, std::function<void()> then);
    AppDelegate& application() const { return application_; }
    // The toolbar's print-list item; present only with network printing on.
    QAction* netprintItem() const { return netprintItem_; }
    void goNetPrintList();
    // The toolbar's uploads: into the folder shown in the last column.
    void uploadFromToolbar(bool folders);

    // ---- views, for the application and for reading back ----
    ColumnBrowser* browser() const { return browser_; }
    QTreeView* sideView() const { return sideView_; }
    QLineEdit* searchField() const { return searchField_; }
    QComboBox* searchType() const { return searchType_; }
    QLabel* spaceSizeLabel() const { return spaceSizeLabel_; }
    QProgressBar* spaceIndicator() const { return spaceIndicator_; }
    QLabel* kigyoIDLabel() const { return kigyoIDLabel_; }
    QProgressBar* waittingIndicator() const { return waittingIndicator_; }
    QDialog* renamePanel() const { return renamePanel_; }
    QLineEdit* renameField() const { return renameField_; }
    const std::string& searchUK() const { return searchUK_; }
    bool isBusy() const { return busy_ > 0; }

    // ---- size and place ----
    // Shows the window as it was last left (size, place, splitter, root),
    // or roomy and centred the first time.
    void showPlaced();
    // Keeps the size, place, splitter and root for the next start.
    void keepPlacement() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void signOut();
    void buildViews();
    void buildMenus();
    void buildRenamePanel();
    void windowDidBecomeMain();
    // The side list, the search field and its chooser as they stand for a
    // root, without listing it.
    void showRootType(int type);
    // The keys of the menu's entries and of the pasteboard, in a column.
    bool columnKey(int column, const QKeyEvent& key);
    // The field's placeholder names the folder a search would cover, or
    // covers once started.
    void showSearchScope();

    AppDelegate& application_;
    bool visible_ = false;
    std::string searchUK_;
    std::string searchScopePath_;
    int busy_ = 0;
    std::function<void(const std::shared_ptr<fileInformation>&)> openHandler_;
    std::function<void(const QString&)> nameSheetOK_;
    ProgressSheet* progressSheet_ = nullptr;
    FileOperations* operations_ = nullptr;
    BrowserDragDrop* dragDrop_ = nullptr;

    QSplitter* splitView_ = nullptr;
    QTreeView* sideView_ = nullptr;
    SideListModel* sideModel_ = nullptr;
    ColumnBrowser* browser_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QComboBox* searchType_ = nullptr;
    QLabel* kigyoIDLabel_ = nullptr;
    QLabel* spaceSizeLabel_ = nullptr;
    QProgressBar* spaceIndicator_ = nullptr;
    QProgressBar* waittingIndicator_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QToolBar* actionToolbar_ = nullptr;
    QAction* netprintItem_ = nullptr;
    QDialog* renamePanel_ = nullptr;
    QLineEdit* renameField_ = nullptr;
    QLabel* renameLabel_ = nullptr;

    NotificationCenter::Token storageObserver_ = 0;
    NotificationCenter::Token watchObserver_ = 0;
};

}  // namespace tarnwick
