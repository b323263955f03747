/*
 * Answers the sign-in side of the service over HTTP. handle routes GET requests under kBase to
 * sign-in, password change, notices and web-link downloads, and it also serves two fixed help
 * pages. Every route reads accounts through accounts_, and link downloads also use db_, entries_
 * and linkGuard_. Sign-in needs the application's fixed Authorization value, then checks the
 * password, suspension and device policy in that order before opening a session whose key later
 * requests present. Faults go out through Replies::fault, while the pages and link downloads
 * answer with HTML or plain text.
 */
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

// Keeps bytes that isalnum accepts, plus '.', '-' and '_', and writes any other byte as %XX in
// upper-case hex for the filename* parameter; "a b.txt" becomes "a%20b.txt". hex has room for the
// three characters and the terminator.
std::string encodeName(const std::string& name)
{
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

// The pages a client opens in the browser, in the languages the client
// speaks; the first of the reader's languages that has one wins.
struct Page {
    const char* language;
    const char* title;
    const char* body;
};

const Page kPasswordResetPages[] = {
    {"en", "Forgot your password?",
     "<p>Passwords of this service are set by your company's administrator. Ask your administrator for a new "
     "password, then sign in with it and change it in Settings &gt; Password.</p>"
     "<p>Have your company code and user name at hand; the administrator never needs your old password.</p>"},
    {"ja", "パスワードをお忘れの方",
     "<p>このサービスのパスワードは、会社の管理者が設定します。管理者に新しいパスワードを依頼し、"
     "そのパスワードでサインインしてから、設定の「パスワード変更」で変更してください。</p>"
     "<p>企業コードとユーザー名をお手元にご用意ください。管理者が古いパスワードを尋ねることはありません。</p>"},
    {"zh", "忘记密码？",
     "<p>本服务的密码由贵公司的管理员设置。请向管理员申请新密码，用新密码登录后，在“设置”的“修改密码”中修改。</p>"
     "<p>请准备好企业代码和用户名；管理员不会询问您的旧密码。</p>"},
};

const Page kHelpPages[] = {
    {"en", "Tarnwick Help",
     "<h2>Signing in</h2><p>Enter the company code, user name and password your administrator gave you. "
     "The first sign-in gives this computer a device identifier; where your company registers devices by hand, "
     "send that identifier (Settings &gt; Device ID) to your administrator.</p>"
     "<h2>Your files</h2><p>My Folder holds your own files; Shared Folder holds the folders your company shares. "
     "Drag files into a column to upload them, use the context menu to download, copy, move, rename, delete, "
     "lock or publish a web link.</p>"
     "<h2>Trouble</h2><p>If the server cannot be reached, check the network settings on the sign-in window. "
     "If your password is refused, ask your administrator for a new one.</p>"},
    {"ja", "Tarnwick ヘルプ",
     "<h2>サインイン</h2><p>管理者から知らされた企業コード、ユーザー名、パスワードを入力します。"
     "最初のサインインでこのコンピューターに端末 ID が付きます。端末を手作業で登録する会社では、"
     "その端末 ID（設定の「端末 ID」）を管理者に伝えてください。</p>"
     "<h2>ファイル</h2><p>マイフォルダには自分のファイル、共有フォルダには会社で共有するフォルダがあります。"
     "ファイルを列にドラッグするとアップロードされます。ダウンロード、コピー、移動、名前の変更、削除、ロック、"
     "Webリンクの作成はコンテキストメニューから行います。</p>"
     "<h2>困ったときは</h2><p>サーバーに接続できないときは、サインイン画面のネットワーク設定を確認してください。"
     "パスワードが通らないときは、管理者に新しいパスワードを依頼してください。</p>"},
    {"zh", "Tarnwick 帮助",
     "<h2>登录</h2><p>输入管理员提供的企业代码、用户名和密码。首次登录时，本计算机会获得一个设备 ID；"
     "如果贵公司手动登记设备，请将该设备 ID（设置中的“设备 ID”）告知管理员。</p>"
     "<h2>文件</h2><p>“我的文件夹”存放您自己的文件，“共享文件夹”存放公司共享的文件夹。"
     "将文件拖到列中即可上传；下载、复制、移动、重命名、删除、锁定和创建网页链接可通过右键菜单完成。</p>"
     "<h2>遇到问题</h2><p>无法连接服务器时，请检查登录窗口的网络设置。密码被拒绝时，请向管理员申请新密码。</p>"},
};

// Accept-Language in the order written (weights are not weighed: browsers
// write the preferred language first); English when none is offered.
const Page& pageFor(const Page (&pages)[3], const std::string& accepted)
{
    // Walks the comma-separated tags, dropping any ";" part and leading spaces, and cutting at the
    // first '-', '_' or space. For "fr-CH, ja;q=0.8" the tags are "fr" and then "ja", so the
    // Japanese page wins. Matching is case-sensitive, so "JA" falls through to pages[0].
    size_t at = 0;
    while (at < accepted.size()) {
        size_t end = accepted.find(',', at);
        if (end == std::string::npos)
            end = accepted.size();
        std::string tag = accepted.substr(at, end - at);
        tag = tag.substr(0, tag.find(';'));
        tag.erase(0, tag.find_first_not_of(' '));
        tag = tag.substr(0, tag.find_first_of("-_ "));
        for (const Page& page : pages)
            if (tag == page.language)
                return page;
        at = end + 1;
    }
    // pages[0] is the English entry in both tables.
    return pages[0];
}

// The title and body are put into the HTML as they stand, taken from the fixed tables above.
void sendPage(const Page& page, httplib::Response& res)
{
    res.status = 200;
    res.set_content(std::string("<!DOCTYPE html>\n<html lang=\"") + page.language + "\"><head><meta charset=\"utf-8\"><title>" + page.title +
                        "</title></head><body><h1>" + page.title + "</h1>" + page.body + "</body></html>\n",
                    "text/html; charset=utf-8");
}

}  // namespace

