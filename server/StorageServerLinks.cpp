// Web links that let others download a file.
#include "server/StorageServer.h"

#include "server/Replies.h"
#include "server/ServerText.h"

namespace tarnwick {

void StorageServer::publish(const User& user, const httplib::Request& req, httplib::Response& res)
{
    // A company policy of "1" switches web links off for all its users.
    if (accounts_.policy(user.companyId, "x-zks-disableWebDownload") == "1")
        return Replies::fault(res, 403, "PE020", "Web links are switched off for this company.");
    Target target;
    if (!resolveHeaderPath(user, header(req, "x-zks-makeurl-file"), target))
        return Replies::fault(res, 400, "InvalidArgument", "No file to publish.");
    auto entry = entries_.find(target.tree, target.path);
    // Folders cannot be published, and an invisible file answers as a missing one.
    if (!entry || entry->folder || !access(user, target).visible)
        return Replies::fault(res, 404, "NoSuchKey", "No such file.");
    // Without headers, a link lasts 7 days and allows 10 downloads.
    int64_t days = ServerText::toInt(header(req, "x-zks-makeurl-valid-day"), 7);
    int64_t times = ServerText::toInt(header(req, "x-zks-makeurl-download-limit"), 10);
    if (days < 1 || days > 3650 || times < 1)
        return Replies::fault(res, 400, "InvalidArgument", "The period and the download count must be positive.");
    // A company limit of zero, or none set, puts no cap on the request.
    int64_t maxDays = ServerText::toInt(accounts_.policy(user.companyId, "x-zks-file-web-publish-max-day"), 0);
    int64_t maxTimes = ServerText::toInt(accounts_.policy(user.companyId, "x-zks-file-web-publish-max-count"), 0);
    if ((maxDays > 0 && days > maxDays) || (maxTimes > 0 && times > maxTimes))
        return Replies::fault(res, 400, "PE021", "The period or the download count is above the company's limit.");
    bool needPass = header(req, "x-zks-makeurl-needpass") == "1";
    std::string key = ServerText::randomHex(16);
    std::string password = needPass ? ServerText::randomHex(4) : "";
    // The expiry is counted in seconds: 7 days gives now plus 604800.
    int64_t expires = ServerText::nowSeconds() + days * 86400;
    db_.exec("INSERT INTO links(key, tree, path, password, expires, remaining) VALUES(?, ?, ?, ?, ?, ?)",
             {key, target.tree, target.path, password, std::to_string(expires), std::to_string(times)});
    // valid-day carries the expiry date itself, not the number of days.
    std::string doc = "<MakeUrlResult>" + Replies::element("valid-day", ServerText::httpDate(expires)) +
                      Replies::element("download-key", "/Storage9/QelPrivateStorage/weblink/" + key);
    if (needPass)
        doc += Replies::element("download-password", password);
    Replies::xml(res, 200, doc + "</MakeUrlResult>");
}

}  // namespace tarnwick
