/*
 * Keeps the device identifier and the account behind one mutex, and updates the identifier from a
 * notification for as long as the object lives.
 */
#include "protocol/httpHeaderInfo.h"

#include "platform/NotificationCenter.h"

namespace tarnwick {

httpHeaderInfo::httpHeaderInfo()
{
    // The observer captures this, so the destructor removes it by the id kept in observer_.
    observer_ = NotificationCenter::defaultCenter().addObserver("NOTIFICATION_DEVICE_ID_UPDATED", [this](const Notification& note) {
        // Notifications whose object is not a string are ignored.
        if (auto identifier = std::get_if<std::string>(&note.object))
            setTheNewDeviceId(*identifier);
    });
}

httpHeaderInfo::~httpHeaderInfo()
{
    NotificationCenter::defaultCenter().removeObserver(observer_);
}

std::string httpHeaderInfo::theNewDeviceId() const
{
    std::lock_guard lock(mutex_);
    return theNewDeviceId_;
}

void httpHeaderInfo::setTheNewDeviceId(const std::string& identifier)
{
    std::lock_guard lock(mutex_);
    theNewDeviceId_ = identifier;
}

AccountInformation httpHeaderInfo::acountInfo() const
{
    std::lock_guard lock(mutex_);
    return acountInfo_;
}

void httpHeaderInfo::setAcountInfo(const AccountInformation& account)
{
    std::lock_guard lock(mutex_);
    acountInfo_ = account;
}

}  // namespace tarnwick
