// Shared plumbing of the storage operations, and the folder listing.
#include "storage/StorageServiceLogic.h"

#include "app/AppDataManager.h"
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/LimitedQueue.h"
#include "platform/MainQueue.h"
#include "platform/SystemLog.h"
#include "protocol/StorageServiceConfig.h"
#include "storage/AlertTable.h"

#include <algorithm>
#include <exception>

namespace tarnwick {

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const char* const backupFolderUk = "/FOLDER/BackupFolder";

// What an entry is ordered by: folders first, the backup folder first among
// them, then the names, case-insensitive so "apple" and "Banana" sort as a
// reader expects, and byte for byte where they differ only in case. Only
// ASCII letters are folded, whatever the locale: bytes beyond ASCII compare
// as they stand, which keeps UTF-8 names in code order. The folded name is
// made once per entry, so a comparison is a plain byte compare.
struct SortKey {
    bool folder = false;
    bool backup = false;
    std::string folded;
    std::string name;
};

// The texts the listing's filter and order read, each read once.
struct ListedTexts {
    std::string name;
    std::string fullPath;
    std::string uk;
};

ListedTexts listedTextsOf(const fileInformation& entry)
{
    return {entry.displayName(), entry.fullPath(), entry.uk()};
}

bool shown(const ListedTexts& texts, bool folder)
{
    if (startsWith(texts.fullPath, "/BackupFolder/") && texts.name == ".SyncCtrl")
        return false;
    if (startsWith(texts.name, "."))
        return false;
    if (startsWith(texts.uk, "/FOLDER/.Favorite./") && folder)
        return false;
    if (startsWith(texts.fullPath, "/.Favorite.") && !endsWith(texts.name, ".fvrt"))
        return false;
    return true;
}

bool revealable(const ListedTexts& texts)
{
    if (!startsWith(texts.name, ".") || Path::isFavoriteFolder(texts.uk))
        return false;
    return !(startsWith(texts.fullPath, "/BackupFolder/") && texts.name == ".SyncCtrl");
}

SortKey sortKeyOf(bool folder, const std::string& uk, std::string name)
{
    SortKey key{folder, uk == backupFolderUk, {}, std::move(name)};
    key.folded = key.name;
    for (char& c : key.folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

SortKey sortKeyOf(const fileInformation& entry)
{
    return sortKeyOf(entry.isFolder(), entry.uk(), entry.displayName());
}

bool sortsBefore(const SortKey& a, const SortKey& b)
{
    if (a.folder != b.folder)
        return a.folder;
    if (a.backup != b.backup)
        return a.backup;
    if (const int byFolded = a.folded.compare(b.folded))
        return byFolded < 0;
    return a.name < b.name;
}

using Keyed = std::vector<std::pair<SortKey, StorageServiceLogic::Entry>>;

// A listing that comes in this order already is left as it is: checking
// costs a comparison per entry, merging it over again many.
void putInOrder(Keyed& keyed, StorageServiceLogic::EntryList& entries)
{
    const auto before = [](const auto& a, const auto& b) { return sortsBefore(a.first, b.first); };
    if (!std::is_sorted(keyed.begin(), keyed.end(), before))
        std::stable_sort(keyed.begin(), keyed.end(), before);
    entries.resize(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        entries[i] = std::move(keyed[i].second);
}

}  // namespace

// ---- plumbing ---------------------------------------------------------------------

void StorageServiceLogic::run(const Command& command)
{
    auto service = AppDataManager::shardAppDataManager().cloudSrv();
    if (!service) {
        command->commandRes = 3;
        return;
    }
    service->doCommand(1, command);
}

int StorageServiceLogic::transfersAtOnce()
{
    auto service = AppDataManager::shardAppDataManager().cloudSrv();
    if (!service || !service->storage() || !service->storage()->config())
        return 1;
    return std::max(1, service->storage()->config()->transfers);
}

void StorageServiceLogic::completeOnMain(const std::function<void()>& call)
{
    if (!call)
        return;
    auto guarded = [call] {
        try {
            call();
        } catch (const std::exception& e) {
            SystemLog::error("%s", e.what());
        }
    };
    if (MainQueue::shared().isMainThread()) {
        guarded();
        return;
    }
    MainQueue::shared().sync(guarded);
}

void StorageServiceLogic::completeWith(const Completion& comple, int result)
{
    if (!comple)
        return;
    completeOnMain([comple, result] { comple(result); });
}

std::shared_ptr<Dictionary> StorageServiceLogic::options(const Command& command)
{
    auto& option = command->inputParameter->cmdOption;
    if (!option)
        option = std::make_shared<Dictionary>();
    return option;
}

StorageServiceLogic::EntryList StorageServiceLogic::listFolder(const std::string& folderUk, int& result)
{
    auto command = CommandFactory::makeLsCommand(Path::urlPathFromPath(folderUk));
    run(command);
    result = command->commandRes;
    if (!command->outputParameter->fileInfo)
        return {};
    return *command->outputParameter->fileInfo;
}

// ---- listing ----------------------------------------------------------------------

int StorageServiceLogic::getFolderInfo(const Entry& folder, bool silentFlag, const std::shared_ptr<Dictionary>& option, Completion comple)
{
    const bool showHidden = option && option->stringOr("showHidden", "") == "1";
    LimitedQueue::global().async([folder, silentFlag, showHidden, comple] {
        int result = 0;
        {
            std::lock_guard monitor(folder->monitor());
            auto command = CommandFactory::makeLsCommand(Path::urlPathFromPath(folder->uk()));
            run(command);
            result = command->commandRes;
            // A listing that failed (the server gone, the session ended)
            // says nothing about what the folder holds: what was listed
            // before stays, rather than a column that looks emptied.
            if (result == 1)
                takeListing(*folder, *command, showHidden);
        }
        if (!silentFlag && result == 20)
            AlertView::alertWithTitle("message_net_timeout").show();
        completeWith(comple, result);
    });
    return 0;
}

void StorageServiceLogic::takeListing(fileInformation& folder, const CloudServiceCommand& command, bool showHidden)
{
    auto& children = folder.childrens();
    children.clear();
    // Filtered and keyed for the order in one pass that reads each entry's
    // texts once: this runs after the listing's last byte, while the user
    // waits, and each read takes the entry's lock and copies the text.
    Keyed keyed;
    const bool manager = folder.isManager();
    const bool readOnly = folder.isReadOnly();
    if (command.outputParameter->fileInfo) {
        keyed.reserve(command.outputParameter->fileInfo->size() + 1);
        for (const auto& entry : *command.outputParameter->fileInfo) {
            if (manager)
                entry->setIsManager(true);
            if (readOnly)
                entry->setIsReadOnly(true);
            ListedTexts texts = listedTextsOf(*entry);
            const bool folderEntry = entry->isFolder();
            if (!shown(texts, folderEntry) && !(showHidden && revealable(texts)))
                continue;
            setFileType(*entry);
            keyed.emplace_back(sortKeyOf(folderEntry, texts.uk, std::move(texts.name)), entry);
        }
    }
    if (folder.uk() == "/FOLDER") {
        auto favorite = std::make_shared<fileInformation>();
        favorite->setUk("/FOLDER/.Favorite.");
        favorite->setFullPath("/.Favorite");
        favorite->setDisplayName("お気に入り");
        favorite->setFileType(1);
        keyed.emplace_back(sortKeyOf(*favorite), favorite);
    }
    putInOrder(keyed, children);
    for (size_t i = 0; i < children.size(); ++i) {
        children[i]->setIndexRowAt(static_cast<std::int64_t>(i));
        children[i]->setIndexColumnAt(folder.indexColumnAt() + 1);
    }
}

void StorageServiceLogic::showListingAlert(int result)
{
    static const AlertTable table(
        {
            {1, AlertTable::none()},
            {4, AlertTable::none()},
            {3, AlertTable::networkError()},
            {20, {"message_net_timeout", "", false}},
            {26, {"message_error_bad_requst_400", "", false}},
            {27, {"message_network_error_ex_css", "", false}},
        },
        {"warning", "get_folder_failed", false});
    if (result != 2 && result != 13) {
        table.show(result);
        return;
    }
    // A listing that got no usable answer does not say why: asking the
    // server directly tells one that is gone, which the user can act on,
    // from one that answered wrongly. (The service's own connection check
    // answers from its state once signed in.)
    LimitedQueue::global().async([] {
        auto service = AppDataManager::shardAppDataManager().cloudSrv();
        const int reached = service && service->storage() ? service->storage()->connect() : 3;
        completeOnMain([reached] {
            if (reached == 1)
                table.show(27);
            else
                showLoginAlert(reached == 3 || reached == 28 ? reached : 13);
        });
    });
}

bool StorageServiceLogic::filterFile(const fileInformation& entry)
{
    return shown(listedTextsOf(entry), entry.isFolder());
}

bool StorageServiceLogic::isRevealableHidden(const fileInformation& entry)
{
    return revealable(listedTextsOf(entry));
}

void StorageServiceLogic::setFileType(fileInformation& entry)
{
    fileInformation::setFileType(entry);
}

std::string StorageServiceLogic::correctPath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

bool StorageServiceLogic::orderedBefore(const fileInformation& a, const fileInformation& b)
{
    return sortsBefore(sortKeyOf(a), sortKeyOf(b));
}

void StorageServiceLogic::sortEntries(EntryList& entries)
{
    // Each entry's key is read once: read in every comparison, it would take
    // the entry's lock and copy its texts some hundred thousand times for a
    // folder of ten thousand.
    Keyed keyed;
    keyed.reserve(entries.size());
    for (auto& entry : entries)
        keyed.emplace_back(sortKeyOf(*entry), std::move(entry));
    putInOrder(keyed, entries);
}

}  // namespace tarnwick
