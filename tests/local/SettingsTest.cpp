/*
 * Drives Settings through its notification centre. Each test posts a policy notification carrying
 * one key in its info dictionary, then checks the field in the ConfigInfo XML, whether the config
 * file was written under XDG_DATA_HOME and which follow-up notifications were posted. Some tests
 * also check side effects: the sign-out timer, stored PDF annotations, the device identifier and
 * alerts. The fixture rebuilds the centre, the config and Settings for each case, with observers
 * on the names Settings posts.
 */
#include "local/Settings.h"
#include "platform/AlertPresenter.h"
#include "platform/MainQueue.h"
#include "platform/RecordingAlertPresenter.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

// The names Settings posts in response. The fixture observes each one, so tests can compare the
// exact sequence.
const char* const kPosted[] = {
    "NOTIFICATION_AUTO_DEVICE_ID_POLICY_CHANGED", "NOTIFICATION_DEVICE_ID_UPDATED",       "WEB_PUBLISH_MAX_FILE_SIZE_CHANGE",
    "NOTIFICATION_ENABLE_PDF_VIEWER_CHANGED",     "NOTIFICATION_DISABLE_PDFNOTE_CHANGED", "NOTIFICATION_DISABLE_SHARE_CHANGED",
};

class SettingsPolicy : public ::testing::Test {
protected:
    // XDG_DATA_HOME must be set before Settings is built, because the saved file (see file())
    // lives under it.
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        start();
    }
    // Settings is released while the environment still points at the temporary folder.
    void TearDown() override
    {
        settings.reset();
        ::unsetenv("XDG_DATA_HOME");
    }

    // A fresh record, listener and centre, with no file on disk.
    void start()
    {
        // The old Settings holds a reference to the centre it was built with, so it must go before
        // that centre is replaced. Replacing the centre first would leave it referring to a
        // destroyed object.
        settings.reset();
        // Deletes any saved state, so the saved column of each row starts from no file.
        fs::remove_all(dir.path() / "tarnwick");
        center = std::make_unique<NotificationCenter>();
        config = std::make_shared<ConfigInfo>();
        config->setBaseUUID("8C2F4A10-3B7E-4D55-9A61-0F1E2D3C4B5A");
        timerStarts = 0;
        posts.clear();
        for (const char* name : kPosted) {
            // Observers append to posts, which was cleared above, so postedNames reflects only the
            // current round.
            center->addObserver(name, [this](const Notification& n) { posts.push_back(n); });
        }
        // The callback is what Settings calls to start the automatic sign-out timer. Here it only
        // counts the calls.
        settings = std::make_unique<Settings>(
            config, [this] { ++timerStarts; }, *center);
    }

    // A nullopt value sends an info dictionary without the key, which exercises the missing-key
    // path. The sender object is empty.
    void post(const std::string& name, const std::string& key, const std::optional<std::string>& value)
    {
        Dictionary info;
        if (value)
            info.set(key, *value);
        center->post(name, {}, info);
    }

    // The path Settings saves to, inside the do_not_delete_config category that cache clearing
    // keeps.
    fs::path file() const { return dir.path() / "tarnwick" / "tmp" / "do_not_delete_config" / "ConfigInfo.xml"; }
    std::vector<std::string> postedNames() const
    {
        std::vector<std::string> names;
        for (const auto& n : posts)
            names.push_back(n.name);
        return names;
    }

    test::TempDir dir;
    std::unique_ptr<NotificationCenter> center;
    std::shared_ptr<ConfigInfo> config;
    std::unique_ptr<Settings> settings;
    int timerStarts = 0;
    std::vector<Notification> posts;
};

}  // namespace

