/*
 * Talks to the authentication and storage servers over HTTP and turns each exchange into an
 * integer result code. Operations build a request, either through makeHeader() or with headers of
 * their own plus applyTransport() for proxy and certificate settings, and hand it to waitFor().
 * waitFor() runs the request inline on a worker, or on a runner thread while the main queue keeps
 * turning. Status and body are then judged through finish() and checkResponseStatusCode().
 * Successful replies pass their policy headers to PolicyHeaders and their notice version to
 * checkNotificationWithVersion(), which fetches and announces a notice only when that version
 * differs from the one stored on disk. A thread-local flag remembers whether the last exchange
 * failed in a way a retry may mend.
 */
#include "protocol/RestStorageServiceAdaptor.h"

#include "http/ASIHTTPRequest.h"
#include "http/CurrentNetworkStatus.h"
#include "local/NSDateRFC1123.h"
#include "platform/AlertView.h"
#include "platform/LimitedQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "protocol/CredentialString.h"
#include "protocol/FaultDocument.h"
#include "protocol/PolicyHeaders.h"
#include "protocol/TransferStopFlag.h"
#include "protocol/TransferStopWatcher.h"
#include "protocol/UrlEscaping.h"
#include "protocol/XmlDocument.h"

#include <condition_variable>
#include <libxml/tree.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarnwick {
namespace {

const char* const errorDomain = "CloudServiceErrorDomain";

Error detailError(int code)
{
    // Errors in the service's own domain carry only the code; the other fields stay empty.
    return Error{errorDomain, code, {}, {}, nullptr};
}

std::string now1123()
{
    // Current time in RFC 1123 form, as sent in the Date header of the requests built here.
    return NSDateRFC1123::rfc1123String(std::chrono::system_clock::now());
}

}  // namespace

RestStorageServiceAdaptor::RestStorageServiceAdaptor(std::shared_ptr<StorageServiceConfig> config) : StorageServiceAdaptor(std::move(config))
{
    auto info = std::make_shared<httpHeaderInfo>();
    info->deviceId = config_->baseUUID;
    config_->adapterInfo = info;
}

void RestStorageServiceAdaptor::setNoticeVersionPath(std::string path)
{
    // Guarded because checkNotificationWithVersion() reads the path from whichever thread finished
    // an exchange.
    std::lock_guard lock(noticeMutex_);
    noticeVersionPath_ = std::move(path);
}

// ---- requests and waiting -------------------------------------------------

void RestStorageServiceAdaptor::applyTransport(ASIHTTPRequest& request) const
{
    // Proxy and certificate settings only; login() and changePassword() call this alone because
    // they set their own authorization headers.
    if (config_->useProxy) {
        request.setProxyHost(config_->proxyHost);
        request.setProxyPort(config_->proxyPort);
        request.setProxyUsername(config_->proxyUser);
        request.setProxyPassword(config_->proxyPass);
    }
    if (config_->useHttps) {
        request.setValidatesSecureCertificate(config_->sslValidate);
        request.setCACertificatePath(config_->caCertificatePath);
    }
}

void RestStorageServiceAdaptor::makeHeader(ASIHTTPRequest& request, const std::string& applicationType) const
{
    request.addRequestHeader("Date", now1123());
    // A 60 s time-out for each storage request; Authorization and X-Device-Id come from the
    // account and device id stored by login().
    request.setTimeOutSeconds(60);
    request.addRequestHeader("x-zks-app-type", applicationType);
    request.addRequestHeader("Authorization", config_->adapterInfo->acountInfo().authorization());
    request.addRequestHeader("X-Device-Id", config_->adapterInfo->theNewDeviceId());
    if (!config_->osLanguage.empty())
        request.addRequestHeader("x-locale", config_->osLanguage);
    applyTransport(request);
    if (!config_->oemUserAgent.empty())
        request.addRequestHeader("User-Agent", config_->oemUserAgent);
}

std::shared_ptr<ASIHTTPRequest> RestStorageServiceAdaptor::storageRequest(const std::string& path, const std::string& applicationType) const
{
    // The address is connectUrl followed by the path, e.g. "/Version" for the connection check.
    auto request = ASIHTTPRequest::requestWithURL(config_->connectUrl + path);
    makeHeader(*request, applicationType);
    return request;
}

