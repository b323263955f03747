/*
 * Builds, once per program, a Qt application on the offscreen platform, temporary home and local
 * folders, a reference service with one company, two users and two shares, recording presenters,
 * and the app delegate; before each test it signs out, closes windows and resets the configuration
 * and recorders. Helpers turn the event loop and the main queue until a condition holds, wait on
 * callback-style storage operations, sign in by typing, make the server content once, and read the
 * browser's columns.
 */
#include "UiFixture.h"

#include "model/Path.h"
#include "platform/MainQueue.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/toolkit/WindowPlacement.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/dialogs/LoginWindowController.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <fstream>

namespace tarnwick::test {

namespace {

std::string pngBytes()
{
    // Encoded in memory as PNG, so the uploaded .png file holds real image data.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace

void UiTest::SetUpTestSuite()
{
    // Later suites reuse the objects already made, since a process can hold only one QApplication.
    if (application)
        return;
    // The environment is set before the QApplication exists so the platform and language are taken
    // from it; the proxy variables are removed so nothing from the environment sits between the
    // client and the local service.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Japanese unless a test runs this program again in another language.
    const char* language = std::getenv("TARNWICK_TEST_LANGUAGE");
    setenv("LANGUAGE", language ? language : "ja_JP.UTF-8", 1);
    unsetenv("https_proxy");
    unsetenv("HTTPS_PROXY");
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    home = new TempDir;
    local = new TempDir;
    // HOME and XDG_DATA_HOME point into the temporary folder, so files the client writes under
    // them stay out of the real home.
    setenv("XDG_DATA_HOME", home->path().c_str(), 1);
    setenv("HOME", home->path().c_str(), 1);
    desktopBus = new DesktopBus;
    // Static, because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "tests_ui";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
    QApplication::setApplicationDisplayName("Tarnwick");
    // Tests close and hide windows, and the status-icon tests leave transfers running with no
    // window; none of this may end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    FileIcons::initializeResources();
    // Tests may write fault rules (a stalled transfer) into this file.
    ReferenceService::Options options;
    options.faultsFile = (home->path() / "faults").string();
    service = new ReferenceService(options);
    service->addCompany("acme");
    service->addUser("acme", "kim", "secret", "Kim Lee");
    service->addUser("acme", "taro", "taro", "山田 太郎");
    service->addShare("acme", "プロジェクト", {"kim", "taro"});
    service->addShare("acme", "Projects", {"kim"});
    alerts = std::make_shared<RecordingAlertPresenter>();
    questions = std::make_shared<RecordingQuestionPresenter>();
    pasteboard = std::make_shared<RecordingPasteboard>();
    workspace = std::make_shared<RecordingWorkspace>();
    // Installed before the delegate is made, so what the client shows from its first start is
    // recorded.
    AlertPresenter::install(alerts);
    QuestionPresenter::install(questions);
    Pasteboard::install(pasteboard);
    Workspace::install(workspace);
    configureService();
    delegate = new AppDelegate;
    delegate->start();
    loginShownAtStart = delegate->loginWindow()->loginWindow()->isVisible();
    fileWindowsAtStart = fileWindowCount();
    for (QWidget* window : QApplication::topLevelWidgets())
        windowClassesAtStart << window->metaObject()->className();
}

void UiTest::TearDownTestSuite()
{
    // The application, the service and the folders live for the whole
    // program: every suite of this program shares them.
}

void UiTest::configureService()
{
    auto& c = config();
    c.setServerIP("127.0.0.1");
    c.setServerPort(service->storagePort());
    c.setLoginServerIP("127.0.0.1");
    c.setLoginServerPort(service->authPort());
    c.setUseHttps(0);
    c.setUseProxy(0);
    // 4 + 32 = 36 characters, the same shape the identifier tests expect from a generated one.
    c.setDeviceID("dc09" + std::string(32, 'A'));
    c.setAutoDeviceRegist(0);
    c.setEnabledChangePassword(1);
    // Saved before initCloudService so the service is set up from the values just written.
    c.save();
    manager().initCloudService();
}

void UiTest::SetUp()
{
    // Signs out when the file window is up or the cloud service's status is other than 1, then
    // waits for the login window and an idle file window.
    if (delegate->fileWindow()->isVisible() || manager().cloudSrv()->status() != 1) {
        delegate->fileWindow()->doLogout();
        waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible() && !delegate->fileWindow()->isBusy(); });
    }
    delegate->closeAllWindows();
    // Each test's file window opens as at a first start, on My Folder.
    std::filesystem::remove(WindowPlacement::settingsPath().toStdString());
    manager().setRootNodeType(1);
    configureService();
    alerts->clear();
    // A new question recorder each test drops scripted answers and recorded questions; alerts are
    // only cleared.
    questions = std::make_shared<RecordingQuestionPresenter>();
    QuestionPresenter::install(questions);
    workspace->opened.clear();
    workspace->handles = true;
    delegate->showLoginWindow();
    // A zero-second wait runs exactly one pass of events and the main queue.
    waitFor([] { return true; }, 0);
}

void UiTest::TearDown() {}

bool UiTest::waitFor(const std::function<bool()>& done, double seconds)
{
    // Each pass processes events for up to 5 ms and drains the main queue, where completions from
    // worker threads wait, then tests done. The deadline is read after done, so a condition met on
    // the last pass still returns true.
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        MainQueue::shared().drain();
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
}

int UiTest::await(const std::function<void(std::function<void(int)>)>& start)
{
    std::optional<int> result;
    // Returns -1 when the operation reports nothing within 60 seconds.
    start([&](int r) { result = r; });
    waitFor([&] { return result.has_value(); }, 60);
    return result.value_or(-1);
}

void UiTest::signInByTyping(const std::string& company, const std::string& user, const std::string& password)
{
    auto* login = delegate->loginWindow();
    // Each field is cleared and typed into key by key, so the widgets' own edit handling runs;
    // Return in the password field submits.
    for (auto [field, text] : {std::pair{login->companyCodeField(), company}, {login->userNameField(), user}, {login->passwordField(), password}}) {
        field->clear();
        QTest::keyClicks(field, QString::fromStdString(text));
    }
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
}

bool UiTest::waitForFileWindow()
{
    // Also waits until the login window is no longer keeping the password, so a test does not
    // start in the middle of sign-in.
    return waitFor(
        [] { return delegate->fileWindow()->isVisible() && !delegate->fileWindow()->isBusy() && !delegate->loginWindow()->isKeepingPassword(); });
}

bool UiTest::signInAndWaitForFileWindow()
{
    signInByTyping("acme", "kim", "secret");
    return waitForFileWindow();
}

void UiTest::makeContent()
{
    // The service lives for the whole program, so the content is made once; each operation must
    // report 1.
    if (contentMade)
        return;
    contentMade = true;
    auto mkdir = [](const std::string& path) {
        return await([&](auto done) { StorageServiceLogic::makeFolder(Path::urlPathFromPath(path), done); });
    };
    auto put = [](const std::string& folder, const std::string& name, const std::string& bytes) {
        // The local copy goes under "up" plus the server folder, so files with the same name in
        // different folders do not collide.
        const auto path = local->path() / ("up" + folder) / name;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, bytes);
        return await([&](auto done) { StorageServiceLogic::uploadFileByFile(path.string(), folder, done); });
    };
    ASSERT_EQ(mkdir("/FOLDER/資料"), 1);
    ASSERT_EQ(mkdir("/FOLDER/資料/議事録"), 1);
    ASSERT_EQ(put("/FOLDER/資料/議事録", "会議メモ.txt", "memo"), 1);
    ASSERT_EQ(put("/FOLDER", "readme.txt", "hello"), 1);
    ASSERT_EQ(put("/FOLDER", "写真.png", pngBytes()), 1);
    ASSERT_EQ(put("/FOLDER", "plan-a.txt", "a"), 1);
    ASSERT_EQ(put("/FOLDER/資料", "plan-b.txt", "b"), 1);
    ASSERT_EQ(mkdir("/SHAREFOLDER/Projects/2024"), 1);
    ASSERT_EQ(put("/SHAREFOLDER/Projects/2024", "budget.txt", "budget"), 1);
    ASSERT_EQ(put("/SHAREFOLDER/プロジェクト", "設計書.txt", "design"), 1);
}

std::vector<std::string> UiTest::columnTexts(int column)
{
    std::vector<std::string> texts;
    auto* model = delegate->fileWindow()->browser()->model(column);
    // A column with no model gives an empty list.
    if (!model)
        return texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts.push_back(model->index(row).data().toString().toStdString());
    return texts;
}

int UiTest::rowNamed(int column, const std::string& name)
{
    const auto texts = columnTexts(column);
    // Gives the first matching row, or -1 when no row has that text.
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == name)
            return static_cast<int>(i);
    return -1;
}

int UiTest::fileWindowCount()
{
    int count = 0;
    // Counts only top-level widgets that are FileWindowController objects.
    for (QWidget* window : QApplication::topLevelWidgets())
        count += qobject_cast<FileWindowController*>(window) != nullptr;
    return count;
}

}  // namespace tarnwick::test
