#pragma once

#include "platform/Dictionary.h"
#include "protocol/StorageServiceAdaptor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _xmlNode xmlNode;

namespace tarnwick {

class ASIHTTPRequest;

// The storage service over HTTP: one request per exchange with the
// authentication or the storage server, judged into a result code.
class RestStorageServiceAdaptor : public StorageServiceAdaptor {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // The namespace of listing replies.
    static constexpr const char* serviceNamespace = "http://tarnwick.example/storage/2012-01-01/";
    // The application's own authorization on the authentication server.
    static constexpr const char* applicationAuthorization = "ZKS 3f1a9c07d2e84b5a61c0e";

    explicit RestStorageServiceAdaptor(std::shared_ptr<StorageServiceConfig> config);

    int connect() override;
    int login(const std::string& authString, Dictionary* information, const Dictionary* inputOption) override;
    int changePassword(const std::string& authString, Dictionary* information) override;
    int ls(const std::string& path, FileList& fileInfo, const Dictionary* option) override;
    int search(const std::string& path, FileList& fileInfo) override;
    int netPrint(const std::string& path, const std::string& password, const std::string& day, std::string& outputMessage,
                 std::string& outputMessage2) override;
    int put(const std::string& path, std::int64_t& uploadedDataLength, std::int64_t fileTotalLength, const std::string& fileMD5Info,
            std::string_view dataMemory, const std::string& applicationType, int postOrPut, std::shared_ptr<ProgressDelegate> progressDelegate,
            const Dictionary* option) override;
    int get(const std::string& path, std::string& dataMemory, const std::string& applicationType, std::int64_t startPosition, std::int64_t dataLength,
            std::shared_ptr<ProgressDelegate> progressDelegate, std::int64_t targetTotalSize, std::int64_t totalFinishedSize,
            const Dictionary* option, std::optional<TimePoint> lastGetDate) override;
    int getRange(const std::string& path, const std::string& applicationType, std::uint64_t start, std::uint64_t length, const RangeSink& sink,
                 std::uint64_t& delivered, const Dictionary* option, std::optional<TimePoint> lastGetDate) override;
    int rm(const std::string& path, const std::string& applicationType) override;
    using StorageServiceAdaptor::cp;
    int cp(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut, long accessFlag,
           bool overwriteFlag, const Dictionary* option) override;
    int chmod(const std::string& path, const std::string& applicationType, int postOrPut, long accessFlag) override;
    using StorageServiceAdaptor::mv;
    int mv(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut, long accessFlag,
           bool overwriteFlag, const Dictionary* option) override;
    int getCurrentPutStatus(const std::string& path, std::int64_t fileTotalLength, const std::string& fileMD5Info, const std::string& applicationType,
                            int postOrPut, std::int64_t& uploadedDataSize) override;
    int publish(const std::string& path, const std::string& applicationType, const Dictionary* option, std::string& resData) override;

    void makeHeader(ASIHTTPRequest& request, const std::string& applicationType) const;
    int simpleGet(const std::string& path, const std::string& applicationType);
    int checkResponseStatusCode(int status, const ASIHTTPRequest& request);
    void postNotification(const Headers& headers);
    void postNotification(const Headers& headers, const Dictionary* option);
    int checkNotificationWithVersion(const std::optional<std::string>& version);
    std::optional<std::string> getNotificationTextWithVersion(const std::string& version);
    void postNotificationNameUserDisabled();
    static bool processXmlNode(xmlNode* node, const char* nodeName, const std::function<void(const std::string&)>& process);

    // Readers of the small replies, apart so they can be exercised alone.
    static std::int64_t uploadOffsetFromStatusReply(std::string_view reply);
    // Whether a reply to "bytes=start-(start+length-1)" holds that piece of
    // the file and no other: its status, its Content-Range (if any) and the
    // size of its body.
    static bool pieceMatchesRange(int status, const std::optional<std::string>& contentRange, std::int64_t start, std::int64_t length,
                                  std::size_t bodySize);
    // "detail" and "faultdetail" of the first "ResultInfo"; false when the
    // reply is not XML.
    static bool readNetPrintReply(std::string_view reply, std::string& detail, std::string& faultDetail);
    // The account of a login reply; none when it is not XML.
    static std::optional<AccountInformation> accountFromLoginReply(std::string_view reply);

    // Where the last fetched notice version is kept ("info_ver"); empty
    // keeps nothing, so every announced notice is fetched.
    void setNoticeVersionPath(std::string path);

    // The pause before an upload retries at the server's offset, in seconds;
    // shared by every upload of the process.
    static int uploadRetryDelay();
    static void resetUploadRetryDelay();
    // Scales the retry pause (1.0 = seconds); lets tests see the schedule
    // without waiting half an hour.
    static void setRetryDelayUnit(double seconds);
    bool lastFailureWasPassing() const override;
    std::optional<std::string> lastStoredTimestamp() const override;

private:
    enum class Waited { finished, stopped };

    // A download request with every header but those of its caller's reply handling.
    std::shared_ptr<ASIHTTPRequest> downloadRequest(const std::string& path, const std::string& applicationType, std::int64_t startPosition,
                                                    std::int64_t dataLength, const Dictionary* option, std::optional<TimePoint> lastGetDate) const;
    // The result of a download that got no piece: 7 for a changed file, 20
    // for a time-out, else as transportFailure().
    int downloadFailure(const ASIHTTPRequest& request) const;
    // Waits for a download and takes its body onto `dataMemory`; a piece of
    // a file must be the range asked for.
    int collect(const std::shared_ptr<ASIHTTPRequest>& request, std::string& dataMemory, bool filePiece, std::int64_t startPosition,
                std::int64_t dataLength);
    std::shared_ptr<ASIHTTPRequest> storageRequest(const std::string& path, const std::string& applicationType) const;
    void applyTransport(ASIHTTPRequest& request) const;
    Waited waitFor(const std::shared_ptr<ASIHTTPRequest>& request, double slice, bool honourStop);
    // Waits, judges and checks the notice: 4 when stopped, a non-zero
    // judgement, or 0 to let the operation read the reply.
    int finish(const std::shared_ptr<ASIHTTPRequest>& request, double slice, bool honourStop = true);
    static Headers headersOf(const ASIHTTPRequest& request);
    static int faultResult(const std::string& body, int otherwise, bool resourceChangedCounts);
    // The result of an exchange that got no usable reply: 28 when the
    // server's certificate was refused, else 2.
    static int transportFailure(const ASIHTTPRequest& request);
    static void notePassingFailure(const ASIHTTPRequest& request, bool finished);
    bool sleepForRetry(int seconds);
    std::string accountAddress(const std::string& kind, const std::string& tail) const;

    std::string noticeVersionPath_;
    std::mutex noticeMutex_;

    static std::atomic<int> retryDelay_;
    static std::atomic<double> retryDelayUnit_;
};

}  // namespace tarnwick