// login and changePassword compare the whole Authorization header against this value.
const char* AuthServer::kApplicationAuthorization = "ZKS 3f1a9c07d2e84b5a61c0e";

void AuthServer::handle(const httplib::Request& req, httplib::Response& res, const BodyReader&)
{
    // Called first, before any route can return a reply.
    StorageServer::leaveBody(req);
    if (req.method == "GET" && req.path == "/password_reset.php")
        return sendPage(pageFor(kPasswordResetPages, req.get_header_value("Accept-Language")), res);
    if (req.method == "GET" && (req.path == "/help/" || req.path == "/help"))
        return sendPage(pageFor(kHelpPages, req.get_header_value("Accept-Language")), res);
    if (req.method != "GET" || !ServerText::startsWith(req.path, kBase))
        return Replies::fault(res, 404, "NoSuchKey", "No such address.");
    // The rest of the path splits at its first '/': for kBase + "account/alice", kind is "account"
    // and arg is "alice". With no slash, arg is empty.
    std::string rest = req.path.substr(kBase.size());
    size_t slash = rest.find('/');
    std::string kind = rest.substr(0, slash);
    std::string arg = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (kind == "account")
        return login(arg, req, res);
    if (kind == "changepassword")
        return changePassword(arg, req, res);
    if (kind == "information")
        return notice(arg, req, res);
    if (kind == "weblink")
        return linkDownload(arg, req, res);
    Replies::fault(res, 404, "NoSuchKey", "No such address.");
}