TEST_F(SettingsPolicy, EveryPolicyRowChangesItsFieldAndSaves)
{
    // One case: the notification and info key to post, the integer element to inspect, its
    // expected text, whether the file exists afterwards, and the exact follow-up names in order.
    struct Row {
        const char* notification;
        const char* key;
        std::optional<std::string> value;
        const char* field;
        const char* expected;  // element text afterwards
        bool saved;
        std::vector<std::string> posts;
    };
    // Three readings appear. Some fields use truth: savePassword 257 gives 1, and
    // disableWebDownload true gives webPublishEnable 0. Some read the leading integer, so words
    // count as 0: enableLocalDownload yes gives 0. Others treat anything but "0" as on: enableMail
    // no gives 1, and changePasswordEnable false or missing gives 1. Range-checked values outside
    // their range keep the defaults (512, 90, 100, 2, 3) and save nothing, e.g. a max file size of
    // 2049 or 0.
    const std::vector<Row> rows = {
        {"NOTIFICATION_USE_SAVE_PASSWORD", "savePassword", "1", "savePasswordServer", "1", true, {}},
        {"NOTIFICATION_USE_SAVE_PASSWORD", "savePassword", "257", "savePasswordServer", "1", true, {}},
        {"NOTIFICATION_USE_SAVE_PASSWORD", "savePassword", std::nullopt, "savePasswordServer", "0", true, {}},
        {"NOTIFICATION_DISABLE_WEB_DOWNLOAD", "disableWebDownload", "true", "webPublishEnable", "0", true, {}},
        {"NOTIFICATION_DISABLE_WEB_DOWNLOAD", "disableWebDownload", "0", "webPublishEnable", "1", true, {}},
        {"NOTIFICATION_CHANGE_PASSWORD_ENABLE", "changePasswordEnable", "false", "enabledChangePassword", "1", true, {}},
        {"NOTIFICATION_CHANGE_PASSWORD_ENABLE", "changePasswordEnable", "0", "enabledChangePassword", "0", true, {}},
        {"NOTIFICATION_CHANGE_PASSWORD_ENABLE", "changePasswordEnable", std::nullopt, "enabledChangePassword", "1", true, {}},
        {"NOTIFICATION_ENABLE_MAIL", "enableMail", "0", "enableMail", "0", true, {}},
        {"NOTIFICATION_ENABLE_MAIL", "enableMail", "no", "enableMail", "1", true, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_FILE_SIZE",
         "webPublishMaxFileSize",
         "2048",
         "webPublishMaxFileSize",
         "2048",
         true,
         {"WEB_PUBLISH_MAX_FILE_SIZE_CHANGE"}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_FILE_SIZE",
         "webPublishMaxFileSize",
         "1",
         "webPublishMaxFileSize",
         "1",
         true,
         {"WEB_PUBLISH_MAX_FILE_SIZE_CHANGE"}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_FILE_SIZE", "webPublishMaxFileSize", "2049", "webPublishMaxFileSize", "512", false, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_FILE_SIZE", "webPublishMaxFileSize", "0", "webPublishMaxFileSize", "512", false, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_DAY", "webPublishMaxDay", "30", "webPublishMaxDay", "30", true, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_DAY", "webPublishMaxDay", "-5", "webPublishMaxDay", "90", false, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_COUNT", "webPublishMaxCount", "5", "webPublishMaxCount", "5", true, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_COUNT", "webPublishMaxCount", "0", "webPublishMaxCount", "100", false, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_INIT_DAY", "webPublishInitDay", "7", "webPublishInitDay", "7", true, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_INIT_DAY", "webPublishInitDay", "x", "webPublishInitDay", "2", false, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_INIT_COUNT", "webPublishInitCount", "9", "webPublishInitCount", "9", true, {}},
        {"NOTIFICATION_FILE_WEB_PUBLISH_INIT_COUNT", "webPublishInitCount", std::nullopt, "webPublishInitCount", "3", false, {}},
        {"NOTIFICATION_DISABLE_ACCEPT_FILE_FROM_OTHER_APP", "disableAcceptFileFromOtherApp", "1", "disableAcceptFileFromOtherApp", "1", true, {}},
        {"NOTIFICATION_DISABLE_ACCEPT_FILE_FROM_OTHER_APP", "disableAcceptFileFromOtherApp", "true", "disableAcceptFileFromOtherApp", "0", true, {}},
        {"NOTIFICATION_DISABLE_SEND_FILE_TO_OTHER_APP", "disableSendFileToOtherApp", "1", "disableSendFileToOtherApp", "1", true, {}},
        {"NOTIFICATION_DISABLE_SEND_FILE_TO_OTHER_APP", "disableSendFileToOtherApp", std::nullopt, "disableSendFileToOtherApp", "0", true, {}},
        {"NOTIFICATION_ENABLE_PDF_VIEWER", "enablePDFViewer", "1", "enablePDFViewer", "1", true, {"NOTIFICATION_ENABLE_PDF_VIEWER_CHANGED"}},
        {"NOTIFICATION_ENABLE_PDF_VIEWER", "enablePDFViewer", "0", "enablePDFViewer", "0", true, {}},
        {"NOTIFICATION_DISABLE_PDFNOTE", "disablePDFNote", "0", "disablePDFNote", "0", true, {"NOTIFICATION_DISABLE_PDFNOTE_CHANGED"}},
        {"NOTIFICATION_DISABLE_PDFNOTE", "disablePDFNote", "1", "disablePDFNote", "1", true, {"NOTIFICATION_DISABLE_PDFNOTE_CHANGED"}},
        {"NOTIFICATION_ENABLE_LOCAL_DOWNLOAD", "enableLocalDownload", "1", "enabledLoaclDownload", "1", true, {}},
        {"NOTIFICATION_ENABLE_LOCAL_DOWNLOAD", "enableLocalDownload", "yes", "enabledLoaclDownload", "0", true, {}},
        {"NOTIFICATION_ENABLE_LOCAL_DOWNLOAD", "enableLocalDownload", std::nullopt, "enabledLoaclDownload", "0", true, {}},
        {"NOTIFICATION_DISABLE_SHARE", "disableShare", "1", "disableShare", "1", true, {"NOTIFICATION_DISABLE_SHARE_CHANGED"}},
        {"NOTIFICATION_DISABLE_SHARE", "disableShare", "0", "disableShare", "0", true, {}},
        {"NOTIFICATION_AUTO_LOGOUT", "autoLogout", "Yes", "isAutoSignOut", "1", true, {}},
        {"NOTIFICATION_AUTO_LOGOUT", "autoLogout", "0", "isAutoSignOut", "0", true, {}},
        {"NOTIFICATION_USE_SESSION_EXPIRE_TIME", "expireTime", "600", "expireTime", "600", true, {}},
        {"NOTIFICATION_USE_SESSION_EXPIRE_TIME", "expireTime", "0", "expireTime", "0", true, {}},
        {"USE_CACHE_CHANGE", "cache", "0", "cacheOn", "0", true, {}},
        {"USE_CACHE_CHANGE", "cache", "2", "cacheOn", "2", true, {}},
        {"NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist", "0", "autoDeviceRegist", "0", false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.notification) + " = " + row.value.value_or("(missing)"));
        // Each row starts from fresh objects and no file, so rows cannot affect one another.
        start();
        post(row.notification, row.key, row.value);
        // The field must appear as an integer-typed element. A substring search makes its position
        // in the XML irrelevant.
        const std::string element = std::string("<") + row.field + " type=\"integer\">" + row.expected + "</" + row.field + ">";
        EXPECT_NE(config->xmlData().find(element), std::string::npos) << element;
        EXPECT_EQ(fs::exists(file()), row.saved);
        if (row.saved) {
            // The saved file must be exactly the in-memory XML.
            EXPECT_EQ(test::readFile(file()), config->xmlData());
        }
        EXPECT_EQ(postedNames(), row.posts);
    }
}

