// The address a request goes to, and following a redirect to another.
#include "http/ASIHTTPRequest.h"

#include "http/HeaderText.h"

#include <array>
#include <cstdlib>
#include <curl/curl.h>

namespace tarnwick {
namespace {

// Owns a libcurl URL handle for one scope and frees it when the scope ends.
struct CurlURL {
    CURLU* handle = curl_url();
    ~CurlURL() { curl_url_cleanup(handle); }
    // Gives no value when libcurl cannot supply the part; the text libcurl allocates is copied and
    // then freed.
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const
    {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, flags) != CURLUE_OK)
            return std::nullopt;
        std::string out = text;
        curl_free(text);
        return out;
    }
};

}  // namespace

bool ASIHTTPRequest::readAddress()
{
    // address_ is replaced only when the URL parses; otherwise it keeps the previous attempt's
    // value.
    auto address = parseAddress(url_);
    if (!address)
        return false;
    address_ = std::move(*address);
    return true;
}

std::optional<ASIHTTPRequest::Address> ASIHTTPRequest::parseAddress(const std::string& url)
{
    CurlURL parsed;
    if (curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto host = parsed.part(CURLUPART_HOST);
    // A URL without a host counts as unparsable.
    if (!host || host->empty())
        return std::nullopt;
    return Address{HeaderText::lower(parsed.part(CURLUPART_SCHEME).value_or("")), HeaderText::lower(*host),
                   std::atoi(parsed.part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0").c_str()), parsed.part(CURLUPART_PATH).value_or("/")};
}

void ASIHTTPRequest::readRedirect()
{
    const int status = responseStatusCode_;
    // A 308 and every other status are not followed here.
    if (!shouldRedirect_ || (status != 301 && status != 302 && status != 303 && status != 307))
        return;
    const auto location = responseHeader("Location");
    if (!location)
        return;
    CurlURL resolved;
    if (curl_url_set(resolved.handle, CURLUPART_URL, url_.c_str(), 0) != CURLUE_OK ||
        curl_url_set(resolved.handle, CURLUPART_URL, location->c_str(), 0) != CURLUE_OK)
        return;
    const auto next = resolved.part(CURLUPART_URL);
    if (!next)
        return;
    url_ = *next;
    // handleStreamComplete sees this flag and ends the attempt as a redirect instead of finishing
    // it.
    needsRedirect_ = true;
}

bool ASIHTTPRequest::performRedirect()
{
    ++redirectCount_;
    // The count is raised before the check, so the sixth redirect of a request fails and at most
    // five are followed.
    if (redirectCount_ >= 6) {
        failWithError(makeError(TooMuchRedirectionErrorType, "The request failed because it redirected too many times"));
        return false;
    }
    const auto next = parseAddress(url_);
    // A move from https to any other scheme fails the request; when the new URL does not parse,
    // this check does not apply, but the credentials are dropped below.
    if (next && address_.scheme == "https" && next->scheme != "https") {
        failWithError(makeError(InsecureRedirectErrorType, "The request was redirected from a secure address to an insecure one"));
        return false;
    }
    // What proves who we are belongs to the server it was meant for.
    if (!next || next->scheme != address_.scheme || next->host != address_.host || next->port != address_.port)
        dropCredentialHeaders();
    // A 307 always keeps the method and body, and in RFC 2616 mode a 301 or 302 keeps them too,
    // while a 303 never does. Otherwise the next request is a GET without a body.
    const bool keepsMethod = responseStatusCode_ == 307 || (shouldUseRFC2616RedirectBehaviour_ && responseStatusCode_ != 303);
    if (!keepsMethod) {
        requestMethod_ = "GET";
        removeTemporaryBodyFile();
        postBody_.clear();
        postBodyFilePath_.clear();
        postLength_ = 0;
        removeHeader("Content-Length");
        removeHeader("Content-Type");
    }
    // The session cookies of the new address replace those of the old one.
    removeHeader("Cookie");
    return true;
}

void ASIHTTPRequest::dropCredentialHeaders()
{
    // The sign-in's company, password and device, the access key, and the
    // passwords of the password change and of a print.
    static constexpr std::array<std::string_view, 8> credentials = {
        "Authorization", "UserPassWord", "KigyoCode", "X-Device-Id", "x-wdn-password", "x-wdn-newpassword", "x-zks-netprint-password", "Cookie",
    };
    // removeHeader removes each of these names in any case of spelling.
    for (const auto name : credentials)
        removeHeader(name);
}

}  // namespace tarnwick
