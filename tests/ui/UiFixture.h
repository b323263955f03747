#pragma once

#include "DesktopBus.h"
#include "app/AppDataManager.h"
#include "platform/RecordingAlertPresenter.h"
#include "platform/RecordingQuestionPresenter.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/Pasteboard.h"
#include "ui/toolkit/Workspace.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::test {

class RecordingPasteboard final : public Pasteboard {
public:
    void setString(const std::string& text) override { text_ = text; }
    std::string string() const override { return text_; }

private:
    std::string text_;
};

class RecordingWorkspace final : public Workspace {
public:
    bool openFile(const std::string& path) override
    {
        opened.push_back(path);
        return handles;
    }
    bool openURL(const std::string& address) override
    {
        opened.push_back(address);
        return true;
    }
    std::vector<std::string> opened;
    // False: no application on the desktop opens files.
    bool handles = true;
};

// The desktop client on Qt's offscreen platform against a reference service
// of its own: one application object for the whole program, signed out and
// with fresh recorders before each test.
class UiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Turns Qt's loop (and with it the main queue) until `done` holds.
    static bool waitFor(const std::function<bool()>& done, double seconds = 30);
    // Points the configuration at the service with the test account.
    static void configureService();
    // Signs in through the login window by typing and Return.
    static void signInByTyping(const std::string& company, const std::string& user, const std::string& password);
    // Until the signed-in file window is up and done with the sign-in.
    static bool waitForFileWindow();
    static bool signInAndWaitForFileWindow();
    static int await(const std::function<void(std::function<void(int)>)>& start);
    // Server content, made once through the storage operations.
    static void makeContent();
    static std::vector<std::string> columnTexts(int column);
    static int rowNamed(int column, const std::string& name);
    static int fileWindowCount();

    static AppDataManager& manager() { return AppDataManager::shardAppDataManager(); }
    static ConfigInfo& config() { return *manager().configDefine(); }

    static inline QApplication* application = nullptr;
    static inline TempDir* home = nullptr;
    static inline TempDir* local = nullptr;
    static inline ReferenceService* service = nullptr;
    static inline AppDelegate* delegate = nullptr;
    static inline std::shared_ptr<RecordingAlertPresenter> alerts;
    static inline std::shared_ptr<RecordingQuestionPresenter> questions;
    static inline std::shared_ptr<RecordingPasteboard> pasteboard;
    static inline std::shared_ptr<RecordingWorkspace> workspace;
    static inline bool contentMade = false;
    // What the launch left: the login window on screen, how many file
    // windows had been made by then, and the classes of all its windows.
    static inline bool loginShownAtStart = false;
    static inline int fileWindowsAtStart = -1;
    static inline QStringList windowClassesAtStart;
    static inline DesktopBus* desktopBus = nullptr;
};

}  // namespace tarnwick::test
