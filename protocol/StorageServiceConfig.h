#pragma once

#include "protocol/httpHeaderInfo.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tarnwick {

// The adaptor's settings: where the two servers are and how to reach them.
// Built once at start-up from the configuration and fixed afterwards.
class StorageServiceConfig {
public:
    StorageServiceConfig();

    std::string connectUrl;
    std::string loginIP;
    int loginPort = 0;
    bool useHttps = false;
    bool sslValidate = true;
    // A private certificate authority to trust instead of the system's store.
    std::string caCertificatePath;
    bool useProxy = false;
    std::string proxyHost;
    int proxyPort = 0;
    std::string proxyUser;
    std::string proxyPass;
    std::uint64_t maxUploadSize = 1048576;
    std::uint64_t maxDownloadSize = 1048576;
    // Ranges of one download, or files of a selection, moved at once; 1 keeps
    // one request at a time in today's order.
    int transfers = 1;
    // Further tries of a transfer that failed for a passing reason; 0 none.
    int retries = 0;
    std::shared_ptr<httpHeaderInfo> adapterInfo;
    int useCache = 0;
    std::uint64_t maxCacheSize = 104857600;
    int disableOffline = 0;
    int disableOfflineMyFolder = 1;
    int disableOfflineShareFolder = 1;
    int disableUsecacheExpire = 2;
    std::chrono::system_clock::time_point disapperTimeMyFolder;
    bool isCanCheckTimeMyFolder = false;
    bool isPressButtonLogin = false;
    bool isForceUploadPDFInfo = false;
    std::string osLanguage;
    std::string baseUUID;
    std::string oemUserAgent;

    std::string httpType() const { return useHttps ? "https" : "http"; }
    std::string authenticationUrl() const;
};

}  // namespace tarnwick