// Turning the viewer off (0) or disabling notes (1) deletes PDFEditorInfo.xml beside the config.
// The opposite values leave it in place.
TEST_F(SettingsPolicy, PdfPoliciesRemoveTheStoredAnnotations)
{
    const auto annotations = dir.path() / "tarnwick" / "tmp" / "do_not_delete_config" / "PDFEditorInfo.xml";
    for (auto [name, key, value, removed] : {std::tuple{"NOTIFICATION_ENABLE_PDF_VIEWER", "enablePDFViewer", "0", true},
                                             std::tuple{"NOTIFICATION_ENABLE_PDF_VIEWER", "enablePDFViewer", "1", false},
                                             std::tuple{"NOTIFICATION_DISABLE_PDFNOTE", "disablePDFNote", "1", true},
                                             std::tuple{"NOTIFICATION_DISABLE_PDFNOTE", "disablePDFNote", "0", false}}) {
        start();
        fs::create_directories(annotations.parent_path());
        test::writeFile(annotations, "<PDFEditorInfo/>");
        post(name, key, std::string(value));
        EXPECT_EQ(!fs::exists(annotations), removed) << name << " " << value;
    }
}

// The timer starts only on an off-to-on change: a repeated "1" does nothing, and "0" followed by
// "true" starts it again, for a total of 2.
TEST_F(SettingsPolicy, AutomaticSignOutStartsTheTimerOnceWhenThePolicyTurnsOn)
{
    post("NOTIFICATION_AUTO_LOGOUT", "autoLogout", "1");
    post("NOTIFICATION_AUTO_LOGOUT", "autoLogout", "1");
    EXPECT_EQ(timerStarts, 1);
    post("NOTIFICATION_AUTO_LOGOUT", "autoLogout", "0");
    post("NOTIFICATION_AUTO_LOGOUT", "autoLogout", "true");
    EXPECT_EQ(timerStarts, 2);
    EXPECT_EQ(config->isAutoSignOut(), 1);
}

