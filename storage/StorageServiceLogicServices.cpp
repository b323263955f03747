// Locking, permission, search, publishing, folder creation and printing.
#include "storage/StorageServiceLogic.h"

#include "app/AppDataManager.h"
#include "engine/CommandFactory.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "platform/LimitedQueue.h"
#include "platform/Localization.h"
#include "platform/SystemLog.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "protocol/XmlDocument.h"
#include "storage/AlertTable.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>

namespace tarnwick {

namespace {

// An alert with only a title: its second text is empty and its third field is false.
AlertTable::Alert titled(const char* title)
{
    return {title, "", false};
}

// Separate tables for lock and unlock differ in the copying message and the fallback title.
// Neither has a row for 5 or 3, so codes without a row show the fallback. lockFile picks out the
// two known lock-conflict cases before this table is reached.
const AlertTable& lockAlerts(bool lock)
{
    static const AlertTable lockTable({{1, AlertTable::none()},
                                       {23, titled("message_can_not_lock_for_copying")},
                                       {24, titled("FileCopyDestErrorMessage")},
                                       {26, titled("message_error_bad_requst_400")},
                                       {27, titled("message_network_error_ex_css")}},
                                      titled("message_failed_to_lock"));
    static const AlertTable unlockTable({{1, AlertTable::none()},
                                         {23, titled("message_can_not_unlock_for_copying")},
                                         {24, titled("FileCopyDestErrorMessage")},
                                         {26, titled("message_error_bad_requst_400")},
                                         {27, titled("message_network_error_ex_css")}},
                                        titled("word_failed_to_unlock"));
    return lock ? lockTable : unlockTable;
}

// Code 12 in the command's error is handled before this table. This table covers every other
// outcome.
const AlertTable& chmodAlerts()
{
    static const AlertTable table({{1, AlertTable::none()},
                                   {4, AlertTable::none()},
                                   {3, AlertTable::networkError()},
                                   {14, titled("message_upload_failed_name_may_be_changed")},
                                   {23, titled("message_copying_can_not_change_authority")},
                                   {24, titled("FileCopyDestErrorMessage")},
                                   {26, titled("message_error_bad_requst_400")},
                                   {27, titled("message_network_error_ex_css")}},
                                  {"warning", "share_file_failed", false});
    return table;
}

// The fallback is silent, so success and any code without a row show nothing.
const AlertTable& publishAlerts()
{
    static const AlertTable table({{3, AlertTable::networkError()},
                                   {23, titled("FileCopySourceErrorMessage")},
                                   {24, titled("FileCopyDestErrorMessage")},
                                   {26, titled("message_error_bad_requst_400")},
                                   {27, titled("message_network_error_ex_css")}},
                                  AlertTable::none());
    return table;
}

// Code 5 reports an existing folder. Codes without a row show the "download_file_failed" warning.
const AlertTable& makeFolderAlerts()
{
    static const AlertTable table({{1, AlertTable::none()},
                                   {4, AlertTable::none()},
                                   {3, AlertTable::networkError()},
                                   {5, titled("message_folder_exist")},
                                   {14, titled("message_upload_failed_name_may_be_changed")},
                                   {26, titled("message_error_bad_requst_400")},
                                   {27, titled("message_network_error_ex_css")}},
                                  {"warning", "download_file_failed", false});
    return table;
}

// The print alerts other than the result text: nothing for the quiet codes.
const AlertTable& netPrintAlerts()
{
    static const AlertTable table({{3, AlertTable::networkError()},
                                   {4, AlertTable::none()},
                                   {6, AlertTable::none()},
                                   {9, AlertTable::none()},
                                   {16, AlertTable::none()},
                                   {23, titled("FileCopySourceErrorMessage")},
                                   {24, titled("FileCopyDestErrorMessage")},
                                   {26, titled("message_error_bad_requst_400")},
                                   {27, titled("message_network_error_ex_css")}},
                                  titled("word_netprint_result"));
    return table;
}

// A text shorter than the prefix compares unequal, and an empty prefix matches everything.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Swaps only the leading tree name: "/FILE/a/b" becomes "/LOCKFILE/a/b" and "/SHAREFILE/x" becomes
// "/LOCKSHAREFILE/x". The substr offsets are the prefix lengths, 6 and 11. Any other key is
// returned unchanged.
std::string lockPathOf(const std::string& uk)
{
    if (startsWith(uk, "/FILE/"))
        return "/LOCKFILE/" + uk.substr(6);
    if (startsWith(uk, "/SHAREFILE/"))
        return "/LOCKSHAREFILE/" + uk.substr(11);
    return uk;
}

}  // namespace

// A folder is never locked: comple receives 2 on the main queue and no request is sent. For a
// file, a PUT with an empty body carries the user and the lock flag as options. On code 5 the
// error reply is parsed. While locking, error types 0 and 1 name the locking user in their own
// alerts. Every other case uses the lock or unlock table, and comple receives the result together
// with any parsed error.
int StorageServiceLogic::lockFile(const Entry& entry, bool lockOrUnlock, std::function<void(int, std::optional<FileLockError>)> comple)
{
    if (entry->isFolder()) {
        LimitedQueue::global().async([comple] {
            completeOnMain([comple] {
                if (comple)
                    comple(2, std::nullopt);
            });
        });
        return 0;
    }
    // Only the tree prefix names the lock resource: a folder called "FILE"
    // deeper in the path is part of the name. The key is escaped for the
    // address so that names with spaces can be locked.
    const std::string path = Path::urlPathFromPath(lockPathOf(entry->uk()));
    auto command = CommandFactory::makePutCommand("", path, std::make_shared<std::string>());
    command->postOrPut = 0;
    command->applicationType = "file";
    command->userInfo = 10;
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    auto option = options(command);
    option->set("x-zks-lock-userid", config.userName());
    option->set("x-zks-lock-username", config.fullName());
    // Locking sends "1" and unlocking sends "0" on the same resource path.
    option->set("x-zks-lock-flg", std::string(lockOrUnlock ? "1" : "0"));
    LimitedQueue::global().async([command, lockOrUnlock, comple] {
        run(command);
        const int result = command->commandRes;
        std::optional<FileLockError> error;
        if (result == 5)
            error = FileLockError::fromReply(command->commandRestringWhenErr);
        if (lockOrUnlock && result == 5 && error && error->type == 0)
            AlertView::alertWithTitle(Localization::format("custom_person_locking", {error->lockingUserName})).show();
        else if (lockOrUnlock && result == 5 && error && error->type == 1)
            AlertView::alertWithTitle(Localization::format("custom_updating_try_again", {error->lockingUserName})).show();
        else
            lockAlerts(lockOrUnlock).show(result);
        completeOnMain([comple, result, error] {
            if (comple)
                comple(result, error);
        });
    });
    return 0;
}

// If the command's error has code 12 and the result is not 1, 4, 23 or 24, a "not exist" alert
// replaces the table row, whatever that result is.
int StorageServiceLogic::chmodFile(const std::string& path, int accessFlag, Completion comple)
{
    // The window passes the entry's plain key; the address needs it escaped.
    auto command = CommandFactory::makeChmodCommand(Path::urlPathFromPath(path),
                                                    std::make_shared<Dictionary>(Dictionary{{"accessFlag", std::int64_t{accessFlag}}}));
    command->applicationType = "file";
    LimitedQueue::global().async([command, comple] {
        run(command);
        const int result = command->commandRes;
        const bool notFound = command->commandErr && command->commandErr->code == 12;
        if (notFound && result != 23 && result != 24 && result != 1 && result != 4)
            AlertView::alertWithTitle("alert", "file_not_exist").show();
        else
            chmodAlerts().show(result);
        completeWith(comple, result);
    });
    return 0;
}

// Maps the folder tree to its search tree: "/SHAREFOLDER/x" becomes "/SHARESEARCH/x" and
// "/FOLDER/a" becomes "/SEARCH/a". The offsets 12 and 7 are the prefix lengths. A path in neither
// tree gives nullopt. byFileName picks the query key, filename or authname.
std::optional<std::string> StorageServiceLogic::searchPath(const std::string& folder, const std::string& keyword, bool byFileName)
{
    std::string base;
    if (startsWith(folder, "/SHAREFOLDER"))
        base = "/SHARESEARCH" + folder.substr(12);
    else if (startsWith(folder, "/FOLDER"))
        base = "/SEARCH" + folder.substr(7);
    else
        return std::nullopt;
    // The keyword is one query value: characters that would end or split it
    // are escaped so that "a&b" is searched for and not cut at "&".
    return Path::urlPathFromPath(base + (byFileName ? "?filename=" : "?authname=")) + Path::urlPathFromPath(keyword, "&=?#+");
}

// With no search path, comple receives 2 and no request is made. Only code 3 raises an alert. On 1
// the list is filtered, typed and sorted, and it is empty rather than absent when the reply has no
// entries. Any other code leaves the list absent.
int StorageServiceLogic::searchFolder(const std::string& folder, const std::string& keyword, bool byFileName,
                                      std::function<void(int, std::optional<EntryList>)> comple)
{
    LimitedQueue::global().async([folder, keyword, byFileName, comple] {
        const auto path = searchPath(folder, keyword, byFileName);
        int result = 2;
        std::optional<EntryList> list;
        if (path) {
            SystemLog::info("%s", path->c_str());
            auto command = CommandFactory::makeSearchCommand(*path);
            run(command);
            result = command->commandRes;
            if (result == 3)
                AlertTable({}, AlertTable::networkError()).show(result);
            if (result == 1) {
                list.emplace();
                if (command->outputParameter->fileInfo)
                    for (const auto& entry : *command->outputParameter->fileInfo) {
                        if (!filterFile(*entry))
                            continue;
                        setFileType(*entry);
                        list->push_back(entry);
                    }
                sortEntries(*list);
            }
        }
        completeOnMain([comple, result, list] {
            if (comple)
                comple(result, list);
        });
    });
    return 0;
}

// Copies the three known elements under their own keys and leaves missing ones out. Empty or
// unparsable data gives an empty table.
Dictionary StorageServiceLogic::parsePublishXMLData(const std::string& data)
{
    Dictionary table;
    if (data.empty())
        return table;
    XmlDocument document(data);
    if (!document.root())
        return table;
    const std::pair<const char*, const char*> fields[] = {
        {"valid-day", "validDay"}, {"download-key", "downloadUrl"}, {"download-password", "downloadPassword"}};
    for (const auto& [element, key] : fields)
        if (auto text = XmlDocument::firstChildText(document.root(), element))
            table.set(key, *text);
    return table;
}

// The three numbers travel as decimal strings. A table is filled only on result 1 with a non-empty
// reply. It then holds the parsed fields plus the requested period, which is not read from the
// reply.
int StorageServiceLogic::publishFile(const std::string& path, std::int64_t period, std::int64_t times, std::int64_t needPassword,
                                     std::function<void(int, Dictionary)> comple)
{
    auto command = CommandFactory::makePublishCommand("", path);
    command->applicationType = "";
    auto option = options(command);
    option->set("period", std::to_string(period));
    option->set("times", std::to_string(times));
    option->set("needPassword", std::to_string(needPassword));
    LimitedQueue::global().async([command, period, comple] {
        run(command);
        const int result = command->commandRes;
        Dictionary table;
        const auto& reply = command->outputParameter->memoryData;
        if (result == 1 && reply && !reply->empty()) {
            table = parsePublishXMLData(*reply);
            table.set("period", std::to_string(period));
        }
        publishAlerts().show(result);
        completeOnMain([comple, result, table] {
            if (comple)
                comple(result, table);
        });
    });
    return 0;
}

// The path doubles as the display name, and the size is fixed at 0 because a folder has no content
// to send.
int StorageServiceLogic::makeFolder(const std::string& path, Completion comple)
{
    auto command = makeFolderCommand(path);
    command->inputParameter->displayName = path;
    command->totleFileSize = 0;
    LimitedQueue::global().async([command, comple] {
        run(command);
        makeFolderAlerts().show(command->commandRes);
        completeWith(comple, command->commandRes);
    });
    return 0;
}

// Turns the service's message into alert text. "-1" with a second message shows that message
// verbatim. "-1" through "-4" without one map to fixed keys, and other negative values fill
// "Unknown type: %@" with the value, as for "-7". Anything not starting with "-", including an
// empty message, counts as success.
std::string StorageServiceLogic::netPrintResultText(const std::string& outputMessage, const std::string& outputMessage2)
{
    if (outputMessage == "-1" && !outputMessage2.empty())
        return outputMessage2;
    if (outputMessage == "-1")
        return "message_can_not_login_print_for_sever_access_error";
    if (outputMessage == "-2")
        return "message_can_not_plan_for_big_file_size";
    if (outputMessage == "-3")
        return "message_can_not_plan_for_not_existed_file";
    if (outputMessage == "-4")
        return "message_can_not_plan_for_max_plans";
    if (startsWith(outputMessage, "-"))
        return Localization::fill("Unknown type: %@", {outputMessage});
    return "message_file_print_login_success";
}

// The password and day are handed to the command factory unchanged.
int StorageServiceLogic::netPrint(const std::string& path, const std::string& password, const std::string& day, Completion comple)
{
    auto command = CommandFactory::makeNetPrintCommand(path, password, day);
    LimitedQueue::global().async([command, comple] {
        run(command);
        const int result = command->commandRes;
        const auto& out = command->outputParameter->cmdOption;
        const std::string message = out ? out->stringOr("outputMessage", "") : "";
        const std::string message2 = out ? out->stringOr("outputMessage2", "") : "";
        const auto& alert = netPrintAlerts().alertFor(result);
        // Result 1, or any code that fell to the table's fallback, shows the result text. Listed
        // codes show their own row, several of which are silent.
        if (result == 1 || (!alert.silent && alert.title == "word_netprint_result"))
            AlertView::alertWithTitle("word_netprint_result", netPrintResultText(message, message2)).show();
        else
            netPrintAlerts().show(result);
        // The print service answers a refusal (a file too large, too many
        // prints) inside a successful reply: it is no registration.
        const bool refused = result == 1 && message.starts_with("-");
        // A refusal is reported as 2 so callers do not take it for a registration, even though the
        // command itself returned 1.
        completeWith(comple, refused ? 2 : result);
    });
    return 0;
}

namespace {

// A field named twice takes the text of its first element, as the record
// itself reads its XML form.
Dictionary xmlElement2Entity(xmlNode* element)
{
    Dictionary record;
    for (xmlNode* child = element->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const char* name = reinterpret_cast<const char*>(child->name);
        if (!record.has(name))
            record.set(name, XmlDocument::text(child));
    }
    return record;
}

}  // namespace

// Returns nullopt when there is no root, the XPath context cannot be made, or evaluation fails,
// and an empty list when nothing matches. An unprefixed XPath name never matches a namespaced
// element, so the root's namespace is bound to the prefix z. Only the root's namespace is used for
// this.
std::optional<std::vector<Dictionary>> StorageServiceLogic::netPrintRecords(const XmlDocument& document)
{
    if (!document.root())
        return std::nullopt;
    xmlXPathContextPtr context = xmlXPathNewContext(document.document());
    if (!context)
        return std::nullopt;
    const xmlChar* ns = document.root()->ns ? document.root()->ns->href : nullptr;
    const char* expression = "//FileInfo";
    if (ns) {
        xmlXPathRegisterNs(context, BAD_CAST "z", ns);
        expression = "//z:FileInfo";
    }
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST expression, context);
    std::optional<std::vector<Dictionary>> records;
    if (found) {
        records.emplace();
        if (found->nodesetval)
            for (int i = 0; i < found->nodesetval->nodeNr; ++i)
                records->push_back(xmlElement2Entity(found->nodesetval->nodeTab[i]));
        // The node set belongs to the XPath object, so the records are copied out before it is
        // freed.
        xmlXPathFreeObject(found);
    }
    xmlXPathFreeContext(context);
    return records;
}