RestStorageServiceAdaptor::Waited RestStorageServiceAdaptor::waitFor(const std::shared_ptr<ASIHTTPRequest>& request, double slice, bool honourStop)
{
    // On the main thread the exchange runs on a runner thread while the main
    // queue keeps turning (windows, progress) and watches for the stop
    // button; the runner wakes it when done.
    auto& main = MainQueue::shared();
    const bool onMain = main.isMainThread();
    if (!onMain) {
        // A worker runs the exchange itself; the shared watcher cancels it
        // within a slice when the stop button is pressed.
        if (!honourStop) {
            // Without stop handling, a worker just blocks until the exchange ends.
            request->startSynchronous();
            return Waited::finished;
        }
        // A stop that was already pressed returns before anything is sent; the flag stays set, and
        // finish() takes it.
        if (TransferStopFlag::isSet())
            return Waited::stopped;
        auto& watcher = TransferStopWatcher::shared();
        const auto token = watcher.watch(request);
        request->startSynchronous();
        // unwatch() reports whether the watcher cancelled this request, which is how a stop during
        // the exchange becomes Waited::stopped.
        return watcher.unwatch(token) ? Waited::stopped : Waited::finished;
    }
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    // Runner threads are kept between exchanges: starting a thread for each
    // one cost more than a small request itself. The bound is far above the
    // exchanges that can wait at once, so a waiting worker never starves.
    // Leaked on purpose: an exchange still in flight would hold the exit
    // until its time-out.
    static auto* runners = new LimitedQueue("exchangeRunner", 256);
    // The runner holds its own references to the request and the shared state.
    runners->async([request, shared] {
        request->startSynchronous();
        {
            std::lock_guard lock(shared->mutex);
            shared->finished = true;
        }
        shared->done.notify_all();
        // The empty task gives the main queue something to run, so runUntil() rechecks finished()
        // without waiting out the slice.
        MainQueue::shared().async([] {});
    });
    auto finished = [&] {
        std::lock_guard lock(shared->mutex);
        return shared->finished;
    };
    const auto step = std::chrono::duration<double>(slice);
    Waited outcome = Waited::finished;
    // Each turn runs the main queue for at most one slice (0.25 s for simpleGet(), 0.05 s for
    // login()) and then checks the stop flag, so a stop is seen within about one slice.
    while (!finished()) {
        if (honourStop && TransferStopFlag::isSet()) {
            outcome = Waited::stopped;
            break;
        }
        main.runUntil(finished, step);
    }
    // Cancelling ends the runner's startSynchronous() early; the request still may not be touched
    // again until the runner reports it has finished.
    if (outcome == Waited::stopped)
        request->cancel();
    // The request object is shared with the runner: wait until it let go.
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->finished; });
    return outcome;
}

namespace {
// Exchanges of several transfers run at once on their own threads; each
// asks about its own last exchange.
thread_local bool lastFailurePassing = false;
}  // namespace

void RestStorageServiceAdaptor::notePassingFailure(const ASIHTTPRequest& request, bool finished)
{
    const int status = request.responseStatusCode();
    const auto& error = request.error();
    // Passing means the exchange finished and then lost its connection, timed out, or got a 5xx;
    // e.g. 503 gives true and 507 false, and a stopped exchange gives false whatever its status.
    const bool lostConnection =
        error && (error->code == ASIHTTPRequest::ConnectionFailureErrorType || error->code == ASIHTTPRequest::RequestTimedOutErrorType);
    // 507 is a full quota, which waiting does not mend.
    lastFailurePassing = finished && (lostConnection || (status >= 500 && status != 507));
}

bool RestStorageServiceAdaptor::lastFailureWasPassing() const
{
    // Reads this thread's flag, so it must be asked on the thread that ran the exchange.
    return lastFailurePassing;
}

int RestStorageServiceAdaptor::finish(const std::shared_ptr<ASIHTTPRequest>& request, double slice, bool honourStop)
{
    const Waited waited = waitFor(request, slice, honourStop);
    notePassingFailure(*request, waited == Waited::finished);
    // Posted at the end of each exchange while the network is reachable, a stopped one included.
    if (CurrentNetworkStatus::reachable())
        NotificationCenter::defaultCenter().post("NotificationServerAccessCompleted");
    // The flag is checked again after the wait, so a stop pressed just as the exchange ended still
    // gives 4; take() clears it so the next operation is not stopped too.
    if (waited == Waited::stopped || (honourStop && TransferStopFlag::isSet())) {
        TransferStopFlag::take();
        request->cancel();
        return 4;
    }
    // e.g. a 404 returns 9 here and leaves the notice version unchecked; only a reply judged 0
    // gets that far.
    const int judged = checkResponseStatusCode(request->responseStatusCode(), *request);
    if (judged != 0)
        return judged;
    checkNotificationWithVersion(request->responseHeader("X-Zks-Informationseq"));
    return 0;
}

