#include "server/AuthServer.h"

#include "server/PasswordHash.h"
#include "server/Replies.h"
#include "server/ServerText.h"
#include "server/StorageServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace tarnwick {

namespace {

const std::string kBase = "/Storage9/QelPrivateStorage/";
const size_t kMinPasswordLength = 4;

std::string encodeName(const std::string& name) {
    std::string out;
    char hex[4];
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

}  // namespace

const char* AuthServer::kApplicationAuthorization = "ZKS 3f1a9c07d2e84b5a61c0e";

void AuthServer::handle(const httplib::Request& req, httplib::Response& res, const BodyReader&) {
    StorageServer::leaveBody(req);
    if (req.method != "GET" || !ServerText::startsWith(req.path, kBase))
        return Replies::fault(res, 404, "NoSuchKey", "No such address.");
    std::string rest = req.path.substr(kBase.size());
    size_t slash = rest.find('/');
    std::string kind = rest.substr(0, slash);
    std::string arg = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (kind == "account") return login(arg, req, res);
    if (kind == "changepassword") return changePassword(arg, req, res);
    if (kind == "information") return notice(arg, req, res);
    if (kind == "weblink") return linkDownload(arg, req, res);
    Replies::fault(res, 404, "NoSuchKey", "No such address.");
}

void AuthServer::login(const std::string& userName, const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != kApplicationAuthorization)
        return Replies::fault(res, 401, "PE002", "This application is not allowed to sign in.");
    std::string code = req.get_header_value("KigyoCode");
    auto company = accounts_.companyId(code);
    if (code.empty() || !company) return Replies::fault(res, 400, "PE001", "The company code is not known.");
    std::string notice = accounts_.latestNotice(*company);
    if (!notice.empty()) res.set_header("X-Zks-Informationseq", notice);
    auto account = accounts_.user(code, userName);
    std::string password = req.get_header_value("UserPassWord");
    if (!account) {
        // As long as checking a real password takes, so the time of the
        // reply does not tell which user names exist.
        static const std::string nobody = PasswordHash::make(ServerText::randomHex(8));
        PasswordHash::matches(nobody, password);
    }
    if (!account || !accounts_.passwordMatches(*account, password))
        return Replies::fault(res, 401, "PE005", "The user name or the password is wrong.");
    if (account->suspended) return Replies::fault(res, 403, "PE006", "This account is suspended.");
    std::string device = req.get_header_value("X-Device-Id");
    if (device.empty()) return Replies::fault(res, 401, "Device not authorized", "No device identifier was sent.");
    if (account->devicePolicy == "registered" && !accounts_.deviceKnown(account->id, device))
        return Replies::fault(res, 401, "Device not authorized", "This device is not registered for the account.");
    if (account->devicePolicy == "auto" && !accounts_.deviceKnown(account->id, device)) {
        accounts_.addDevice(account->id, device);
        res.set_header("x-zks-autodevice-regist", "1");
    }
    auto user = accounts_.startSession(*account);
    if (!user) return Replies::fault(res, 500, "InternalError", "The sign-in could not be recorded.");
    std::string information = notice.empty() ? "" : accounts_.noticeText(*company, notice).value_or("");
    auto el = [](const char* name, const std::string& text) { return Replies::element(name, text); };
    std::string doc = "<AccountInformationResult>" + el("AccountStatus", "1") + el("UserKey", user->userKey) +
                      el("VarID", user->varId) + el("KigyoID", user->companyCode) + el("QelID", user->qelId) +
                      el("UsedSpaceSize", std::to_string(accounts_.usedBytes(*user))) +
                      el("TarnwickVersion", "1.0.0") + el("Information", information) +
                      el("SpaceSize", std::to_string(user->quota)) + el("UserName", user->fullname) +
                      "</AccountInformationResult>";
    for (const auto& [name, value] : accounts_.policies(*company)) res.set_header(name, value);
    res.set_header("X-Zks-Storage", std::to_string(accounts_.usedBytes(*user)) + "/" + std::to_string(user->quota));
    Replies::xml(res, 200, doc);
}

