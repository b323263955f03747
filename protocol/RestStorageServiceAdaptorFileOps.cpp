// Copy, move, delete, permission, publish and print on the storage server.
#include "protocol/RestStorageServiceAdaptor.h"

#include "http/ASIHTTPRequest.h"
#include "local/NSDateRFC1123.h"
#include "platform/AlertView.h"
#include "protocol/FaultDocument.h"
#include "protocol/UrlEscaping.h"
#include "protocol/XmlDocument.h"

#include <libxml/tree.h>
#include <vector>

namespace tarnwick {
namespace {

// Gives the current time as an RFC 1123 string, the form every x-zks-modifydate header in this
// file carries.
std::string now1123()
{
    return NSDateRFC1123::rfc1123String(std::chrono::system_clock::now());
}

// Removes empty and "." components and resolves "..", as a file system
// would; a path that climbs above the root stays at the root.
std::string standardisedPath(const std::string& path)
{
    // A path longer than 1024 characters is returned as given, without being split or resolved.
    if (path.size() > 1024)
        return path;
    std::vector<std::string> parts;
    size_t start = 0;
    // The test uses <= so that the text after the last slash is still read. For example,
    // "/a/./b/../c" splits into "", "a", ".", "b", ".." and "c", which leaves the parts a and c.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = slash + 1;
    }
    // This checks whether the path begins with '/', so "/a/./b/../c" becomes "/a/c" while "a/b"
    // stays relative.
    std::string out = path.rfind('/', 0) == 0 ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    // When nothing is left and there was no leading slash (for example "a/.." or "."), the input
    // comes back unchanged, whereas "/.." gives "/".
    return out.empty() ? path : out;
}

}  // namespace

int RestStorageServiceAdaptor::cp(const std::string& destination, const std::string& source, const std::string& applicationType, int, long accessFlag,
                                  bool overwriteFlag, const Dictionary* option)
{
    // Only cp standardises the destination; mv and chmod append their paths to the connect URL as
    // given. The unnamed int parameter is not read.
    auto request = ASIHTTPRequest::requestWithURL(config_->connectUrl + standardisedPath(destination));
    request->setRequestMethod("PUT");
    request->addRequestHeader("x-zks-copy-src", source);
    request->addRequestHeader("x-zks-editpermission", std::to_string(accessFlag));
    // The logic is inverted: overwriting sends "0", and not overwriting sends "1".
    request->addRequestHeader("x-zks-uptype", overwriteFlag ? "0" : "1");
    if (option) {
        if (auto v = option->string("ownername"))
            request->addRequestHeader("x-zks-ownername", UrlEscaping::escapeName(*v));
        if (auto v = option->string("creationdate"))
            request->addRequestHeader("x-zks-creationdate", *v);
        if (auto v = option->string("owner"))
            request->addRequestHeader("x-zks-owner", *v);
        if (auto v = option->string("author"))
            request->addRequestHeader("x-zks-author", *v);
        if (auto v = option->string("authorname"))
            request->addRequestHeader("x-zks-authorname", UrlEscaping::escapeName(*v));
    }
    request->addRequestHeader("x-zks-modifydate", now1123());
    makeHeader(*request, applicationType);
    // A nonzero result from finish is returned as it is. Only zero goes on to read the reply's
    // status.
    if (int judged = finish(request, 0.05))
        return judged;
    const int status = request->responseStatusCode();
    // Success is any reply without an error whose status is below 500 and is not 404, 409 or 400.
    // Success posts the reply headers as a notification.
    if (!request->error() && status < 500 && status != 404 && status != 409 && status != 400) {
        postNotification(headersOf(*request));
        return 1;
    }
    // Only a 409 body is read as a fault document, with 5 and true given to faultResult. Every
    // other failure gives 2.
    if (status == 409)
        return faultResult(request->responseString().value_or(""), 5, true);
    return 2;
}

int RestStorageServiceAdaptor::mv(const std::string& destination, const std::string& source, const std::string& applicationType, int, long accessFlag,
                                  bool overwriteFlag, const Dictionary* option)
{
    auto request = ASIHTTPRequest::requestWithURL(config_->connectUrl + destination);
    request->setRequestMethod("PUT");
    if (option) {
        if (auto v = option->string("author"))
            request->addRequestHeader("x-zks-author", *v);
        if (auto v = option->string("authorname"))
            request->addRequestHeader("x-zks-authorname", UrlEscaping::escapeName(*v));
    }
    request->addRequestHeader("x-zks-uptype", overwriteFlag ? "0" : "1");
    request->addRequestHeader("x-zks-editpermission", std::to_string(accessFlag));
    request->addRequestHeader("x-zks-modifydate", now1123());
    // A "file" move names its source in x-zks-move-src, and any other type in
    // x-zks-folder-rename-src. Unlike cp's copy source, this source is name-escaped.
    request->addRequestHeader(applicationType == "file" ? "x-zks-move-src" : "x-zks-folder-rename-src", UrlEscaping::escapeName(source));
    makeHeader(*request, applicationType);
    if (int judged = finish(request, 0.05))
        return judged;
    const int status = request->responseStatusCode();
    // Unlike cp, a 404 or 400 reply here still counts as success; only 409, 5xx and transport
    // errors fail.
    if (!request->error() && status < 500 && status != 409) {
        postNotification(headersOf(*request));
        return 1;
    }
    if (status == 409)
        return faultResult(request->responseString().value_or(""), 5, true);
    return 2;
}