RestStorageServiceAdaptor::Headers RestStorageServiceAdaptor::headersOf(const ASIHTTPRequest& request)
{
    // Copies the reply headers in the order given, so PolicyHeaders sees repeated names as they
    // were sent.
    return Headers(request.responseHeaders().begin(), request.responseHeaders().end());
}

// ---- judgement and policy -------------------------------------------------

int RestStorageServiceAdaptor::checkResponseStatusCode(int status, const ASIHTTPRequest& request)
{
    // Only refusals are read as text; a 1 MiB range must not be converted
    // just to be judged.
    std::string body;
    if (status == 400 || status == 401 || status == 403)
        body = request.responseString().value_or("");
    auto contains = [&](const char* marker) { return body.find(marker) != std::string::npos; };
    switch (status) {
    case 304: return 6;
    case 400:
        if (body.empty())
            return 27;
        // e.g. a 400 holding "<Code>PE001</Code>" gives 26; any other code, or an empty body,
        // gives 27.
        return contains("<Code>InvalidArgument</Code>") || contains("<Code>PE") ? 26 : 27;
    case 401:
        // A device refusal also posts the user-disabled notification; login() later tells it apart
        // from a wrong password by its fault code.
        if (!body.empty() && contains("<Code>Device not authorized</Code>")) {
            postNotificationNameUserDisabled();
            return 16;
        }
        if (body.empty())
            return 27;
        return contains("<Code>PE") ? 16 : 27;
    case 403:
        if (!body.empty() && contains("<Code>SuspendAccount</Code>")) {
            postNotificationNameUserDisabled();
            return 21;
        }
        if (body.empty())
            return 27;
        return contains("<Code>PE") ? 21 : 27;
    // Only 404 records a detail error besides its code; unlisted statuses, 2xx included, judge 0.
    case 404: setStorageDetailErr(detailError(12)); return 9;
    case 410: return 22;
    case 413: return 11;
    case 500: return 19;
    case 507: return 8;
    default: return 0;
    }
}

void RestStorageServiceAdaptor::postNotification(const Headers& headers)
{
    postNotification(headers, nullptr);
}

void RestStorageServiceAdaptor::postNotification(const Headers& headers, const Dictionary* option)
{
    // A null option becomes an empty dictionary, so isConnect is unset and the offline-log default
    // applies.
    PolicyHeaders::post(headers, config_->isPressButtonLogin, option ? *option : Dictionary{});
}

void RestStorageServiceAdaptor::postNotificationNameUserDisabled()
{
    NotificationCenter::defaultCenter().post("NotificationUserDisabled");
}

int RestStorageServiceAdaptor::faultResult(const std::string& body, int otherwise, bool resourceChangedCounts)
{
    // A body with no fault code, or with a code not listed, gives `otherwise`; ResourceChanged
    // maps to 14 only when the caller asks for it.
    const auto code = FaultDocument::codeFromText(body);
    if (!code)
        return otherwise;
    if (*code == "FileStatusError_isCopySource")
        return 23;
    if (*code == "FileStatusError_isCopyDest")
        return 24;
    if (resourceChangedCounts && *code == "ResourceChanged")
        return 14;
    return otherwise;
}

int RestStorageServiceAdaptor::transportFailure(const ASIHTTPRequest& request)
{
    const auto& error = request.error();
    // A refused certificate gives 28; any other error, or no error at all, gives 2.
    return error && error->code == ASIHTTPRequest::SecureCertificateErrorType ? 28 : 2;
}

bool RestStorageServiceAdaptor::processXmlNode(xmlNode* node, const char* nodeName, const std::function<void(const std::string&)>& process)
{
    // Calls process only when the child named nodeName has text, and reports whether it did.
    auto text = XmlDocument::firstChildText(node, nodeName);
    if (!text)
        return false;
    process(*text);
    return true;
}

// ---- connection check -----------------------------------------------------

