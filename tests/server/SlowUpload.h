#pragma once

#include "CurlPeer.h"

#include <string>
#include <vector>

namespace tarnwick::test {

// One upload chunk sent by hand over a socket with part of its body held
// back, so a test can act while the service is in the middle of receiving
// it (two users racing for one name, a folder removed under an upload).
class SlowUpload {
public:
    SlowUpload(int port, std::string authorization, std::string deviceId = "dev-1");
    ~SlowUpload();
    SlowUpload(const SlowUpload&) = delete;
    SlowUpload& operator=(const SlowUpload&) = delete;

    // Sends the request head of a one-chunk upload of content to path and
    // the first `sent` bytes of the body.
    bool begin(const std::string& method, const std::string& path, const std::string& content, size_t sent,
               const std::vector<std::string>& headers = {});
    // The same for the chunk of content that starts at `offset` and is
    // `length` bytes long.
    bool beginChunk(const std::string& method, const std::string& path, const std::string& content, size_t offset, size_t length, size_t sent,
                    const std::vector<std::string>& headers = {});
    // Sends the rest of the body and reads the reply (status and body only).
    CurlReply finish();

private:
    bool sendAll(const std::string& bytes);

    int port_;
    std::string authorization_;
    std::string deviceId_;
    std::string rest_;
    int fd_ = -1;
};

}  // namespace tarnwick::test
