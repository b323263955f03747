/*
 * Applies the server's policy notifications to the shared configuration. The constructor registers
 * one observer per policy name, each bound to a key in the notification's user info and to a
 * handler member. The observer turns that entry into optional text, runs the handler under mutex_,
 * and afterwards carries out what the handler put into Effects: posts, starting the sign-out
 * timer, an alert. Handlers write the configuration and save it; several skip out-of-range values,
 * and some post only when the stored value changes. The destructor removes every observer
 * registered, including the ones that do nothing.
 */
#include "local/Settings.h"

#include "local/DeviceIdentifier.h"
#include "local/TextValue.h"
#include "model/Path.h"
#include "platform/AlertView.h"

namespace tarnwick {

namespace {

// Strings pass as they are, integers become decimal text and booleans "1" or "0"; a value of any
// other kind is treated as absent.
std::optional<std::string> textOf(const Value& value)
{
    if (auto text = std::get_if<std::string>(&value))
        return *text;
    if (auto number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    if (auto flag = std::get_if<bool>(&value))
        return std::string(*flag ? "1" : "0");
    return std::nullopt;
}

std::int64_t integerOf(const std::optional<std::string>& value)
{
    // An absent value counts as 0.
    return value ? TextValue::integerValue(*value) : 0;
}

bool truthOf(const std::optional<std::string>& value)
{
    return value && TextValue::boolValue(*value);
}

std::int8_t onUnlessZero(const std::optional<std::string>& value)
{
    // Absent, or anything but exactly "0", counts as on: "false" gives 1.
    return value && *value == "0" ? 0 : 1;
}

std::int8_t onOnlyWhenOne(const std::optional<std::string>& value)
{
    // Only exactly "1" counts as on: absent, "true" or "2" give 0.
    return value && *value == "1" ? 1 : 0;
}

// The Message of a fault document, when it has one.
std::optional<std::string> faultMessage(const std::string& document)
{
    auto doc = TarnwickEntity::readDocument(document);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root)
        return std::nullopt;
    std::optional<std::string> message;
    // Only direct children of the root are looked at, and the last non-empty Message among them
    // wins.
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>("Message")) != 0)
            continue;
        auto text = TarnwickEntity::textOf(child);
        if (!text.empty())
            message = text;
    }
    return message;
}

}  // namespace

Settings::Settings(std::shared_ptr<ConfigInfo> config, std::function<void()> startAutoLogoutTime, NotificationCenter& center)
    : config_(std::move(config)), startAutoLogoutTime_(std::move(startAutoLogoutTime)), center_(center)
{
    observe("NOTIFICATION_USE_SAVE_PASSWORD", "savePassword", &Settings::useSavePassword);
    observe("NOTIFICATION_DISABLE_WEB_DOWNLOAD", "disableWebDownload", &Settings::disableWebDownload);
    observe("NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist", &Settings::autoDeviceRegist);
    observe("NOTIFICATION_CHANGE_PASSWORD_ENABLE", "changePasswordEnable", &Settings::changePasswordEnable);
    observe("NOTIFICATION_ENABLE_MAIL", "enableMail", &Settings::enableMail);
    observe("NOTIFICATION_FILE_WEB_PUBLISH_MAX_FILE_SIZE", "webPublishMaxFileSize", &Settings::webPublishMaxFileSize);
    observe("NOTIFICATION_FILE_WEB_PUBLISH_MAX_DAY", "webPublishMaxDay", &Settings::webPublishMaxDay);
    observe("NOTIFICATION_FILE_WEB_PUBLISH_MAX_COUNT", "webPublishMaxCount", &Settings::webPublishMaxCount);
    observe("NOTIFICATION_FILE_WEB_PUBLISH_INIT_DAY", "webPublishInitDay", &Settings::webPublishInitDay);
    observe("NOTIFICATION_FILE_WEB_PUBLISH_INIT_COUNT", "webPublishInitCount", &Settings::webPublishInitCount);
    observe("NOTIFICATION_DISABLE_ACCEPT_FILE_FROM_OTHER_APP", "disableAcceptFileFromOtherApp", &Settings::disableAcceptFileFromOtherApp);
    observe("NOTIFICATION_DISABLE_SEND_FILE_TO_OTHER_APP", "disableSendFileToOtherApp", &Settings::disableSendFileToOtherApp);
    observe("NOTIFICATION_ENABLE_PDF_VIEWER", "enablePDFViewer", &Settings::enablePDFViewer);
    observe("NOTIFICATION_DISABLE_PDFNOTE", "disablePDFNote", &Settings::disablePDFNote);
    observe("NOTIFICATION_ENABLE_LOCAL_DOWNLOAD", "enableLocalDownload", &Settings::enableLocalDownload);
    observe("NOTIFICATION_DISABLE_SHARE", "disableShare", &Settings::disableShare);
    observe("NOTIFICATION_AUTO_LOGOUT", "autoLogout", &Settings::autoLogout);
    observe("NOTIFICATION_USE_SESSION_EXPIRE_TIME", "expireTime", &Settings::useSessionExpireTime);
    observe("USE_CACHE_CHANGE", "cache", &Settings::useCache);
    observe("NOTIFICATION_INFORMATION_CHANGED", "responseString", &Settings::informationChanged);
    // These names get observers that do nothing.
    for (const char* name : {"NOTIFICATION_DID_LOGOUT", "NOTIFICATION_PDF_IMAGE_VIEWER_PAGE_COUNT", "NOTIFICATION_DISABLE_OFFLINELOG",
                             "NOTIFICATION_DISABLE_CALLLOG", "NOTIFICATION_USE_NEW_MEMO_UI"}) {
        ignore(name);
    }
}

