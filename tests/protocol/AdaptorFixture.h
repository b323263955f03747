#pragma once

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RecordingAlertPresenter.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "protocol/TransferStopFlag.h"
#include "support/StubServer.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::test {

// An adaptor signed in as Q:V:K:U with device "dc09DEVICE", talking to a
// scripted stub for both servers, and a recorder for notifications and alerts.
class AdaptorFixture : public ::testing::Test {
protected:
    using Reply = StubServer::Reply;

    void SetUp() override
    {
        config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = "http://127.0.0.1:" + std::to_string(stub.port());
        config->loginIP = "127.0.0.1";
        config->loginPort = stub.port();
        config->osLanguage = "ja-JP";
        adaptor = std::make_shared<RestStorageServiceAdaptor>(config);
        AccountInformation account;
        account.QelID = "Q";
        account.VarID = "V";
        account.KigyoID = "K";
        account.UserKey = "U";
        config->adapterInfo->setAcountInfo(account);
        config->adapterInfo->setTheNewDeviceId("dc09DEVICE");
        alerts = std::make_shared<RecordingAlertPresenter>();
        AlertPresenter::install(alerts);
        // Both calls reset process-wide state, so a stop request or retry delay left by an earlier
        // test cannot leak into this one.
        TransferStopFlag::clear();
        RestStorageServiceAdaptor::resetUploadRetryDelay();
    }

    void TearDown() override
    {
        // The observers capture this fixture, so they must be removed before it is destroyed.
        for (auto token : tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
        AlertPresenter::install(nullptr);
    }

    // Records every post of these notification names as "NAME key=value".
    void observe(const std::vector<std::string>& names)
    {
        for (const auto& name : names)
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(name, [this](const Notification& note) {
                std::string line = note.name;
                // Only string values are written; other userInfo values are left out of the line.
                for (const auto& [key, value] : note.userInfo)
                    if (auto text = std::get_if<std::string>(&value))
                        line += " " + key + "=" + *text;
                // Posts may come from other threads, so the list is guarded.
                std::lock_guard lock(mutex);
                posted.push_back(line);
            }));
    }

    std::vector<std::string> postedLines()
    {
        std::lock_guard lock(mutex);
        // Returns a copy, so the caller reads it without holding the lock.
        return posted;
    }

    // Alerts reach the recorder through the main queue.
    std::vector<RecordingAlertPresenter::Record> shownAlerts()
    {
        MainQueue::shared().drain();
        return alerts->alerts();
    }

    static Reply reply(int status, std::string body = {}, StubServer::Headers headers = {})
    {
        Reply r;
        r.status = status;
        r.reason = "Status";
        r.body = std::move(body);
        r.headers = std::move(headers);
        return r;
    }

    StubServer::Request onlyRequest()
    {
        const auto all = stub.requests();
        EXPECT_EQ(all.size(), 1u);
        // When no request arrived, an empty Request is returned instead of calling front() on an
        // empty list; the expectation above already reports the wrong count.
        return all.empty() ? StubServer::Request{} : all.front();
    }

    StubServer stub;
    std::shared_ptr<StorageServiceConfig> config;
    std::shared_ptr<RestStorageServiceAdaptor> adaptor;
    std::shared_ptr<RecordingAlertPresenter> alerts;
    std::vector<NotificationCenter::Token> tokens;
    std::mutex mutex;
    std::vector<std::string> posted;
};

inline std::string listingXml(const std::string& contents)
{
    // Wraps the entries in a ListBucketResult root that carries the adaptor's own namespace, so
    // the listing parser sees a well-formed document.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult xmlns=\"") + RestStorageServiceAdaptor::serviceNamespace + "\">" +
           contents + "</ListBucketResult>";
}

}  // namespace tarnwick::test