// The order of the checks decides which fault a client sees: application, company code, user and
// password, suspension, then device. A suspended account is therefore reported only to a caller
// who gave its right password.
void AuthServer::login(const std::string& userName, const httplib::Request& req, httplib::Response& res)
{
    if (req.get_header_value("Authorization") != kApplicationAuthorization)
        return Replies::fault(res, 401, "PE002", "This application is not allowed to sign in.");
    std::string code = req.get_header_value("KigyoCode");
    auto company = accounts_.companyId(code);
    if (code.empty() || !company)
        return Replies::fault(res, 400, "PE001", "The company code is not known.");
    // The notice version is read once here and reused for the Information element below.
    std::string notice = accounts_.latestNotice(*company);
    if (!notice.empty())
        res.set_header("X-Zks-Informationseq", notice);
    auto account = accounts_.user(code, userName);
    std::string password = req.get_header_value("UserPassWord");
    if (!account) {
        // As long as checking a real password takes, so the time of the
        // reply does not tell which user names exist.
        static const std::string nobody = PasswordHash::make(ServerText::randomHex(8));
        // The result is thrown away, because only the time spent matters. nobody is made once per
        // process from random input.
        PasswordHash::matches(nobody, password);
    }
    if (!account || !accounts_.passwordMatches(*account, password))
        return Replies::fault(res, 401, "PE005", "The user name or the password is wrong.");
    if (account->suspended)
        return Replies::fault(res, 403, "PE006", "This account is suspended.");
    std::string device = req.get_header_value("X-Device-Id");
    if (device.empty())
        return Replies::fault(res, 401, "Device not authorized", "No device identifier was sent.");
    // "registered" needs a device added beforehand. "auto" adds an unknown device and tells the
    // client through x-zks-autodevice-regist, and any other policy accepts every device.
    if (account->devicePolicy == "registered" && !accounts_.deviceKnown(account->id, device))
        return Replies::fault(res, 401, "Device not authorized", "This device is not registered for the account.");
    if (account->devicePolicy == "auto" && !accounts_.deviceKnown(account->id, device)) {
        accounts_.addDevice(account->id, device);
        res.set_header("x-zks-autodevice-regist", "1");
    }
    // startSession returns a copy that carries the new key, so the reply sends that key rather
    // than the account's stored one.
    auto user = accounts_.startSession(*account);
    if (!user)
        return Replies::fault(res, 500, "InternalError", "The sign-in could not be recorded.");
    std::string information = notice.empty() ? "" : accounts_.noticeText(*company, notice).value_or("");
    auto el = [](const char* name, const std::string& text) { return Replies::element(name, text); };
    // SpaceSize and the quota half of X-Zks-Storage are 0 when there is no limit. For example, 1
    // MiB used with no limit gives the header "1048576/0".
    std::string doc = "<AccountInformationResult>" + el("AccountStatus", "1") + el("UserKey", user->userKey) + el("VarID", user->varId) +
                      el("KigyoID", user->companyCode) + el("QelID", user->qelId) + el("UsedSpaceSize", std::to_string(accounts_.usedBytes(*user))) +
                      el("TarnwickVersion", "1.0.0") + el("Information", information) + el("SpaceSize", std::to_string(user->quota)) +
                      el("UserName", user->fullname) + "</AccountInformationResult>";
    // Each company policy goes out as a response header with the policy's name.
    for (const auto& [name, value] : accounts_.policies(*company))
        res.set_header(name, value);
    res.set_header("X-Zks-Storage", std::to_string(accounts_.usedBytes(*user)) + "/" + std::to_string(user->quota));
    Replies::xml(res, 200, doc);
}

void AuthServer::changePassword(const std::string& userKey, const httplib::Request& req, httplib::Response& res)
{
    if (req.get_header_value("Authorization") != kApplicationAuthorization)
        return Replies::fault(res, 401, "PE002", "This application is not allowed to change passwords.");
    // The path argument is the sign-in key, and userByKey also refreshes its idle time.
    auto user = accounts_.userByKey(userKey);
    if (!user)
        return Replies::fault(res, 404, "NoSuchKey", "No such account.");
    if (user->suspended)
        return Replies::fault(res, 403, "PE006", "This account is suspended.");
    // Refusals are fault documents on a 409 so the client reads the message.
    if (!accounts_.passwordMatches(*user, req.get_header_value("x-wdn-password")))
        return Replies::fault(res, 409, "PE007", "The current password is wrong.");
    std::string next = req.get_header_value("x-wdn-newpassword");
    // size() counts bytes, so a non-ASCII password reaches the four-byte minimum with fewer
    // characters.
    if (next.size() < kMinPasswordLength)
        return Replies::fault(res, 409, "PE008", "The new password must have at least 4 characters.");
    // The key that made the change has just proven the password and its
    // client goes on with it; every other key of the user ends here.
    if (!accounts_.setPassword(user->id, next, userKey))
        return Replies::fault(res, 500, "InternalError", "The new password could not be stored.");
    // Success has no body.
    res.status = 200;
}