Settings::~Settings()
{
    // Every token is removed, so no observer can call into the object after it is gone.
    for (auto token : tokens_)
        center_.removeObserver(token);
}

void Settings::observe(const std::string& name, const std::string& key, Handler handler)
{
    // The lambda holds copies of key and handler and a bare this, which is why the destructor must
    // remove every token.
    tokens_.push_back(center_.addObserver(name, [this, key, handler](const Notification& notification) {
        const Value* entry = notification.userInfo.find(key);
        std::optional<std::string> value = entry ? textOf(*entry) : std::nullopt;
        Effects effects;
        {
            std::lock_guard lock(mutex_);
            (this->*handler)(value, effects);
        }
        // Posts go out in the order the handler recorded them, after the lock above has been
        // released.
        for (auto& [post, object] : effects.posts)
            center_.post(post, object);
        if (effects.startAutoLogout && startAutoLogoutTime_)
            startAutoLogoutTime_();
        if (effects.alertTitle)
            AlertView::alertWithTitle(*effects.alertTitle).show();
    }));
}

void Settings::ignore(const std::string& name)
{
    tokens_.push_back(center_.addObserver(name, [](const Notification&) {}));
}

void Settings::useSavePassword(const std::optional<std::string>& value, Effects&)
{
    // Only the low byte is kept and read as signed: 1 and 257 both give 1, while 255 gives -1.
    config_->setSavePasswordServer(static_cast<std::int8_t>(static_cast<std::uint8_t>(integerOf(value) & 0xFF)));
    config_->save();
}

void Settings::disableWebDownload(const std::optional<std::string>& value, Effects&)
{
    // Inverted: a policy that disables web download stores 0.
    config_->setWebPublishEnable(truthOf(value) ? 0 : 1);
    config_->save();
}

void Settings::autoDeviceRegist(const std::optional<std::string>& value, Effects& effects)
{
    std::int8_t wanted = truthOf(value) ? 1 : 0;
    // The notification goes out only when the stored value changes, and carries the new setting as
    // a boolean.
    if (wanted != config_->autoDeviceRegist()) {
        config_->setAutoDeviceRegist(wanted);
        config_->save();
        effects.posts.emplace_back("NOTIFICATION_AUTO_DEVICE_ID_POLICY_CHANGED", Value(wanted == 1));
    }
    // This part runs even when the setting did not change, so any reply with the setting on fills
    // in a missing device ID.
    if (config_->autoDeviceRegist() != 1 || !config_->deviceID().empty())
        return;
    auto identifier = makeDeviceIdentifier("dc09", config_->baseUUID());
    config_->setDeviceID(identifier);
    config_->save();
    effects.posts.emplace_back("NOTIFICATION_DEVICE_ID_UPDATED", Value(identifier));
}

void Settings::changePasswordEnable(const std::optional<std::string>& value, Effects&)
{
    config_->setEnabledChangePassword(onUnlessZero(value));
    config_->save();
}

void Settings::enableMail(const std::optional<std::string>& value, Effects&)
{
    config_->setEnableMail(onUnlessZero(value));
    config_->save();
}

void Settings::webPublishMaxFileSize(const std::optional<std::string>& value, Effects& effects)
{
    auto megabytes = integerOf(value);
    // Sizes outside 1-2048, including an absent value read as 0, leave the configuration unsaved
    // and post nothing.
    if (megabytes < 1 || megabytes > 2048)
        return;
    config_->setWebPublishMaxFileSize(megabytes);
    config_->save();
    effects.posts.emplace_back("WEB_PUBLISH_MAX_FILE_SIZE_CHANGE", Value());
}

