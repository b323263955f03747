/*
 * Gives a file window's column browser its context-menu and keyboard actions: open, download,
 * rename, delete, new folder, lock, edit permission, copying a path or name, web share, net print
 * and upload. The constructor registers one named QAction per operation in actions_. prepareMenu
 * records the clicked column and row, asks validateMenuItem which actions apply and adds those to
 * the menu, and each slot then reads the entry back through clickedEntry(), so prepareMenu (or
 * runFromKeyboard, which calls it) must run before any action fires. The work goes to
 * StorageServiceLogic with callbacks that first check a QPointer to the window, then end the
 * ProgressSheet transfer or the busy indicator and list the column again on result 1.
 */
#include "ui/browser/FileOperations.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "local/LocalCache.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/QuestionPresenter.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/BuildSettings.h"
#include "ui/toolkit/FileChooser.h"
#include "ui/toolkit/Pasteboard.h"
#include "ui/toolkit/UiText.h"
#include "ui/toolkit/Workspace.h"
#include "ui/browser/BrowserDragDrop.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/ProgressSheet.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <filesystem>
#include <unistd.h>

namespace tarnwick {

namespace {

AppDataManager& manager()
{
    return AppDataManager::shardAppDataManager();
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first so that text.size() - suffix.size() cannot wrap around; for
    // "a.fvrt" against ".fvrt" the compare starts at index 1.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // rfind starting at position 0 can only match at index 0, which makes this a prefix test; an
    // empty prefix always matches.
    return text.rfind(prefix, 0) == 0;
}

bool isShortcut(const fileInformation& entry)
{
    // Either the shown name or the uk ending in ".fvrt" is enough to count as a shortcut.
    return endsWith(entry.displayName(), ".fvrt") || endsWith(entry.uk(), ".fvrt");
}

std::string extensionOf(const std::string& name)
{
    // A leading dot (".profile") or a trailing one ("a.") gives no extension, and only the last
    // dot counts: "archive.tar.gz" gives "gz".
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return std::string();
    return name.substr(dot + 1);
}

std::string withoutExtension(const std::string& name)
{
    const std::string extension = extensionOf(name);
    // "report.pdf" gives "report"; a name without an extension comes back unchanged, so "a." stays
    // "a.".
    return extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
}

std::string withoutLastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "/FILE/a/b" gives "/FILE/a", "/x" gives the empty string, and a path without any slash gives
    // the empty string too.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// Maps an entry, the config and the kind of click to the actions shown; rowClicked false means the
// click fell on a column's empty space, so the entry is that column's own folder. A null entry, a
// shortcut or "/FOLDER/.Favorite." gets the default-constructed Visibility back.
FileOperations::Visibility FileOperations::validateMenuItem(const fileInformation* entry, bool rowClicked, const ConfigInfo& config,
                                                            bool networkPrint)
{
    Visibility shown;
    if (!entry || isShortcut(*entry) || entry->uk() == "/FOLDER/.Favorite.")
        return shown;
    const fileInformation& e = *entry;
    const std::string user = config.userName();
    const bool file = e.isFile();
    const bool readOnly = AppDataManager::isFileReadOnly(e, user);
    const bool shared = AppDataManager::isShareFile(e);
    const bool backup = Path::isBackupFolder(e);
    // The shared base for rename and remove: writable, a folder or a file the user owns, on a row,
    // and not a backup folder.
    const bool renameBase = !readOnly && (e.isFolder() || AppDataManager::isOwnerFile(e, user)) && rowClicked && !backup;
    shown.open = file && rowClicked;
    shown.download = rowClicked && config.enabledLoaclDownload();
    shown.rename = renameBase && !Path::isFavoriteFolder(e.uk());
    const bool sharedFolder = shared && e.isFolder();
    // Manager entries may also remove, except a shared folder at the top level of sharing.
    shown.remove = renameBase || (e.isManager() && !sharedFolder) || (e.isManager() && sharedFolder && !AppDataManager::isTopLevelSharedFolder(e));
    shown.webShare = file && rowClicked && config.webPublishEnable();
    shown.netPrint = file && rowClicked && networkPrint;
    // Making a folder is offered only on a column's background, inside the column's own folder,
    // never on a row.
    shown.makeFolder = e.isFolder() && !rowClicked && !e.isReadOnly() && e.uk() != "/SHAREFOLDER" && !backup;
    // Lock and unlock share these conditions, and whether lockUserId is empty picks exactly one of
    // them.
    const bool lockable = file && !readOnly && shared && rowClicked;
    shown.lock = lockable && e.lockUserId().empty();
    shown.unlock = lockable && !e.lockUserId().empty();
    shown.copyPath = rowClicked;
    shown.copyFileName = file && rowClicked;
    // The permission switch needs a file that is not read-only and is either unlocked or locked by
    // this user.
    const bool lockTest = !e.isReadOnly() && (e.lockUserId().empty() || e.lockUserId() == user);
    const bool permission = file && shared && AppDataManager::isOwnerFile(e, user) && rowClicked && lockTest;
    // For its owner a file reads as writable whatever the others may do, so
    // the entries follow the file's own permission for the others.
    shown.editpermissionOn = permission && e.editpermission() != 1;
    shown.editpermissionOff = permission && e.editpermission() == 1;
    // Upload has no row condition: the folder only has to be a drop target with a file form.
    shown.upload = !file && BrowserDragDrop::isDropTarget(e) && Path::fileFormOfFolder(e.uk()).has_value();
    return shown;
}

// Folders take the typed name as it is; a file keeps its old extension unless the typed name
// already ends in it or the old name had none. With "a.txt": "b" gives "b.txt", "b.txt" stays, and
// "b.pdf" gives "b.pdf.txt".
std::string FileOperations::renamedFileName(const std::string& oldName, const std::string& typed, bool isFolderType)
{
    if (isFolderType)
        return typed;
    const std::string oldExtension = extensionOf(oldName);
    if (extensionOf(typed) == oldExtension || oldExtension.empty())
        return typed;
    return typed + "." + oldExtension;
}

// Parented to the window, so Qt deletes it together with the window. prepareMenu and
// runFromKeyboard find the actions by these same names.
FileOperations::FileOperations(FileWindowController& window, ProgressSheet& sheet) : QObject(&window), window_(window), sheet_(sheet)
{
    addAction("doMenuOpen", "menu_file_open", &FileOperations::doMenuOpen);
    addAction("doMenuDownload", "menu_file_download", &FileOperations::doMenuDownload);
    addAction("doMenuRename", "menu_file_rename", &FileOperations::doMenuRename);
    addAction("doMenuDelete", "menu_file_delete", &FileOperations::doMenuDelete);
    addAction("doMenuWebShare", "menu_file_weblink", &FileOperations::doMenuWebShare);
    addAction("doMenuNetPrint", "menu_file_netprint", &FileOperations::doMenuNetPrint);
    addAction("doMenuMakeFolder", "menu_file_new_folder", &FileOperations::doMenuMakeFolder);
    addAction("doMenuLock", "menu_file_lock", &FileOperations::doMenuLock);
    addAction("doMenuUnLock", "menu_file_unlock", &FileOperations::doMenuUnLock);
    addAction("doMenuCopyPath", "menu_file_copy_path", &FileOperations::doMenuCopyPath);
    addAction("doMenuCopyFileName", "menu_file_copy_name", &FileOperations::doMenuCopyFileName);
    addAction("doMenuMakeEditpermissionOn", "menu_file_editpermission_on", &FileOperations::doMenuMakeEditpermissionOn);
    addAction("doMenuMakeEditpermissionOff", "menu_file_editpermission_off", &FileOperations::doMenuMakeEditpermissionOff);
    addAction("doMenuUploadFiles", "menu_file_upload_files", &FileOperations::doMenuUploadFiles);
    addAction("doMenuUploadFolder", "menu_file_upload_folder", &FileOperations::doMenuUploadFolder);
    // Only these three actions carry keyboard shortcuts.
    action("doMenuRename")->setShortcut(QKeySequence(Qt::Key_F2));
    action("doMenuDelete")->setShortcut(QKeySequence::Delete);
    action("doMenuMakeFolder")->setShortcut(QKeySequence("Ctrl+Shift+N"));
}

void FileOperations::addAction(const char* name, const std::string& key, void (FileOperations::*slot)())
{
    // The same localized text serves as label and tooltip.
    auto* item = new QAction(uiText(key), this);
    item->setObjectName(name);
    item->setToolTip(uiText(key));
    // The lambda holds the member-function pointer, so one connect form serves every slot.
    connect(item, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    // A repeated name would replace the earlier map entry.
    actions_[name] = item;
}

QAction* FileOperations::action(const std::string& name) const
{
    const auto found = actions_.find(name);
    // Unknown names give null; prepareMenu uses the result without a check, so every name in its
    // table must be registered here.
    return found == actions_.end() ? nullptr : found->second;
}

FileOperations::Entry FileOperations::clickedEntry() const
{
    // Column -1 means nothing was clicked; row -1 means the column's background, which stands for
    // the folder whose children fill that column.
    if (clickedColumn_ < 0)
        return nullptr;
    if (clickedRow_ < 0)
        return window_.browser()->parentForItemsInColumn(clickedColumn_);
    return window_.nodeAtRow(clickedRow_, clickedColumn_);
}

// The clicked column and row stored here are what every doMenu slot acts on later.
void FileOperations::prepareMenu(QMenu* menu, int column, int row)
{
    clickedColumn_ = column;
    clickedRow_ = row;
    const Entry entry = clickedEntry();
    // A row index of -1 means the click was not on a row.
    const Visibility shown = validateMenuItem(entry.get(), row >= 0, *manager().configDefine(), BuildSettings::networkPrintEnabled());
    // The two upload actions share one flag.
    const std::pair<const char*, bool> table[] = {
        {"doMenuOpen", shown.open},
        {"doMenuDownload", shown.download},
        {"doMenuRename", shown.rename},
        {"doMenuDelete", shown.remove},
        {"doMenuWebShare", shown.webShare},
        {"doMenuNetPrint", shown.netPrint},
        {"doMenuMakeFolder", shown.makeFolder},
        {"doMenuUploadFiles", shown.upload},
        {"doMenuUploadFolder", shown.upload},
        {"doMenuLock", shown.lock},
        {"doMenuUnLock", shown.unlock},
        {"doMenuCopyPath", shown.copyPath},
        {"doMenuCopyFileName", shown.copyFileName},
        {"doMenuMakeEditpermissionOn", shown.editpermissionOn},
        {"doMenuMakeEditpermissionOff", shown.editpermissionOff},
    };
    for (const auto& [name, visible] : table) {
        QAction* item = action(name);
        // Disabling as well as hiding keeps a hidden action's shortcut from firing and gives
        // runFromKeyboard its isEnabled test.
        item->setVisible(visible);
        item->setEnabled(visible);
        if (visible)
            menu->addAction(item);
    }
}

void FileOperations::runFromKeyboard(const std::string& name, int column, int row)
{
    // The scratch menu is never shown; it exists so that prepareMenu records the target and
    // applies the visibility rules, and a key then triggers an action only where the menu would
    // offer it.
    QMenu scratch;
    prepareMenu(&scratch, column, row);
    QAction* item = action(name);
    if (item && item->isEnabled())
        item->trigger();
}

// ---- open and download ---------------------------------------------------------

void FileOperations::doMenuOpen()
{
    openFileInformation(clickedEntry());
}

void FileOperations::openFileInformation(const Entry& entry)
{
    // Stops for folders and ".fvrt" names, and when an unsent local copy was opened in place of a
    // download.
    if (!entry || !entry->isFile() || endsWith(entry->displayName(), ".fvrt") || openUnsentCopy(entry))
        return;
    // The watch is dropped before downloading and registered again in the callback for writable
    // kinds.
    manager().removeWatchFile(entry->uk());
    // Captured now, because clickedColumn_ changes with the next menu before the download may have
    // finished.
    const int column = clickedColumn_;
    QPointer<FileWindowController> window(&window_);
    sheet_.reset();
    // The sheet's current command list identifies this transfer, so the callback ends this one
    // even if the sheet shows another by then.
    auto transfer = sheet_.commands();
    auto command = StorageServiceLogic::downloadFileToFile(entry, [this, window, entry, column, transfer](int result, std::string local) {
        if (!window)
            return;
        // The progress ends before the result check, so a failed download closes it too.
        sheet_.end(transfer, opened(entry, result));
        if (result != 1)
            return;
        const std::int64_t kind = entry->fileExt();
        // For kinds 2, 8 and 3, or a read-only file, the local copy is made append-only and not
        // watched; every other copy stays writable and is watched against its server path.
        if (kind == 2 || kind == 8 || kind == 3 || manager().isFileReadOnly(*entry)) {
            LocalCache::setAppendOnly(local, true);
        } else {
            LocalCache::setAppendOnly(local, false);
            // With a uk starting "/FILE" and a fullPath "/a/b.txt" this gives "/FILE/a/b.txt"; any
            // other uk gets the "/SHAREFILE" prefix.
            const std::string serverPath = (startsWith(entry->uk(), "/FILE") ? "/FILE" : "/SHAREFILE") + entry->fullPath();
            manager().addWatchFile(entry->uk(), serverPath, local, entry->timestamp(), std::to_string(entry->editpermission()));
            // Shared files are locked on opening when autoFileLockOn is not 0; a successful lock
            // lists the column again so it shows the lock.
            if (AppDataManager::isShareFile(*entry) && manager().configDefine()->autoFileLockOn() != 0) {
                StorageServiceLogic::lockFile(entry, true, [window, column](int locked, std::optional<FileLockError>) {
                    if (window && locked == 1 && column >= 0)
                        window->refreshColumn(column);
                });
            }
        }
        // When no application opens the copy, the user is offered a download.
        if (!Workspace::shared().openFile(local))
            offerDownload(entry);
    });
    // Without a command the progress sheet is never started.
    if (!command)
        return;
    sheet_.add(command);
    sheet_.begin();
}

void FileOperations::offerDownload(const Entry& entry)
{
    // Only answer 0 goes on to the save dialog; any other answer stops.
    if (QuestionPresenter::askOnMainQueue(Questions::noApplication(entry->displayName())) != 0)
        return;
    if (const auto destination = FileChooser::shared().chooseSaveFile(&window_, entry->displayName()))
        downloadToFile(entry, *destination);
}

// Unlike openFileInformation, this variant never locks and only watches the copy once it has
// opened; read-only is decided by the kinds 2, 8 and 3 alone.
void FileOperations::openFileByPath(const Entry& entry)
{
    if (!entry || !entry->isFile() || endsWith(entry->displayName(), ".fvrt") || openUnsentCopy(entry))
        return;
    manager().removeWatchFile(entry->uk());
    QPointer<FileWindowController> window(&window_);
    sheet_.reset();
    auto transfer = sheet_.commands();
    auto command = StorageServiceLogic::downloadFileToFile(entry, [this, window, entry, transfer](int result, std::string local) {
        if (!window)
            return;
        sheet_.end(transfer, opened(entry, result));
        if (result != 1)
            return;
        if (!Workspace::shared().openFile(local)) {
            offerDownload(entry);
            return;
        }
        const std::int64_t kind = entry->fileExt();
        if (kind == 2 || kind == 8 || kind == 3) {
            LocalCache::setAppendOnly(local, true);
            return;
        }
        const std::string serverPath = (startsWith(entry->uk(), "/FILE") ? "/FILE" : "/SHAREFILE") + entry->fullPath();
        manager().addWatchFile(entry->uk(), serverPath, local, entry->timestamp(), std::to_string(entry->editpermission()));
    });
    if (!command)
        return;
    sheet_.add(command);
    sheet_.begin();
}

bool FileOperations::openUnsentCopy(const Entry& entry)
{
    // The first unsent edit with the same uk wins: its local copy is reported as changed and
    // opened, with no download.
    for (const auto& unsent : manager().unsentEdits()) {
        if (unsent.stringOr("uk", "") != entry->uk())
            continue;
        const std::string copy = unsent.stringOr("localPath", "");
        manager().handleChangedPaths({copy});
        Workspace::shared().openFile(copy);
        return true;
    }
    return false;
}

// Every open ends with a count of 1 and empty destination fields.
TransferEnd FileOperations::opened(const Entry& entry, int result)
{
    // The copy lies in the download cache and opens by itself: nothing to show.
    return TransferEnd{true, result, entry->displayName(), 1, {}, {}};
}

// Pairs the end of the progress with stopBusy, matching the startBusy of the download paths.
void FileOperations::finishTransfer(const std::shared_ptr<CommandList>& transfer, TransferEnd how)
{
    sheet_.end(transfer, std::move(how));
    window_.stopBusy();
}

void FileOperations::doMenuDownload()
{
    const Entry entry = clickedEntry();
    if (!entry)
        return;
    QPointer<FileWindowController> window(&window_);
    // Each transfer ends its own progress: the sheet may show another by then.
    sheet_.reset();
    auto transfer = sheet_.commands();
    // What the download is known by and where it lands, told when it ends.
    auto doneWith = [this, window, transfer](TransferEnd how) {
        return [this, window, transfer, how](int result) mutable {
            how.result = result;
            if (window)
                finishTransfer(transfer, how);
        };
    };
    // Several entries are downloaded together only when at least two are selected and the clicked
    // one is among them; otherwise the clicked entry goes alone.
    const auto selected = window_.browser()->selectedEntries(clickedColumn_);
    const bool inSelection = std::find(selected.begin(), selected.end(), entry) != selected.end();
    if (selected.size() >= 2 && inSelection) {
        const auto folder = FileChooser::shared().chooseFolder(&window_);
        if (!folder)
            return;
        window_.startBusy();
        const std::string first = selected.front()->displayName();
        StorageServiceLogic::downloadItemsToPath(selected, *folder, transfer, nullptr,
                                                 doneWith(TransferEnd{true, 0, first, selected.size(), *folder + "/" + first, {}}));
        sheet_.begin();
        return;
    }
    if (entry->isFolder()) {
        const auto folder = FileChooser::shared().chooseFolder(&window_);
        if (!folder)
            return;
        window_.startBusy();
        // For "/home/u/Downloads" and a folder named "Reports" the copy lands in
        // "/home/u/Downloads/Reports".
        const std::string local = *folder + "/" + entry->displayName();
        StorageServiceLogic::downloadFolderToPath(local, entry->uk(), transfer, nullptr,
                                                  doneWith(TransferEnd{true, 0, entry->displayName(), 1, local, {}}));
        sheet_.begin();
        return;
    }
    const auto destination = FileChooser::shared().chooseSaveFile(&window_, entry->displayName());
    if (destination)
        downloadToFile(entry, *destination);
}

void FileOperations::downloadToFile(const Entry& entry, const std::string& destination)
{
    // The download itself keeps an existing file until the new copy is
    // whole, follows a link to its file, and streams into a pipe or device.
    QPointer<FileWindowController> window(&window_);
    window_.startBusy();
    sheet_.reset();
    auto transfer = sheet_.commands();
    // The download gets a fresh empty shared string along with the entry's uk, size and timestamp
    // and the chosen destination.
    auto command =
        StorageServiceLogic::downloadFile(std::make_shared<std::string>(), entry->uk(), entry->fileSize(), entry->timestamp(), destination,
                                          [this, window, transfer, entry, destination](int result) {
                                              if (window)
                                                  finishTransfer(transfer, TransferEnd{true, result, entry->displayName(), 1, destination, {}});
                                          });
    sheet_.add(command);
    sheet_.begin();
}

// ---- names, folders and deletion ---------------------------------------------------

void FileOperations::doMenuRename()
{
    const Entry entry = clickedEntry();
    if (!entry)
        return;
    const int column = clickedColumn_;
    const QString name = qs(entry->displayName());
    // The preselection is counted in QString units and covers the name without its extension:
    // "report.pdf" selects 6 characters.
    const int selected = static_cast<int>(qs(withoutExtension(entry->displayName())).size());
    QPointer<FileWindowController> window(&window_);
    window_.askName(uiText("input_new_name_please"), name, selected, [this, window, entry, column](const QString& typed) {
        if (window)
            renameEntry(entry, typed.toStdString(), column);
    });
}

void FileOperations::renameEntry(const Entry& entry, const std::string& typed, int column)
{
    if (!Path::checkFileName(typed))
        return;
    // Kind 15 is renamed like a folder: the typed name is used without keeping an extension.
    const bool folderType = entry->fileExt() == 15 || entry->isFolder();
    const std::string name = renamedFileName(entry->displayName(), typed, folderType);
    std::string parent;
    // A folder finds its parent in its own uk, a file in the uk of the column's folder; with
    // neither the new path starts with "/".
    if (entry->isFolder()) {
        parent = withoutLastComponent(entry->uk());
    } else if (auto folder = window_.browser()->parentForItemsInColumn(column)) {
        parent = folder->uk();
    }
    // Arguments are the new full path, the old uk and whether it is a folder.
    StorageServiceLogic::renameFile(parent + "/" + name, entry->uk(), entry->isFolder(), busyThenRefresh(column));
}

// Runs the busy indicator until the storage operation completes, then lists
// the column again when it succeeded.
std::function<void(int)> FileOperations::busyThenRefresh(int column)
{
    QPointer<FileWindowController> window(&window_);
    // The busy indicator starts when the callback is made, so each caller makes it just before
    // starting its operation.
    window_.startBusy();
    return [window, column](int result) {
        if (!window)
            return;
        window->stopBusy();
        if (result == 1)
            window->refreshColumn(column);
    };
}

void FileOperations::doMenuDelete()
{
    const Entry entry = clickedEntry();
    if (!entry)
        return;
    // Only answer 1 deletes.
    if (QuestionPresenter::askOnMainQueue(Questions::deleteEntry(entry->displayName())) != 1)
        return;
    const int column = clickedColumn_;
    auto done = busyThenRefresh(column);
    if (entry->isFolder())
        StorageServiceLogic::deleteFolder(entry, done);
    else
        StorageServiceLogic::deleteFile(entry->uk(), done);
}

void FileOperations::doMenuMakeFolder()
{
    const Entry folder = clickedEntry();
    if (!folder)
        return;
    const int column = clickedColumn_;
    QPointer<FileWindowController> window(&window_);
    // The selection length -1 is passed with the default name "NewFolder".
    window_.askName(uiText("message_please_input_folder_name"), "NewFolder", -1, [this, window, folder, column](const QString& typed) {
        if (window)
            makeFolderNamed(folder, typed.toStdString(), column);
    });
}

void FileOperations::makeFolderNamed(const Entry& folder, const std::string& name, int column)
{
    if (!Path::checkFileName(name))
        return;
    // The new path is the folder's uk plus "/" and the name, turned into a URL path.
    StorageServiceLogic::makeFolder(Path::urlPathFromPath(folder->uk() + "/" + name), busyThenRefresh(column));
}

// ---- locks and permission ------------------------------------------------------------

void FileOperations::lock(bool lockOrUnlock)
{
    const Entry entry = clickedEntry();
    if (!entry)
        return;
    const int column = clickedColumn_;
    QPointer<FileWindowController> window(&window_);
    window_.startBusy();
    // The lock error detail is ignored; the column is listed again and a confirmation shown only
    // for result 1.
    StorageServiceLogic::lockFile(entry, lockOrUnlock, [window, column, lockOrUnlock](int result, std::optional<FileLockError>) {
        if (!window)
            return;
        window->stopBusy();
        if (result != 1)
            return;
        window->refreshColumn(column);
        AlertView::alertWithTitle(lockOrUnlock ? "message_have_locked" : "message_have_unlocked").show();
    });
}

void FileOperations::doMenuLock()
{
    lock(true);
}

void FileOperations::doMenuUnLock()
{
    lock(false);
}

void FileOperations::chmod(int accessFlag)
{
    const Entry entry = clickedEntry();
    if (!entry)
        return;
    const int column = clickedColumn_;
    StorageServiceLogic::chmodFile(entry->uk(), accessFlag, busyThenRefresh(column));
}

void FileOperations::doMenuMakeEditpermissionOn()
{
    chmod(1);
}

void FileOperations::doMenuMakeEditpermissionOff()
{
    chmod(0);
}

// ---- pasteboard and gates ------------------------------------------------------------

void FileOperations::doMenuCopyPath()
{
    const Entry entry = clickedEntry();
    if (!entry)
        return;
    // Root type 6 picks one localized root label, anything else the other; the entry's fullPath
    // follows it.
    const std::string root = Localization::text(manager().rootNodeType() == 6 ? "folder_name_sharefolder2" : "folder_name_myfolder2");
    Pasteboard::general().setString(root + entry->fullPath());
}

void FileOperations::doMenuCopyFileName()
{
    if (const Entry entry = clickedEntry())
        Pasteboard::general().setString(entry->displayName());
}

void FileOperations::doMenuWebShare()
{
    const Entry entry = clickedEntry();
    if (!entry)
        return;
    const std::int64_t limit = manager().configDefine()->webPublishMaxFileSize();
    // The limit counts mebibytes: 10 means 10485760 bytes. Comparing as double keeps the
    // multiplication from overflowing the integer type.
    if (static_cast<double>(entry->fileSize()) > static_cast<double>(limit) * 1048576.0) {
        AlertView::alertWithMessage(Localization::format("custom_more_size_can_not_link_create", {std::to_string(limit)})).show();
        return;
    }
    // The web share opener is optional; without one nothing happens after the size check.
    if (webShareOpener)
        webShareOpener(entry);
}

void FileOperations::doMenuNetPrint()
{
    const Entry entry = clickedEntry();
    if (!entry)
        return;
    QPointer<FileWindowController> window(&window_);
    window_.startBusy();
    StorageServiceLogic::getNetPrintInfo([this, window, entry](int result, std::optional<std::vector<Dictionary>> list) {
        if (!window)
            return;
        window->stopBusy();
        // Only a successful list with 50 or more entries stops here; a failed fetch still goes on
        // to the opener.
        if (result == 1 && list && list->size() >= 50) {
            AlertView::alertWithMessage("warn_netprint_over_50").show();
            return;
        }
        if (netPrintOpener)
            netPrintOpener(entry);
    });
}

// ---- uploads --------------------------------------------------------------------------

void FileOperations::doMenuUploadFiles()
{
    uploadInto(clickedEntry(), clickedColumn_, false);
}

void FileOperations::doMenuUploadFolder()
{
    uploadInto(clickedEntry(), clickedColumn_, true);
}

void FileOperations::uploadInto(const Entry& folder, int column, bool folders)
{
    // The upload rule is checked again with rowClicked false and net print off, since a key can
    // reach this without the menu.
    if (!folder || !validateMenuItem(folder.get(), false, *manager().configDefine(), false).upload) {
        AlertView::alertWithTitle("message_cannot_upload_here").show();
        return;
    }
    std::vector<std::string> paths;
    if (folders) {
        if (auto chosen = FileChooser::shared().chooseUploadFolder(&window_))
            paths.push_back(*chosen);
    } else {
        // A cancelled chooser leaves paths empty, and it is still handed to uploadLocal.
        paths = FileChooser::shared().chooseUploadFiles(&window_);
    }
    // A folder row's upload lands in it: the column after shows it.
    const bool intoRow = folder != window_.browser()->parentForItemsInColumn(column);
    window_.dragDrop()->uploadLocal(paths, folder, intoRow ? column + 1 : column);
}

}  // namespace tarnwick
