#pragma once

#include "protocol/AccountInformation.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace tarnwick {

// Per-adaptor header record: the device identifier sent as "X-Device-Id" and
// the signed-in account. Follows "NOTIFICATION_DEVICE_ID_UPDATED" while alive.
class httpHeaderInfo {
public:
    httpHeaderInfo();
    ~httpHeaderInfo();
    httpHeaderInfo(const httpHeaderInfo&) = delete;
    httpHeaderInfo& operator=(const httpHeaderInfo&) = delete;

    std::string authoriztion;
    std::string date;
    std::string host;
    std::string deviceId;

    // Both are read by every request while a login or a policy notification
    // may replace them on another thread, so they sit behind a lock and are
    // handed out as copies.
    std::string theNewDeviceId() const;
    void setTheNewDeviceId(const std::string& identifier);
    AccountInformation acountInfo() const;
    void setAcountInfo(const AccountInformation& account);

private:
    mutable std::mutex mutex_;
    std::string theNewDeviceId_;
    AccountInformation acountInfo_;
    std::uint64_t observer_ = 0;
};

}  // namespace tarnwick