void Settings::webPublishMaxDay(const std::optional<std::string>& value, Effects&)
{
    // Zero, negative or absent values leave the stored limit as it was; the same holds for the
    // three handlers below.
    if (auto days = integerOf(value); days > 0) {
        config_->setWebPublishMaxDay(days);
        config_->save();
    }
}

void Settings::webPublishMaxCount(const std::optional<std::string>& value, Effects&)
{
    if (auto count = integerOf(value); count > 0) {
        config_->setWebPublishMaxCount(count);
        config_->save();
    }
}

void Settings::webPublishInitDay(const std::optional<std::string>& value, Effects&)
{
    if (auto days = integerOf(value); days > 0) {
        config_->setWebPublishInitDay(days);
        config_->save();
    }
}

void Settings::webPublishInitCount(const std::optional<std::string>& value, Effects&)
{
    if (auto count = integerOf(value); count > 0) {
        config_->setWebPublishInitCount(count);
        config_->save();
    }
}

void Settings::disableAcceptFileFromOtherApp(const std::optional<std::string>& value, Effects&)
{
    config_->setDisableAcceptFileFromOtherApp(onOnlyWhenOne(value));
    config_->save();
}

void Settings::disableSendFileToOtherApp(const std::optional<std::string>& value, Effects&)
{
    config_->setDisableSendFileToOtherApp(onOnlyWhenOne(value));
    config_->save();
}

void Settings::enablePDFViewer(const std::optional<std::string>& value, Effects& effects)
{
    std::int8_t enabled = onUnlessZero(value);
    // The change is judged before the new value is stored. Saving happens on every reply, and the
    // PDF info file is deleted whenever the viewer is off, even if it already was.
    bool changed = enabled != config_->enablePDFViewer();
    config_->setEnablePDFViewer(enabled);
    config_->save();
    if (changed)
        effects.posts.emplace_back("NOTIFICATION_ENABLE_PDF_VIEWER_CHANGED", Value());
    if (enabled == 0)
        Path::deletePDFXmlInfoFile();
}

void Settings::disablePDFNote(const std::optional<std::string>& value, Effects& effects)
{
    // Here an absent value counts as disabled, since onUnlessZero gives 1.
    std::int8_t disabled = onUnlessZero(value);
    config_->setDisablePDFNote(disabled);
    config_->save();
    // Posted on every reply, whether the value changed or not.
    effects.posts.emplace_back("NOTIFICATION_DISABLE_PDFNOTE_CHANGED", Value());
    if (disabled == 1)
        Path::deletePDFXmlInfoFile();
}

void Settings::enableLocalDownload(const std::optional<std::string>& value, Effects&)
{
    config_->setEnabledLoaclDownload(onOnlyWhenOne(value));
    config_->save();
}

void Settings::disableShare(const std::optional<std::string>& value, Effects& effects)
{
    std::int8_t disabled = onOnlyWhenOne(value);
    // Unlike disablePDFNote, the notification goes out only when the stored value changes.
    bool changed = disabled != config_->disableShare();
    config_->setDisableShare(disabled);
    config_->save();
    if (changed)
        effects.posts.emplace_back("NOTIFICATION_DISABLE_SHARE_CHANGED", Value());
}

void Settings::autoLogout(const std::optional<std::string>& value, Effects& effects)
{
    config_->setIsAutoSignOut(truthOf(value) ? 1 : 0);
    config_->save();
    auto now = config_->isAutoSignOut();
    // The value read back decides: replies of 1, 1, 0, 1 start the timer on the first and the
    // fourth only.
    effects.startAutoLogout = now == 1 && appliedAutoSignOut_ == 0;
    appliedAutoSignOut_ = now;
}

void Settings::useSessionExpireTime(const std::optional<std::string>& value, Effects&)
{
    // An absent value stores 0; the same holds for useCache below.
    config_->setExpireTime(integerOf(value));
    config_->save();
}

void Settings::useCache(const std::optional<std::string>& value, Effects&)
{
    config_->setCacheOn(integerOf(value));
    config_->save();
}

void Settings::informationChanged(const std::optional<std::string>& value, Effects& effects)
{
    // With no text, or a document without a non-empty Message, no alert is shown.
    if (!value)
        return;
    effects.alertTitle = faultMessage(*value);
}

}  // namespace tarnwick