int RestStorageServiceAdaptor::rm(const std::string& path, const std::string& applicationType)
{
    auto request = storageRequest(path, applicationType);
    request->setRequestMethod("DELETE");
    if (int judged = finish(request, 0.05))
        return judged;
    const int status = request->responseStatusCode();
    // A 409 ends the call only when faultResult returns something other than its fallback of 1.
    // Otherwise the 409 falls through, and with no error it passes the status test below as
    // success.
    if (status == 409) {
        const int fault = faultResult(request->responseString().value_or(""), 1, false);
        if (fault != 1)
            return fault;
    }
    if (!request->error() && status < 500) {
        postNotification(headersOf(*request));
        return 1;
    }
    return 2;
}

int RestStorageServiceAdaptor::chmod(const std::string& path, const std::string& applicationType, int, long accessFlag)
{
    auto request = ASIHTTPRequest::requestWithURL(config_->connectUrl + path);
    request->setRequestMethod("PUT");
    request->addRequestHeader("x-zks-editpermission", std::to_string(accessFlag));
    makeHeader(*request, applicationType);
    if (int judged = finish(request, 0.05))
        return judged;
    const int status = request->responseStatusCode();
    if (status == 409) {
        const int fault = faultResult(request->responseString().value_or(""), 1, false);
        if (fault != 1)
            return fault;
    }
    // chmod, unlike cp, mv and rm, posts no header notification on success.
    if (!request->error() && status < 500 && status != 404)
        return 1;
    return 2;
}

int RestStorageServiceAdaptor::publish(const std::string& path, const std::string& applicationType, const Dictionary* option, std::string& resData)
{
    // A publish is a POST to /MAKEURL. The file is named in a header and the folder header is
    // always sent empty.
    auto request = ASIHTTPRequest::requestWithURL(config_->connectUrl + "/MAKEURL");
    request->setRequestMethod("POST");
    const Dictionary none;
    // The empty dictionary lets a null option send each makeurl header with an empty value rather
    // than leave it out.
    const Dictionary& options = option ? *option : none;
    request->addRequestHeader("x-zks-makeurl-valid-day", options.stringOr("period", ""));
    request->addRequestHeader("x-zks-makeurl-download-limit", options.stringOr("times", ""));
    request->addRequestHeader("x-zks-makeurl-needpass", options.stringOr("needPassword", ""));
    request->addRequestHeader("x-zks-makeurl-folder", "");
    request->addRequestHeader("x-zks-makeurl-file", path);
    makeHeader(*request, applicationType);
    request->setDefaultResponseEncoding(Encoding::UTF8);
    if (int judged = finish(request, 0.05))
        return judged;
    const int status = request->responseStatusCode();
    const std::string body = request->responseString().value_or("");
    if (status == 409) {
        // Here the fallback is 0, so a 409 whose faultResult returns 0 ends in the alert path
        // below.
        const int fault = faultResult(body, 0, false);
        if (fault != 0)
            return fault;
    }
    if (!request->error() && status == 200) {
        postNotification(headersOf(*request));
        // The raw reply bytes are appended to resData, not put in place of it, so the caller's
        // existing contents stay in front.
        resData += request->responseData();
        return 1;
    }
    // Only a 503 gets a title. The message comes from the fault XML, and the fixed message key is
    // used only when both title and message are empty. The alert is shown before 2 is returned.
    const std::string title = status == 503 ? "word_other_error" : "";
    std::string message = FaultDocument::messageFromXML(request->responseData()).value_or("");
    if (title.empty() && message.empty())
        message = "message_can_not_link_create";
    AlertView::alertWithTitle(title, message).show();
    return 2;
}

int RestStorageServiceAdaptor::netPrint(const std::string& path, const std::string& password, const std::string& day, std::string& outputMessage,
                                        std::string& outputMessage2)
{
    auto request = ASIHTTPRequest::requestWithURL(config_->connectUrl + "/NETPRINT");
    request->setRequestMethod("POST");
    request->addRequestHeader("x-zks-netprint-file", path);
    request->addRequestHeader("x-zks-netprint-password", password);
    request->addRequestHeader("x-zks-netprint-keepday", day);
    makeHeader(*request, "file");
    request->setDefaultResponseEncoding(Encoding::UTF8);
    if (int judged = finish(request, 0.05))
        return judged;
    // The body is parsed before the status is looked at, so a reply without an XML root gives 2
    // even when the status is 200 or 409.
    if (!readNetPrintReply(request->responseData(), outputMessage, outputMessage2))
        return 2;
    const int status = request->responseStatusCode();
    if (status == 409)
        return faultResult(request->responseString().value_or(""), 7, false);
    if (!request->error() && status == 200)
        return 1;
    return 2;
}

// Fills both outputs from the first element child of the root named ResultInfo. A missing
// ResultInfo or child element leaves the output empty. It returns false only when the document has
// no root.
bool RestStorageServiceAdaptor::readNetPrintReply(std::string_view bytes, std::string& detail, std::string& faultDetail)
{
    XmlDocument reply(bytes);
    if (!reply.root())
        return false;
    xmlNode* info = nullptr;
    // The loop ends as soon as info is set, so a later ResultInfo sibling is ignored.
    for (xmlNode* child = reply.root()->children; child && !info; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && std::string_view(reinterpret_cast<const char*>(child->name)) == "ResultInfo")
            info = child;
    }
    detail = info ? XmlDocument::firstChildText(info, "detail").value_or("") : "";
    faultDetail = info ? XmlDocument::firstChildText(info, "faultdetail").value_or("") : "";
    return true;
}

}  // namespace tarnwick