int RestStorageServiceAdaptor::connect()
{
    // Only success (1) and a refused certificate (28) pass through; every other result of
    // simpleGet(), a stop (4) included, becomes 13.
    const int result = simpleGet("/Version", "file");
    return result == 1 || result == 28 ? result : 13;
}

int RestStorageServiceAdaptor::simpleGet(const std::string& path, const std::string& applicationType)
{
    auto request = storageRequest(path, applicationType);
    // The range asks for bytes 0 through maxDownloadSize, capping the reply at that size.
    request->addRequestHeader("range", "0-" + std::to_string(config_->maxDownloadSize));
    request->setDefaultResponseEncoding(Encoding::UTF8);
    // finish() judges the status first, so a 404 or a 500 returns 9 or 19 before the body is read.
    if (int judged = finish(request, 0.25))
        return judged;
    XmlDocument reply(request->responseData());
    // A reply whose root is not "version" counts as a transport failure (2, or 28 for a refused
    // certificate).
    if (!reply.root() || std::string_view(reinterpret_cast<const char*>(reply.root()->name)) != "version")
        return transportFailure(*request);
    const int status = request->responseStatusCode();
    // Statuses that finish() lets through can still fail here: e.g. a 501 judges 0 there but gives
    // 2 here, and a 409 gives 7.
    if (!request->error() && status < 500 && status != 409 && status != 404) {
        // isConnect = "1" keeps PolicyHeaders from defaulting the offline-log row.
        Dictionary option{{"isConnect", std::string("1")}};
        postNotification(headersOf(*request), &option);
        return 1;
    }
    return status == 409 ? 7 : 2;
}

// ---- account ----------------------------------------------------------------

std::string RestStorageServiceAdaptor::accountAddress(const std::string& kind, const std::string& tail) const
{
    // e.g. kind "account" with an escaped user name gives authenticationUrl() +
    // "/Storage9/QelPrivateStorage/account/" followed by that name.
    return config_->authenticationUrl() + "/Storage9/QelPrivateStorage/" + kind + "/" + tail;
}

int RestStorageServiceAdaptor::login(const std::string& authString, Dictionary* information, const Dictionary* inputOption)
{
    // The credential string must split into at least four parts, read as company, user, password
    // and device; with fewer, 2 is returned before anything is sent.
    const auto parts = CredentialString::split(authString);
    if (parts.size() < 4)
        return 2;
    const std::string& company = parts[0];
    const std::string& user = parts[1];
    const std::string& password = parts[2];
    const std::string& device = parts[3];

    // Login sets the application's own authorization rather than calling makeHeader(), because no
    // account is stored yet.
    auto request = ASIHTTPRequest::requestWithURL(accountAddress("account", UrlEscaping::escapeQueryValue(user)));
    applyTransport(*request);
    request->addRequestHeader("Date", now1123());
    request->addRequestHeader("Authorization", applicationAuthorization);
    request->addRequestHeader("KigyoCode", company);
    request->addRequestHeader("UserPassWord", password);
    request->addRequestHeader("X-Device-Id", device);
    if (!config_->osLanguage.empty())
        request->addRequestHeader("x-locale", config_->osLanguage);
    request->setDefaultResponseEncoding(Encoding::UTF8);

    // On a stop, this branch posts the access-completed notification itself and returns 4 before
    // any judging.
    if (waitFor(request, 0.05, true) == Waited::stopped || TransferStopFlag::isSet()) {
        if (CurrentNetworkStatus::reachable())
            NotificationCenter::defaultCenter().post("NotificationServerAccessCompleted");
        TransferStopFlag::take();
        request->cancel();
        return 4;
    }
    if (CurrentNetworkStatus::reachable())
        NotificationCenter::defaultCenter().post("NotificationServerAccessCompleted");

    const int status = request->responseStatusCode();
    const int judged = checkResponseStatusCode(status, *request);
    // The body is read for every status, since its fault code decides the refusal results below.
    const std::string body = request->responseString().value_or("");
    // A 400 never takes the success path; it falls through to the fault reading below.
    if (status != 400 && judged == 0) {
        checkNotificationWithVersion(request->responseHeader("X-Zks-Informationseq"));
        if (request->error()) {
            setStorageDetailErr(detailError(2));
            return transportFailure(*request);
        }
        auto read = accountFromLoginReply(request->responseData());
        if (!read) {
            setStorageDetailErr(detailError(3));
            return 2;
        }
        // The device id and the account are stored before validateCheck() runs, and they stay
        // stored when it fails.
        config_->adapterInfo->setTheNewDeviceId(device);
        AccountInformation account = *read;
        // UserId comes from the credential string, not from the reply.
        account.UserId = user;
        config_->adapterInfo->setAcountInfo(account);
        if (!account.validateCheck()) {
            setStorageDetailErr(detailError(3));
            return 2;
        }
        if (information) {
            information->set("Information", account.Information);
            information->set("SpaceSize", account.SpaceSize);
            information->set("UsedSpaceSize", account.UsedSpaceSize);
            information->set("UserName", account.UserName);
            information->set("UserKey", account.UserKey);
            information->set("KigyoID", account.KigyoID);
            information->set("Authorization", account.authorization());
        }
        Headers headers = headersOf(*request);
        // The marker tells PolicyHeaders this is a login reply, which lets the offline rows
        // through when isPressButtonLogin is on.
        headers.emplace_back("isLogin", "isLogin");
        postNotification(headers);
        return 1;
    }
    // Other failures return as judged, e.g. 404 gives 9 and 500 gives 19; only a 400, a 16 or a 21
    // goes on to the fault code.
    if (status != 400 && judged != 16 && judged != 21)
        return judged;

    // An automatic login reports every such refusal as 27 without reading the fault.
    if (inputOption && inputOption->stringOr("isAutoLogin", "") == "1")
        return 27;
    if (body.empty())
        return 27;
    const auto fault = FaultDocument::fromXML(body);
    const std::string code = fault ? fault->stringOr("Code", "") : "";
    // e.g. a 400 with fault Code "PE001" gives 26, and a 401 with "PE005" gives 16 and posts the
    // user-disabled notification.
    if (status == 400 && code == "PE001")
        return 26;
    if (judged == 21 && code == "PE006") {
        postNotificationNameUserDisabled();
        return 21;
    }
    if (judged == 16 && code == "PE005") {
        postNotificationNameUserDisabled();
        return 16;
    }
    // Not the user's password but this device: unlike a wrong password, the
    // user mends it in the device settings, so it has a code of its own.
    if (judged == 16 && code == "Device not authorized")
        return 30;
    // Any other refusal, including a fault that does not read as XML, ends as 27.
    return 27;
}

