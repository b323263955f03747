/*
 * Turns the policy headers of a server reply into notifications posted on the default center.
 * table() pairs each header with a notification name and the info key that carries the header's
 * value. post() lowers each reply header name once and drops the offline and cache-expiry names
 * unless the reply is a login started with the button. It then walks the table in order and posts
 * one notification per header it finds. The lowered name lists are built on first use and shared
 * by all later calls.
 */
#include "protocol/PolicyHeaders.h"

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tarnwick {
namespace {

std::string lowered(std::string text)
{
    // Each char goes through unsigned char because std::tolower on a negative char value is
    // undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Offline and cache-expiry policy is only taken from a login the user started
// with the button while that switch is on; every other reply drops them.
const char* const withheldOnOtherReplies[] = {
    "X-Zks-Disableoffline",          "x-zks-disableOffline",          "x-zks-disableoffline",
    "X-Zks-Use-Offline-Myfolder",    "X-Zks-Use-Offline-Sharefolder", "x-zks-use-offline-myfolder",
    "x-zks-use-offline-sharefolder", "x-zks-usecache-expire",         "X-Zks-Usecache-Expire",
};

// Every reply is matched against these: lowered once, not per header.
const std::set<std::string>& loweredWithheld()
{
    // Built once, on the first call; the spellings collapse, so the nine entries leave four names,
    // e.g. "X-Zks-Disableoffline" and "x-zks-disableOffline" both become "x-zks-disableoffline".
    static const std::set<std::string> names = [] {
        std::set<std::string> lowered_;
        for (const char* name : withheldOnOtherReplies)
            lowered_.insert(lowered(name));
        return lowered_;
    }();
    return names;
}

const std::vector<std::string>& loweredRowHeaders()
{
    // Index-aligned with table(): entry i is the lowered header of row i, which post() relies on
    // when it looks rows up by position.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> lowered_;
        for (const auto& row : PolicyHeaders::table())
            lowered_.push_back(lowered(row.header));
        return lowered_;
    }();
    return names;
}

}  // namespace

const std::vector<PolicyHeaders::Row>& PolicyHeaders::table()
{
    // The order of these rows is the order notifications are posted in; the header spellings mix
    // cases, which is why post() compares lowered names.
    static const std::vector<Row> rows = {
        {"X-Zks-Storage", "STORAGE_SIZE_CHANGE", "storage"},
        {"X-Zks-Usecache", "USE_CACHE_CHANGE", "cache"},
        {"X-Zks-Disablecalendar", "DISABLE_CALENDAR", "disableCalendar"},
        {"X-Zks-Disablephonebookandgroup", "DISABLE_PHONE_BOOK_AND_GROUP", "disablePhoneBookAndGroup"},
        {"X-Zks-Disabletvout", "DISABLE_TV_OUT", "disableTvOut"},
        {"X-Zks-Disablealbum", "DISABLE_ALBUM", "disableAlbum"},
        {"X-Zks-Disablememo", "DISABLE_MEMO", "disableMemo"},
        {"X-Zks-Disablerecord", "DISABLE_RECORDER", "disableRecorder"},
        {"X-Zks-Disableautobackup", "DISABLE_AUTO_BACKUP", "disableAutoBackup"},
        {"X-Zks-Disableoffline", "DISABLE_OFFLINE", "disableOffLine"},
        {"X-Zks-Use-Offline-Myfolder", "DISABLE_OFFLINE_MYFOLDER", "disableOffLineMyFolder"},
        {"X-Zks-Use-Offline-Sharefolder", "DISABLE_OFFLINE_SHAREFOLDER", "disableOffLineShareFolder"},
        {"X-Zks-Usecache-Expire", "DISABLE_USECACHE_EXPIRE", "disableUsecacheExpire"},
        {"x-zks-auto-logout", "NOTIFICATION_AUTO_LOGOUT", "autoLogout"},
        {"x-zks-use-session-expiretime", "NOTIFICATION_USE_SESSION_EXPIRE_TIME", "expireTime"},
        {"x-zks-use-save-password", "NOTIFICATION_USE_SAVE_PASSWORD", "savePassword"},
        {"x-zks-disableWebDownload", "NOTIFICATION_DISABLE_WEB_DOWNLOAD", "disableWebDownload"},
        {"x-zks-autodevice-regist", "NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist"},
        {"x-zks-pdf-page-count", "NOTIFICATION_PDF_IMAGE_VIEWER_PAGE_COUNT", "pageCount"},
        {"x-zks-use-change-password", "NOTIFICATION_CHANGE_PASSWORD_ENABLE", "changePasswordEnable"},
        {"x-zks-enable-mail", "NOTIFICATION_ENABLE_MAIL", "enableMail"},
        {"x-zks-file-web-publish-max-file-size", "NOTIFICATION_FILE_WEB_PUBLISH_MAX_FILE_SIZE", "webPublishMaxFileSize"},
        {"x-zks-file-web-publish-max-day", "NOTIFICATION_FILE_WEB_PUBLISH_MAX_DAY", "webPublishMaxDay"},
        {"x-zks-file-web-publish-max-count", "NOTIFICATION_FILE_WEB_PUBLISH_MAX_COUNT", "webPublishMaxCount"},
        {"x-zks-file-web-publish-init-day", "NOTIFICATION_FILE_WEB_PUBLISH_INIT_DAY", "webPublishInitDay"},
        {"x-zks-file-web-publish-init-count", "NOTIFICATION_FILE_WEB_PUBLISH_INIT_COUNT", "webPublishInitCount"},
        {"x-zks-disableAcceptFileFromOtherApp", "NOTIFICATION_DISABLE_ACCEPT_FILE_FROM_OTHER_APP", "disableAcceptFileFromOtherApp"},
        {"x-zks-disableSendFileToOtherApp", "NOTIFICATION_DISABLE_SEND_FILE_TO_OTHER_APP", "disableSendFileToOtherApp"},
        {"x-zks-enable-pdf-viewer", "NOTIFICATION_ENABLE_PDF_VIEWER", "enablePDFViewer"},
        {"x-zks-disablePDFNote", "NOTIFICATION_DISABLE_PDFNOTE", "disablePDFNote"},
        {"x-zks-disableOfflineLog", "NOTIFICATION_DISABLE_OFFLINELOG", "disableOffLineLog"},
        {"x-zks-disableCallLog", "NOTIFICATION_DISABLE_CALLLOG", "disableCallLog"},
        {"x-zks-disableShare", "NOTIFICATION_DISABLE_SHARE", "disableShare"},
        {"x-zks-enable-local-download", "NOTIFICATION_ENABLE_LOCAL_DOWNLOAD", "enableLocalDownload"},
    };
    return rows;
}

void PolicyHeaders::post(const Headers& headers, bool isPressButtonLogin, const Dictionary& option, const Value& object)
{
    // An empty header list posts nothing at all, not even the default for the offline-log row
    // below.
    if (headers.empty())
        return;
    // Only the exact name "isLogin" marks a login reply; login() appends it to the reply's
    // headers, so it is matched without lowering.
    const bool loginReply = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "isLogin"; });
    const bool keepOffline = loginReply && isPressButtonLogin;

    // Header names are matched without regard to case, the withheld ones
    // too: a server spelling one in capitals must not slip it through. A
    // reply carries a handful of headers, so a short list searched in order
    // (the first of a name counts) costs less than a tree built per reply.
    std::vector<std::pair<std::string, const std::string*>> byLowerName;
    byLowerName.reserve(headers.size());
    const auto& withheldNames = loweredWithheld();
    for (const auto& [name, value] : headers) {
        std::string lower = lowered(name);
        // When the switch is off or the reply is not a login, a withheld name is never stored, so
        // valueOf() cannot find it and its row is skipped like an absent header.
        if (!keepOffline && withheldNames.count(lower))
            continue;
        byLowerName.emplace_back(std::move(lower), &value);
    }
    // Linear search that returns the first match, so if a reply repeats a header in other capitals
    // the earlier one wins.
    auto valueOf = [&byLowerName](const std::string& lowerName) -> const std::string* {
        for (const auto& [name, value] : byLowerName) {
            if (name == lowerName)
                return value;
        }
        return nullptr;
    };

    const bool isConnect = option.stringOr("isConnect", "") == "1";
    auto& center = NotificationCenter::defaultCenter();
    const auto& rows = table();
    const auto& rowHeaders = loweredRowHeaders();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::string* found = valueOf(rowHeaders[i]);
        std::string value;
        if (found) {
            value = *found;
        } else if (std::string_view(row.header) == "x-zks-disableOfflineLog" && !isConnect) {
            value = "1";
        } else {
            continue;
        }
        Dictionary info;
        // Each notification carries one entry, row.key mapped to the value as the server sent it;
        // e.g. a found x-zks-auto-logout posts NOTIFICATION_AUTO_LOGOUT with "autoLogout" set to
        // that header's value.
        info.set(row.key, value);
        center.post(row.notification, object, info);
    }
}

}  // namespace tarnwick
