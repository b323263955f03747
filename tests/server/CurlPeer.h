#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarnwick::test {

// One exchange made by the curl command-line tool, a peer that shares no
// code with the service.
struct CurlReply {
    int status = 0;
    int exitCode = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names lower-cased

    std::string header(const std::string& name) const;
};

// Runs curl against the service with the account's headers.
class CurlPeer {
public:
    CurlPeer(std::string workDir, std::string caFile = "");

    void setAccount(const std::string& authorization, const std::string& deviceId);
    // curl with the account headers plus the given arguments; the body sent
    // is taken from bodyFile when it is not empty.
    CurlReply run(const std::vector<std::string>& args, const std::string& bodyFile = "") const;
    CurlReply get(const std::string& url, const std::vector<std::string>& headers = {}) const;
    CurlReply send(const std::string& method, const std::string& url, const std::string& body, const std::vector<std::string>& headers = {}) const;
    // Uploads content in chunks of chunkSize as the client does (status query, then POST or PUT).
    CurlReply upload(const std::string& base, const std::string& path, const std::string& content, bool post = true,
                     const std::vector<std::string>& headers = {}, size_t chunkSize = 1 << 20) const;
    // Downloads a file in ranges of chunkSize until a short range.
    std::string download(const std::string& base, const std::string& path, size_t chunkSize = 1 << 20) const;

    static std::string md5(const std::string& data);

private:
    std::string dir_;
    std::string caFile_;
    std::vector<std::string> accountHeaders_;
};

}  // namespace tarnwick::test
