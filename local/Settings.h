#pragma once

#include "local/ConfigInfo.h"
#include "platform/NotificationCenter.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Turns the server's policy notifications into changes of the configuration
// and saves them. Made once, right after the configuration was loaded and
// saved; runs on whatever thread posted the policy.
class Settings {
public:
    // startAutoLogoutTime asks the shared state to start the sign-out timer.
    Settings(std::shared_ptr<ConfigInfo> config, std::function<void()> startAutoLogoutTime,
             NotificationCenter& center = NotificationCenter::defaultCenter());
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    // What a policy asks for beyond the configuration itself; done after
    // the policy's lock is released, so observers may post policies again.
    struct Effects {
        std::vector<std::pair<std::string, Value>> posts;
        bool startAutoLogout = false;
        std::optional<std::string> alertTitle;
    };
    using Handler = void (Settings::*)(const std::optional<std::string>& value, Effects& effects);

    void observe(const std::string& name, const std::string& key, Handler handler);
    void ignore(const std::string& name);

    void useSavePassword(const std::optional<std::string>& value, Effects& effects);
    void disableWebDownload(const std::optional<std::string>& value, Effects& effects);
    void autoDeviceRegist(const std::optional<std::string>& value, Effects& effects);
    void changePasswordEnable(const std::optional<std::string>& value, Effects& effects);
    void enableMail(const std::optional<std::string>& value, Effects& effects);
    void webPublishMaxFileSize(const std::optional<std::string>& value, Effects& effects);
    void webPublishMaxDay(const std::optional<std::string>& value, Effects& effects);
    void webPublishMaxCount(const std::optional<std::string>& value, Effects& effects);
    void webPublishInitDay(const std::optional<std::string>& value, Effects& effects);
    void webPublishInitCount(const std::optional<std::string>& value, Effects& effects);
    void disableAcceptFileFromOtherApp(const std::optional<std::string>& value, Effects& effects);
    void disableSendFileToOtherApp(const std::optional<std::string>& value, Effects& effects);
    void enablePDFViewer(const std::optional<std::string>& value, Effects& effects);
    void disablePDFNote(const std::optional<std::string>& value, Effects& effects);
    void enableLocalDownload(const std::optional<std::string>& value, Effects& effects);
    void disableShare(const std::optional<std::string>& value, Effects& effects);
    void autoLogout(const std::optional<std::string>& value, Effects& effects);
    void useSessionExpireTime(const std::optional<std::string>& value, Effects& effects);
    void useCache(const std::optional<std::string>& value, Effects& effects);
    void informationChanged(const std::optional<std::string>& value, Effects& effects);

    std::shared_ptr<ConfigInfo> config_;
    std::function<void()> startAutoLogoutTime_;
    NotificationCenter& center_;
    std::vector<NotificationCenter::Token> tokens_;
    std::mutex mutex_;
    // The last isAutoSignOut applied, so the timer starts once when the
    // policy turns on and not on every reply that repeats it.
    std::int8_t appliedAutoSignOut_ = 0;
};

}  // namespace tarnwick