void AuthServer::notice(const std::string& version, const httplib::Request& req, httplib::Response& res)
{
    // The full four-part authorization is needed here, and only notices of the caller's own
    // company are found.
    auto user = accounts_.userByAuthorization(req.get_header_value("Authorization"));
    if (!user)
        return Replies::fault(res, 401, "PE003", "The authorization is not valid.");
    auto text = accounts_.noticeText(user->companyId, version);
    if (!text)
        return Replies::fault(res, 404, "NoSuchKey", "No such notice.");
    Replies::xml(res, 200, "<AccountInformationResult>" + Replies::element("Information", *text) + "</AccountInformationResult>");
}

void AuthServer::linkDownload(const std::string& key, const httplib::Request& req, httplib::Response& res)
{
    auto plain = [&res](int status, const std::string& text) {
        res.status = status;
        res.set_content(text + "\n", "text/plain; charset=utf-8");
    };
    // The query parameter wins over the X-Link-Password header when both are present; with
    // neither, the password is empty.
    std::string password = req.has_param("password") ? req.get_param_value("password") : req.get_header_value("X-Link-Password");
    std::optional<Entry> entry;
    {
        // The lookup, the checks and the decrement of remaining all run while db_.mutex() is held.
        // Another request holding the same lock therefore sees the count already lowered.
        std::lock_guard lock(db_.mutex());
        DbRows rows;
        db_.exec("SELECT tree, path, password, expires, remaining FROM links WHERE key = ?", {key}, &rows);
        if (rows.empty())
            return plain(404, "No such link.");
        const DbRow& link = rows[0];
        // Expiry and remaining uses are checked before the lockout and the password, so an expired
        // or used-up link says so without counting a guess.
        if (ServerText::toInt(link[3]) < ServerText::nowSeconds())
            return plain(410, "This link has expired.");
        if (ServerText::toInt(link[4]) <= 0)
            return plain(410, "This link has been used up.");
        // Checked before the password, so a guess that happens to be right
        // during the wait tells nothing.
        if (int64_t wait = linkGuard_.waitSeconds(key, req.remote_addr); wait > 0) {
            res.set_header("Retry-After", std::to_string(wait));
            // The wait is shown rounded up to whole minutes: 61 s reads as 2 minutes and 60 s as
            // 1.
            return plain(429, "Too many wrong passwords for this link; try again in " + std::to_string((wait + 59) / 60) + " minutes.");
        }
        if (link[2] != password) {
            linkGuard_.failed(key, req.remote_addr);
            return plain(403, "The password is missing or wrong.");
        }
        linkGuard_.succeeded(key, req.remote_addr);
        // The entry is found by the link's tree and path, and a folder or a missing entry ends
        // with 404.
        entry = entries_.find(link[0], link[1]);
        if (!entry || entry->folder)
            return plain(404, "The file is no longer there.");
        db_.exec("UPDATE links SET remaining = remaining - 1 WHERE key = ?", {key});
    }
    // The descriptor is shared by the reader and the release callback, which closes it when the
    // response is finished.
    auto fd = std::make_shared<int>(::open(entries_.blobPath(entry->blob).c_str(), O_RDONLY | O_CLOEXEC));
    if (*fd < 0)
        return plain(500, "The file cannot be read.");
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + encodeName(entry->name));
    // An empty file gets no content provider, so the descriptor is closed here instead.
    if (entry->size == 0) {
        ::close(*fd);
        res.set_content("", "application/octet-stream");
        return;
    }
    res.set_content_provider(
        static_cast<size_t>(entry->size), "application/octet-stream",
        [fd](size_t offset, size_t want, httplib::DataSink& sink) {
            char buf[65536];
            // Each call reads at most 64 KiB at the requested offset. A read of 0 bytes or an
            // error returns false and ends the transfer.
            ssize_t got = ::pread(*fd, buf, std::min(want, sizeof buf), static_cast<off_t>(offset));
            return got > 0 && sink.write(buf, static_cast<size_t>(got));
        },
        [fd](bool) { ::close(*fd); });
}

}  // namespace tarnwick
