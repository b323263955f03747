#pragma once

// The desktop client's loop as the window benchmarks drive it: Qt's events
// and the main queue, turned until a condition holds.
#include "app/AppDataManager.h"
#include "platform/MainQueue.h"
#include "storage/StorageServiceLogic.h"
#include "ui/app/AppDelegate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::bench {

inline bool waitFor(const std::function<bool()>& done, double seconds)
{
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        MainQueue::shared().drain();
        if (done())
            return true;
        QThread::usleep(200);
    }
    return false;
}

// Starts an operation with a completion and waits for its result.
inline int await(const std::function<void(std::function<void(int)>)>& start)
{
    std::optional<int> result;
    start([&](int r) { result = r; });
    waitFor([&] { return result.has_value(); }, 600);
    return result.value_or(-1);
}

// Points the client at the service (plain HTTP), starts it as the
// application does and signs in as the account the benchmark names:
// argv[1] and argv[2] the storage and sign-in addresses, argv[3] to argv[5]
// company, user and password. False when the sign-in failed.
// Points the configuration at the storage and sign-in addresses, plain HTTP.
inline void pointAt(ConfigInfo& config, const char* storageUrl, const char* authUrl)
{
    const QUrl storage(storageUrl), auth(authUrl);
    config.setServerIP(storage.host().toStdString());
    config.setServerPort(storage.port());
    config.setLoginServerIP(auth.host().toStdString());
    config.setLoginServerPort(auth.port());
    config.setUseHttps(0);
}

inline bool signIn(AppDelegate& delegate, char** argv, const std::string& deviceId)
{
    auto& manager = AppDataManager::shardAppDataManager();
    auto& config = *manager.configDefine();
    pointAt(config, argv[1], argv[2]);
    config.setCompanyCode(argv[3]);
    config.setUserName(argv[4]);
    config.setUserPass(argv[5]);
    config.setDeviceID(deviceId);
    manager.initCloudService();
    delegate.applicationDidFinishLaunching();
    return await([](auto done) { StorageServiceLogic::commonLogin(false, done); }) == 1;
}

}  // namespace tarnwick::bench