int RestStorageServiceAdaptor::changePassword(const std::string& authString, Dictionary* information)
{
    const auto parts = CredentialString::split(authString);
    if (parts.size() < 4)
        return 2;
    // Here the third and fourth parts are the current and the new password; the first two are not
    // read.
    const std::string& currentPassword = parts[2];
    const std::string& newPassword = parts[3];

    const AccountInformation account = config_->adapterInfo->acountInfo();
    // The account stored by login() supplies the user key used in the address.
    auto request = ASIHTTPRequest::requestWithURL(accountAddress("changepassword", UrlEscaping::escapeQueryValue(account.UserKey)));
    applyTransport(*request);
    request->addRequestHeader("Date", now1123());
    request->addRequestHeader("Authorization", applicationAuthorization);
    request->addRequestHeader("x-wdn-newpassword", newPassword);
    request->addRequestHeader("x-wdn-password", currentPassword);
    request->addRequestHeader("X-Device-Id", config_->adapterInfo->theNewDeviceId());
    if (!config_->osLanguage.empty())
        request->addRequestHeader("x-locale", config_->osLanguage);
    request->setDefaultResponseEncoding(Encoding::UTF8);

    const Waited waited = waitFor(request, 0.05, true);
    if (CurrentNetworkStatus::reachable())
        NotificationCenter::defaultCenter().post("NotificationServerAccessCompleted");
    if (waited == Waited::stopped || TransferStopFlag::isSet()) {
        TransferStopFlag::take();
        request->cancel();
        return 4;
    }

    const int status = request->responseStatusCode();
    const int judged = checkResponseStatusCode(status, *request);
    const std::string body = request->responseString().value_or("");
    if (status != 400 && judged == 0) {
        checkNotificationWithVersion(request->responseHeader("X-Zks-Informationseq"));
        if (request->error()) {
            setStorageDetailErr(detailError(2));
            return 2;
        }
        // Any XML in a successful reply is read as a refusal: its Message is shown and the result
        // is 15.
        XmlDocument reply(request->responseData());
        if (reply.root()) {
            const std::string message = XmlDocument::firstChildText(reply.root(), "Message").value_or("");
            AlertView::alertWithTitle("word_password_change_failed", message).show();
            setStorageDetailErr(detailError(13));
            return 15;
        }
        // Only a 200 with an empty or non-XML body counts as a changed password; any other status
        // shows the alert and gives 2.
        if (status == 200)
            return 1;
        AlertView::alertWithTitle("word_password_change_failed").show();
        return 2;
    }
    if (status != 400 && judged != 16 && judged != 21)
        return judged;
    if (body.empty())
        return 27;
    const auto fault = FaultDocument::fromXML(body);
    const std::string code = fault ? fault->stringOr("Code", "") : "";
    if (status == 400 && code == "PE001")
        return 26;
    // The user-disabled notification is posted on the main queue 100 ms later rather than at once.
    auto disableLater = [this] { MainQueue::shared().after(std::chrono::milliseconds(100), [this] { postNotificationNameUserDisabled(); }); };
    if (judged == 21 && code == "PE006") {
        disableLater();
        return 21;
    }
    if (judged == 16 && code == "PE005") {
        disableLater();
        return 16;
    }
    return 27;
}