void AuthServer::changePassword(const std::string& userKey, const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != kApplicationAuthorization)
        return Replies::fault(res, 401, "PE002", "This application is not allowed to change passwords.");
    auto user = accounts_.userByKey(userKey);
    if (!user) return Replies::fault(res, 404, "NoSuchKey", "No such account.");
    if (user->suspended) return Replies::fault(res, 403, "PE006", "This account is suspended.");
    // Refusals are fault documents on a 409 so the client reads the message.
    if (!accounts_.passwordMatches(*user, req.get_header_value("x-wdn-password")))
        return Replies::fault(res, 409, "PE007", "The current password is wrong.");
    std::string next = req.get_header_value("x-wdn-newpassword");
    if (next.size() < kMinPasswordLength)
        return Replies::fault(res, 409, "PE008", "The new password must have at least 4 characters.");
    // The key that made the change has just proven the password and its
    // client goes on with it; every other key of the user ends here.
    if (!accounts_.setPassword(user->id, next, userKey))
        return Replies::fault(res, 500, "InternalError", "The new password could not be stored.");
    res.status = 200;
}

void AuthServer::notice(const std::string& version, const httplib::Request& req, httplib::Response& res) {
    auto user = accounts_.userByAuthorization(req.get_header_value("Authorization"));
    if (!user) return Replies::fault(res, 401, "PE003", "The authorization is not valid.");
    auto text = accounts_.noticeText(user->companyId, version);
    if (!text) return Replies::fault(res, 404, "NoSuchKey", "No such notice.");
    Replies::xml(res, 200, "<AccountInformationResult>" + Replies::element("Information", *text) +
                               "</AccountInformationResult>");
}

void AuthServer::linkDownload(const std::string& key, const httplib::Request& req, httplib::Response& res) {
    auto plain = [&res](int status, const std::string& text) {
        res.status = status;
        res.set_content(text + "\n", "text/plain; charset=utf-8");
    };
    std::string password = req.has_param("password") ? req.get_param_value("password")
                                                       : req.get_header_value("X-Link-Password");
    std::optional<Entry> entry;
    {
        std::lock_guard lock(db_.mutex());
        DbRows rows;
        db_.exec("SELECT tree, path, password, expires, remaining FROM links WHERE key = ?", {key}, &rows);
        if (rows.empty()) return plain(404, "No such link.");
        const DbRow& link = rows[0];
        if (ServerText::toInt(link[3]) < ServerText::nowSeconds()) return plain(410, "This link has expired.");
        if (ServerText::toInt(link[4]) <= 0) return plain(410, "This link has been used up.");
        // Checked before the password, so a guess that happens to be right
        // during the wait tells nothing.
        if (int64_t wait = linkGuard_.waitSeconds(key, req.remote_addr); wait > 0) {
            res.set_header("Retry-After", std::to_string(wait));
            return plain(429, "Too many wrong passwords for this link; try again in " +
                                  std::to_string((wait + 59) / 60) + " minutes.");
        }
        if (link[2] != password) {
            linkGuard_.failed(key, req.remote_addr);
            return plain(403, "The password is missing or wrong.");
        }
        linkGuard_.succeeded(key, req.remote_addr);
        entry = entries_.find(link[0], link[1]);
        if (!entry || entry->folder) return plain(404, "The file is no longer there.");
        db_.exec("UPDATE links SET remaining = remaining - 1 WHERE key = ?", {key});
    }
    auto fd = std::make_shared<int>(::open(entries_.blobPath(entry->blob).c_str(), O_RDONLY | O_CLOEXEC));
    if (*fd < 0) return plain(500, "The file cannot be read.");
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + encodeName(entry->name));
    if (entry->size == 0) {
        ::close(*fd);
        res.set_content("", "application/octet-stream");
        return;
    }
    res.set_content_provider(
        static_cast<size_t>(entry->size), "application/octet-stream",
        [fd](size_t offset, size_t want, httplib::DataSink& sink) {
            char buf[65536];
            ssize_t got = ::pread(*fd, buf, std::min(want, sizeof buf), static_cast<off_t>(offset));
            return got > 0 && sink.write(buf, static_cast<size_t>(got));
        },
        [fd](bool) { ::close(*fd); });
}

}  // namespace tarnwick