// A successful request still ends as 2 unless records are parsed: an empty reply, a missing root
// or a non-empty faultString all give 2. The fault text is shown as the alert title. A failed
// request passes its own code through without an alert.
int StorageServiceLogic::getNetPrintInfo(std::function<void(int, std::optional<std::vector<Dictionary>>)> comple)
{
    auto command = CommandFactory::makeGetCommand("", "/NETPRINT", std::make_shared<std::string>());
    command->applicationType = "menu_file_netprint";
    LimitedQueue::global().async([command, comple] {
        run(command);
        int result = command->commandRes;
        std::optional<std::vector<Dictionary>> list;
        const auto& reply = command->outputParameter->memoryData;
        if (result == 1) {
            result = 2;
            if (reply && !reply->empty()) {
                XmlDocument document(*reply);
                const auto fault = document.root() ? XmlDocument::firstChildText(document.root(), "faultString") : std::nullopt;
                if (fault && !fault->empty()) {
                    AlertView::alertWithTitle(*fault).show();
                } else if (document.root()) {
                    list = netPrintRecords(document);
                    result = list ? 1 : 2;
                }
            }
        }
        completeOnMain([comple, result, list] {
            if (comple)
                comple(result, list);
        });
    });
    return 0;
}

}  // namespace tarnwick