std::optional<AccountInformation> RestStorageServiceAdaptor::accountFromLoginReply(std::string_view bytes)
{
    XmlDocument reply(bytes);
    // Returns none only when the bytes yield no root element; which fields get filled is left to
    // xmlElement2Entity().
    if (!reply.root())
        return std::nullopt;
    AccountInformation account;
    account.xmlElement2Entity(reply.root());
    return account;
}

// ---- notices ----------------------------------------------------------------

int RestStorageServiceAdaptor::checkNotificationWithVersion(const std::optional<std::string>& version)
{
    // Always returns 1; a missing or empty version skips the check.
    if (!version || version->empty())
        return 1;
    std::string path;
    {
        std::lock_guard lock(noticeMutex_);
        path = noticeVersionPath_;
    }
    // A missing file reads as empty, which never equals a non-empty version, so the notice is
    // fetched; with no path set, each announced version is fetched.
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream stored;
        stored << in.rdbuf();
        if (stored.str() == *version)
            return 1;
    }
    auto text = getNotificationTextWithVersion(*version);
    // A failed fetch posts nothing and leaves the stored version unchanged, so the next reply
    // tries again.
    if (!text)
        return 1;
    NotificationCenter::defaultCenter().post("NOTIFICATION_NOTIFICATION_CHANGED", {}, Dictionary{{"Information", *text}});
    if (!path.empty()) {
        // Written aside and renamed, so a crash never leaves half a version.
        const std::string temporary = path + ".new";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << *version;
        }
        std::error_code ignored;
        // A failed rename is ignored; the old version stays, and the notice is announced again
        // next time.
        std::filesystem::rename(temporary, path, ignored);
    }
    return 1;
}

std::optional<std::string> RestStorageServiceAdaptor::getNotificationTextWithVersion(const std::string& version)
{
    if (version.empty())
        return std::nullopt;
    auto request = ASIHTTPRequest::requestWithURL(accountAddress("information", UrlEscaping::escapeQueryValue(version)));
    makeHeader(*request, "");
    request->setDefaultResponseEncoding(Encoding::UTF8);
    // Runs inline, without waitFor(), so it blocks the calling thread and sees a stop only after
    // the exchange ends; take() clears that stop here.
    request->startSynchronous();
    if (TransferStopFlag::take()) {
        request->cancel();
        return std::nullopt;
    }
    const int status = request->responseStatusCode();
    // Only a 200 with no error counts; the status check can still post the user-disabled
    // notification for a device or suspend refusal.
    if (checkResponseStatusCode(status, *request) != 0 || request->error() || status != 200)
        return std::nullopt;
    XmlDocument reply(request->responseData());
    if (!reply.root() || std::string_view(reinterpret_cast<const char*>(reply.root()->name)) != "AccountInformationResult")
        return std::nullopt;
    // "/AccountInformationResult/Information" must select exactly one node.
    xmlNode* found = nullptr;
    // A second Information child gives none rather than a choice between the two.
    for (xmlNode* child = reply.root()->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || std::string_view(reinterpret_cast<const char*>(child->name)) != "Information")
            continue;
        if (found)
            return std::nullopt;
        found = child;
    }
    if (!found)
        return std::nullopt;
    return XmlDocument::text(found);
}

}  // namespace tarnwick