// With an empty identifier, turning auto registration on creates one in the
// prefix-plus-uppercase-digest form. It posts the policy change with object true, then the new
// identifier, and saves it as a string element. Posting the same value again changes nothing and
// posts nothing.
TEST_F(SettingsPolicy, AutomaticDeviceRegistrationFillsAnEmptyIdentifierOnce)
{
    post("NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist", "1");
    auto identifier = config->deviceID();
    ASSERT_EQ(identifier.size(), 36u);
    EXPECT_EQ(identifier.substr(0, 4), "dc09");
    EXPECT_EQ(identifier.find_first_not_of("0123456789ABCDEF", 4), std::string::npos);
    ASSERT_EQ(postedNames(), (std::vector<std::string>{"NOTIFICATION_AUTO_DEVICE_ID_POLICY_CHANGED", "NOTIFICATION_DEVICE_ID_UPDATED"}));
    EXPECT_EQ(posts[0].object, Value(true));
    EXPECT_EQ(posts[1].object, Value(identifier));
    EXPECT_NE(test::readFile(file()).find("<deviceID type=\"string\">" + identifier + "</deviceID>"), std::string::npos);

    posts.clear();
    post("NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist", "1");
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(config->deviceID(), identifier);

    // A fresh start resets the policy to off, so turning it on posts the policy change again. A
    // non-empty identifier is kept, and no update is posted.
    start();
    config->setDeviceID("dc09HANDTYPED");
    post("NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist", "yes");
    EXPECT_EQ(config->deviceID(), "dc09HANDTYPED");
    EXPECT_EQ(postedNames(), (std::vector<std::string>{"NOTIFICATION_AUTO_DEVICE_ID_POLICY_CHANGED"}));
}

// If the response document is an Error with a non-empty Message, exactly one alert is shown, with
// that text as title and an empty message. An empty Message, a missing Message, plain text and an
// empty string show nothing. Installing nullptr at the end detaches the recorder from later tests.
TEST_F(SettingsPolicy, NoticeFaultDocumentShowsItsMessageAsAlertTitle)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    AlertPresenter::install(recorder);
    const std::pair<std::string, std::string> cases[] = {
        {"<?xml version=\"1.0\"?><Error><Code>PE001</Code><Message>Maintenance tonight</Message><RequestId>1</RequestId></Error>",
         "Maintenance tonight"},
        {"<Error><Code>PE001</Code><Message></Message></Error>", ""},
        {"<Error><Code>PE001</Code></Error>", ""},
        {"Maintenance tonight", ""},
        {"", ""},
    };
    for (const auto& [document, title] : cases) {
        recorder->clear();
        post("NOTIFICATION_INFORMATION_CHANGED", "responseString", document);
        // Alerts are shown from the main queue. Draining runs the queued work so the recorder can
        // be checked right away.
        MainQueue::shared().drain();
        if (title.empty()) {
            EXPECT_EQ(recorder->count(), 0u) << document;
            continue;
        }
        ASSERT_EQ(recorder->count(), 1u) << document;
        EXPECT_EQ(recorder->alerts()[0].title, title);
        EXPECT_EQ(recorder->alerts()[0].message, "");
    }
    // Notices leave the configuration alone, so nothing is saved.
    EXPECT_FALSE(fs::exists(file())) << "notices change no setting";
    AlertPresenter::install(nullptr);
}

// After destruction, a post leaves enableMail at its default of 1 and writes nothing. The centre
// is still alive here, so this requires Settings to remove its observers when it goes away.
TEST_F(SettingsPolicy, AfterDestructionPoliciesChangeNothing)
{
    settings.reset();
    post("NOTIFICATION_ENABLE_MAIL", "enableMail", "0");
    EXPECT_EQ(config->enableMail(), 1);
    EXPECT_FALSE(fs::exists(file()));
}
