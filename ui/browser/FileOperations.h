#pragma once

#include "model/fileInformation.h"
#include "ui/browser/TransferEnd.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QMenu;

namespace tarnwick {

class CommandList;
class ConfigInfo;
class FileWindowController;
class ProgressSheet;

// What the file window does with entries: the context menu and its
// operations, opening, downloading and the gates in front of the web-link and
// print dialogs. It holds no tree of its own: the clicked entry is read from
// the browser each time.
class FileOperations : public QObject {
    Q_OBJECT
public:
    using Entry = std::shared_ptr<fileInformation>;

    // Which menu entries a click shows (a hidden entry is also disabled).
    struct Visibility {
        bool open = false, download = false, rename = false, remove = false, webShare = false, netPrint = false, makeFolder = false, lock = false,
             unlock = false, copyPath = false, copyFileName = false, editpermissionOn = false, editpermissionOff = false, upload = false;
        bool operator==(const Visibility&) const = default;
    };
    // `entry` is the clicked row's entry, or the column's folder when the
    // click fell on the empty area (`rowClicked` false).
    static Visibility validateMenuItem(const fileInformation* entry, bool rowClicked, const ConfigInfo& config, bool networkPrint);

    FileOperations(FileWindowController& window, ProgressSheet& sheet);

    // Fills the menu for a click on `row` (-1: the empty area) of `column`.
    void prepareMenu(QMenu* menu, int column, int row);
    QAction* action(const std::string& name) const;
    // A menu entry chosen by its key: it runs only when the menu for that
    // row (-1: the column's empty area) would show it.
    void runFromKeyboard(const std::string& name, int column, int row);
    int clickedRow() const { return clickedRow_; }
    int clickedColumn() const { return clickedColumn_; }
    Entry clickedEntry() const;
    void setClicked(int row, int column)
    {
        clickedRow_ = row;
        clickedColumn_ = column;
    }

    void doMenuOpen();
    void openFileInformation(const Entry& entry);
    // The last step of a path walk that ends at a file.
    void openFileByPath(const Entry& entry);
    void doMenuDownload();
    void doMenuRename();
    // What OK of the rename sheet does with the typed name.
    void renameEntry(const Entry& entry, const std::string& typed, int column);
    void doMenuDelete();
    void doMenuMakeFolder();
    void makeFolderNamed(const Entry& folder, const std::string& name, int column);
    void doMenuLock();
    void doMenuUnLock();
    void doMenuMakeEditpermissionOn();
    void doMenuMakeEditpermissionOff();
    void doMenuCopyPath();
    void doMenuCopyFileName();
    void doMenuWebShare();
    void doMenuNetPrint();
    void doMenuUploadFiles();
    void doMenuUploadFolder();
    // Uploads what the file chooser gives into the folder shown in `column`.
    void uploadInto(const Entry& folder, int column, bool folders);

    // The dialogs behind the web-link and print gates.
    std::function<void(const Entry&)> webShareOpener;
    std::function<void(const Entry&)> netPrintOpener;

    // The rename rule for files: a changed extension gets the old one appended.
    static std::string renamedFileName(const std::string& oldName, const std::string& typed, bool isFolderType);

private:
    // A copy whose edits have not reached the service opens as it is, and
    // its edits go up naming the version they were made on: downloading it
    // again would put the server's bytes in their place. False when the
    // entry has no such copy.
    bool openUnsentCopy(const Entry& entry);
    void addAction(const char* name, const std::string& key, void (FileOperations::*slot)());
    void downloadToFile(const Entry& entry, const std::string& destination);
    void finishTransfer(const std::shared_ptr<CommandList>& transfer, TransferEnd how);
    static TransferEnd opened(const Entry& entry, int result);
    // The file was fetched but nothing on this desktop opens it.
    void offerDownload(const Entry& entry);
    void lock(bool lockOrUnlock);
    void chmod(int accessFlag);
    std::function<void(int)> busyThenRefresh(int column);

    FileWindowController& window_;
    ProgressSheet& sheet_;
    std::map<std::string, QAction*> actions_;
    int clickedRow_ = -1;
    int clickedColumn_ = -1;
};

}  // namespace tarnwick
