// Every window in English and in Simplified Chinese shows no Japanese but the
// user's own data and the side list's fixed titles. The windows take their
// language when they are made, at start, so each language walks in a process
// of its own (this program again, told the language by
// TARNWICK_TEST_LANGUAGE).
#include "UiFixture.h"

#include "app/AppDataManager.h"
#include "engine/CloudServiceCommand.h"
#include "model/Path.h"
#include "platform/Localization.h"
#include "storage/RemainingTime.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/LocalDateText.h"
#include "ui/toolkit/QtTranslations.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/browser/ProgressSheet.h"
#include "ui/browser/SideListModel.h"
#include "ui/dialogs/DeviceIDWindowController.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/NetPrintInfoController.h"
#include "ui/dialogs/NetPrintListModel.h"
#include "ui/dialogs/NetPrintListWindowController.h"
#include "ui/dialogs/NetPrintWindowController.h"
#include "ui/dialogs/SettingWindowController.h"
#include "ui/dialogs/WebShareWindowController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

struct Seen {
    std::string where;
    QString text;
};

class Walker {
public:
    void add(const std::string& where, const QString& text)
    {
        // Empty texts are dropped, so widgets without a tooltip or accessible name add nothing to
        // the count the test later compares with 200.
        if (!text.isEmpty())
            seen.push_back({where, text});
    }

    // Reads every cell of the model, going down through each cell's children so tree models are
    // walked to their leaves. Each cell is read in four roles: display, tooltip and both
    // accessible ones. A null model, as from a view that has none, adds nothing.
    void addModel(const std::string& where, const QAbstractItemModel* model, const QModelIndex& parent = {})
    {
        if (!model)
            return;
        for (int row = 0; row < model->rowCount(parent); ++row)
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole), int(Qt::AccessibleDescriptionRole)})
                    add(where + " row", index.data(role).toString());
                // The recursion runs for each cell and not only column 0, so children hung under
                // any column are reached. The label stays the same at every depth.
                addModel(where, model, index);
            }
    }

    // Each action's text and tooltip are taken, and any submenu is followed recursively under the
    // same label, so nested menu items are checked as well.
    void addActions(const std::string& where, const QList<QAction*>& actions)
    {
        for (QAction* action : actions) {
            add(where + " action", action->text());
            add(where + " action tip", action->toolTip());
            if (action->menu())
                addActions(where, action->menu()->actions());
        }
    }

    // Reads every text a user could see or hear on the window and on each descendant that
    // findChildren returns. Hidden descendants, such as tab pages not on top, are included.
    void addWindow(const std::string& where, QWidget* window)
    {
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        // findChildren returns only descendants, so the window is put first to have its own title,
        // tooltip and actions read too.
        widgets.prepend(window);
        for (QWidget* widget : widgets) {
            // The label joins the caller's place, the widget's class name and its object name. An
            // unnamed widget's label therefore ends in a space.
            const std::string at = where + " " + widget->metaObject()->className() + " " + widget->objectName().toStdString();
            add(at, widget->windowTitle());
            add(at + " tip", widget->toolTip());
            add(at + " name", widget->accessibleName());
            add(at + " description", widget->accessibleDescription());
            addActions(at, widget->actions());
            // These casts are separate ifs, not else-ifs, so a widget of several matching types is
            // read for each. They add type-specific texts on top of the common ones read above.
            if (auto* label = qobject_cast<QLabel*>(widget))
                add(at, label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                add(at, button->text());
            if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                add(at, line->text());
                add(at + " placeholder", line->placeholderText());
            }
            if (auto* box = qobject_cast<QComboBox*>(widget))
                for (int i = 0; i < box->count(); ++i)
                    add(at + " item", box->itemText(i));
            if (auto* group = qobject_cast<QGroupBox*>(widget))
                add(at, group->title());
            if (auto* tabs = qobject_cast<QTabWidget*>(widget))
                for (int i = 0; i < tabs->count(); ++i) {
                    add(at + " tab", tabs->tabText(i));
                    add(at + " tab tip", tabs->tabToolTip(i));
                }
            if (auto* edit = qobject_cast<QTextEdit*>(widget))
                add(at, edit->toPlainText());
            if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
                add(at, edit->toPlainText());
            if (auto* bar = qobject_cast<QProgressBar*>(widget))
                add(at, bar->text());
            // Item views go through addModel, so list, tree and table rows count as window text.
            if (auto* view = qobject_cast<QAbstractItemView*>(widget))
                addModel(at, view->model());
        }
    }

    // Every collected text in the order found. The test reads it after all windows have been
    // walked.
    std::vector<Seen> seen;
};

// Hiragana and Katakana, Katakana Phonetic Extensions and halfwidth katakana. Only Japanese writes
// these, so one in a Chinese window is a fault even where the ideograph check passes.
bool isKana(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) || (c >= 0xff66 && c <= 0xff9f);
}

// A wider set used for English windows, where none of these belongs. It covers CJK punctuation,
// kana, CJK Unified Ideographs with Extension A, and halfwidth and fullwidth forms.
bool isCjk(char32_t c)
{
    return (c >= 0x3000 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) || (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) ||
           (c >= 0xff00 && c <= 0xffef);
}

// toUcs4 yields whole code points, so a character outside the Basic Multilingual Plane counts once
// and not as two surrogate halves.
std::set<char32_t> charactersOf(const QString& text)
{
    std::set<char32_t> found;
    for (char32_t c : text.toUcs4())
        found.insert(c);
    return found;
}

// Ideographs the Japanese texts use and Simplified Chinese does not write
// (時, 間, 録 ...): the Chinese table and the Chinese date formats show
// every ideograph a Chinese window may carry of its own.
std::set<char32_t> japaneseOnlyIdeographs()
{
    // Only CJK Unified Ideographs are taken from the Japanese table. Kana are left to isKana.
    std::set<char32_t> japanese;
    for (const auto& [key, text] : Localization::table("ja"))
        for (char32_t c : charactersOf(QString::fromStdString(text)))
            if (c >= 0x4e00 && c <= 0x9fff)
                japanese.insert(c);
    QString chinese;
    for (const auto& [key, text] : Localization::table("zh-Hans"))
        chinese += QString::fromStdString(text);
    // A fixed date and time keep the formatted text the same on every run. All three formats are
    // joined so that any ideograph a Chinese date can show is erased from the Japanese-only set.
    const QLocale china(QLocale::Chinese, QLocale::China);
    const QDateTime sample(QDate(2026, 12, 15), QTime(7, 32));
    for (auto format : {QLocale::LongFormat, QLocale::ShortFormat, QLocale::NarrowFormat})
        chinese += china.toString(sample, format);
    for (char32_t c : charactersOf(chinese))
        japanese.erase(c);
    return japanese;
}

// An empty subclass that gives the walk its own suite name, which the parent's
// --gtest_filter='WindowWalk.*' selects.
class WindowWalk : public UiTest {};

}  // namespace

// Runs the walk below once per language in a process of its own.
TEST(WindowLanguage, NoJapaneseOutsideTheUsersDataInEnglishOrChinese)
{
    // The child process has the variable set. Skipping here stops each child from spawning
    // children of its own.
    if (std::getenv("TARNWICK_TEST_LANGUAGE"))
        GTEST_SKIP() << "this is the walk's own process";
    // readlink writes no terminator. The zeroed buffer and the size minus one keep the path
    // terminated. The assertion also fails on readlink's -1 error.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const char* language : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
        // 2>&1 folds the child's errors into the output shown on failure. --gtest_brief=1 keeps
        // that output to failures and the summary.
        const std::string command =
            // Under a C setting of the clock's format, as a bare session has it.
            std::string("env -u LC_ALL -u LC_TIME LANG=C.UTF-8 TARNWICK_TEST_LANGUAGE=") + language + " '" + self +
            "' --gtest_filter='WindowWalk.*' --gtest_brief=1 2>&1";
        FILE* child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        std::array<char, 4096> buffer{};
        while (size_t read = std::fread(buffer.data(), 1, buffer.size(), child))
            output.append(buffer.data(), read);
        // pclose gives the child's wait status, which is zero only when the child exited with code
        // 0, that is when its tests passed.
        const int status = pclose(child);
        EXPECT_EQ(status, 0) << language << "\n" << output;
        // A zero exit alone could also come from a child whose walk was skipped or matched by no
        // test. So the summary must report one test and no skip.
        EXPECT_NE(output.find("1 test"), std::string::npos) << language << ": the walk did not run\n" << output;
        EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << language << ": the walk did not run\n" << output;
    }
}

TEST_F(WindowWalk, EveryTextOfEveryWindowIsInTheChosenLanguage)
{
    const char* chosen = std::getenv("TARNWICK_TEST_LANGUAGE");
    if (!chosen)
        GTEST_SKIP() << "run by WindowLanguage in a process of its own language";
    // rfind at position 0 is a starts-with test: "zh_CN.UTF-8" chooses Chinese, and any other
    // value is treated as English.
    const bool chinese = std::string(chosen).rfind("zh", 0) == 0;
    // Checks that Localization took its language from the process environment at start, which the
    // whole walk relies on.
    ASSERT_EQ(Localization::language(), chinese ? "zh-Hans" : "en");

    // The user's data is plain ASCII here, so any Japanese is the client's.
    service->addUser("acme", "walker", "walk", "Walker Ash");
    service->addShare("acme", "Team", {"walker"});
    Walker walk;
    // The login windows are walked before sign-in, in the state a user first sees them.
    auto* login = delegate->loginWindow();
    walk.addWindow("login", login->loginWindow());
    walk.addWindow("network settings", login->netSettingWindow());
    walk.addWindow("loading", login->loadingWindow());

    signInByTyping("acme", "walker", "walk");
    FileWindowController* window = delegate->fileWindow();
    ASSERT_TRUE(waitFor([&] { return window->isVisible() && !window->isBusy(); }));
    // Both helpers wrap an asynchronous storage call in await and return its result code, which
    // the assertions below expect to be 1.
    auto mkdir = [](const std::string& path) {
        return await([&](auto done) { StorageServiceLogic::makeFolder(Path::urlPathFromPath(path), done); });
    };
    auto put = [](const std::string& folder, const std::string& name, const std::string& bytes) {
        // Each file is first written under a local walk folder, because the upload reads from a
        // local path.
        const auto path = local->path() / "walk" / name;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, bytes);
        return await([&](auto done) { StorageServiceLogic::uploadFileByFile(path.string(), folder, done); });
    };
    ASSERT_EQ(mkdir("/FOLDER/docs"), 1);
    ASSERT_EQ(put("/FOLDER", "notes.txt", "notes"), 1);
    ASSERT_EQ(put("/FOLDER", "photo.jpg", "not really a picture"), 1);
    ASSERT_EQ(put("/FOLDER", "report.xyz", "of no known kind"), 1);
    // Lists the root again with its contents, so that the reload below shows the new folder and
    // files.
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::getFolderInfo(manager().rootNode(), true, nullptr, done); }), 1);
    window->reloadFromFirstColumn();
    ASSERT_TRUE(waitFor([&] { return !window->isBusy(); }));

    // The file window with a file's preview, for each kind of file.
    ColumnBrowser* browser = window->browser();
    int notesRow = -1;
    for (const char* name : {"notes.txt", "photo.jpg", "report.xyz"}) {
        const int row = rowNamed(0, name);
        ASSERT_GE(row, 0) << name;
        if (std::string(name) == "notes.txt")
            notesRow = row;
        // ClearAndSelect leaves one file selected, so the preview shown is that file's kind. The
        // walk waits for the window to be idle before reading it.
        browser->view(0)->selectionModel()->select(browser->model(0)->index(row), QItemSelectionModel::ClearAndSelect);
        ASSERT_TRUE(waitFor([&] { return !window->isBusy(); }));
        walk.addWindow(std::string("file window at ") + name, window);
    }
    QMenu* menu = window->fileMenu();
    // Clearing first leaves the menu holding only what prepareMenu puts there for the notes file.
    menu->clear();
    window->operations()->prepareMenu(menu, 0, notesRow);
    walk.addActions("context menu", menu->actions());
    window->doChangePath();
    walk.addWindow("jump", window->renamePanel());
    // reject closes the panel without changing the path, so later steps still act on the same
    // column.
    window->renamePanel()->reject();

    // The progress sheet with a time left: a sample five seconds ago, then one now.
    ProgressSheet* sheet = window->progressSheet();
    // A command 40% of the way through 1 MiB gives the sheet a size and a progress to show.
    auto running = std::make_shared<CloudServiceCommand>();
    running->totleFileSize = 1 << 20;
    running->progress = 0.4f;
    sheet->reset();
    sheet->add(running);
    RemainingTime::shared().update(0.2, RemainingTime::Clock::now() - std::chrono::seconds(5));
    sheet->refresh();
    walk.addWindow("progress", sheet);
    // All three samples report 0.2, so these later ones show time passing with no progress, the
    // state walked as without gain.
    RemainingTime::shared().update(0.2, RemainingTime::Clock::now());
    RemainingTime::shared().update(0.2, RemainingTime::Clock::now() + std::chrono::seconds(2));
    sheet->refresh();
    walk.addWindow("progress without gain", sheet);
    // Clearing the sheet keeps the sample command from showing in the later windows.
    sheet->reset();

    // The web-link dialog with a link made, and the text copied for the recipient.
    const size_t before = delegate->windowControllers().size();
    window->operations()->setClicked(notesRow, 0);
    window->operations()->doMenuWebShare();
    ASSERT_GT(delegate->windowControllers().size(), before);
    auto* share = qobject_cast<WebShareWindowController*>(delegate->windowControllers().back().data());
    ASSERT_NE(share, nullptr);
    walk.addWindow("web share", share);
    share->doMakeShareLink();
    // The link is made asynchronously, so the test waits until the result view is visible within
    // the share window before walking it again.
    ASSERT_TRUE(waitFor([&] { return share->resultView()->isVisibleTo(share); }));
    walk.addWindow("web share with link", share);
    // The validity in the language's own date format, to the minute.
    const QRegularExpression localeFormat(chinese ? QString::fromUtf8("^\\d{4}年\\d{1,2}月\\d{1,2}日 \\d{2}:\\d{2}$")
                                                  : QString("^\\w+ \\d{1,2}, \\d{4} \\d{1,2}:\\d{2}\\s(AM|PM)$"));
    EXPECT_TRUE(localeFormat.match(share->publicTime()->text()).hasMatch()) << share->publicTime()->text().toStdString();
    share->doCopyURL();
    // The copied text is walked too, since it is what the recipient reads.
    walk.add("copied link", QString::fromStdString(pasteboard->string()));
    // Closing asks whether to leave the link behind; unanswered, it stays open.
    share->close();
    share->hide();
    // A file over the web-link limit is refused with an alert.
    config().setWebPublishMaxFileSize(0);
    window->operations()->setClicked(notesRow, 0);
    window->operations()->doMenuWebShare();
    config().setWebPublishMaxFileSize(512);

    // The print registration dialog, and the print list with its detail.
    NetPrintWindowController print(browser->nodeAt(notesRow, 0));
    walk.addWindow("print", &print);
    // A print job is registered on the service so that the print list has a row to select and
    // detail to show.
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::netPrint("/FILE/notes.txt", "", "1", done); }), 1);
    auto* list = qobject_cast<NetPrintListWindowController*>(delegate->printWindow());
    ASSERT_NE(list, nullptr);
    window->goNetPrintList();
    ASSERT_TRUE(waitFor([&] { return list->isVisible() && list->model()->rowCount() > 0 && !window->isBusy(); }));
    list->selectRow(0);
    ASSERT_TRUE(waitFor([&] { return list->showsInfo(); }));
    walk.addWindow("print list", list);
    list->hide();

    // Settings with every tab (password change among them) and the device window.
    auto* settings = qobject_cast<SettingWindowController*>(delegate->showSettingWindow(false));
    ASSERT_NE(settings, nullptr);
    walk.addWindow("settings", settings);
    settings->close();
    window->doMakeDeviceId();
    walk.addWindow("device", delegate->deviceWindow());
    delegate->deviceWindow()->hide();

    // The delete question, left unanswered, last: it may remove the file.
    window->operations()->setClicked(notesRow, 0);
    window->operations()->doMenuDelete();
    waitFor([&] { return !window->isBusy(); });

    // These minimums match the steps above: one alert from the share over the limit, and two
    // questions, one from closing the share window and one from the delete.
    EXPECT_GE(alerts->alerts().size(), 1u);
    EXPECT_GE(questions->questions().size(), 2u);
    for (const auto& alert : alerts->alerts())
        walk.add("alert", QString::fromStdString(alert.title + "\n" + alert.message));
    for (const auto& question : questions->questions()) {
        walk.add("question", QString::fromStdString(question.title + "\n" + question.message + "\n" + question.applyToAllText));
        for (const auto& button : question.buttons)
            walk.add("question button", QString::fromStdString(button));
    }

    // The side list's fixed titles are the one Japanese the windows carry.
    std::set<QString> fixedTitles;
    for (const auto& [group, items] : AppDataManager::siderNodes()) {
        // Group titles are exempt both as given and upper-cased. Only a text equal to one of these
        // as a whole is skipped; any other text containing one is still checked.
        fixedTitles.insert(QString::fromStdString(group));
        fixedTitles.insert(QString::fromStdString(group).toUpper());
        for (const auto& [title, type] : items)
            fixedTitles.insert(QString::fromStdString(title));
    }
    const std::set<char32_t> japaneseIdeographs = japaneseOnlyIdeographs();
    // A set merges duplicate findings from walking the same window more than once. break stops at
    // the first offending character of a text.
    std::set<std::string> faults;
    for (const auto& [where, text] : walk.seen) {
        if (fixedTitles.count(text))
            continue;
        for (char32_t c : text.toUcs4())
            if (chinese ? isKana(c) || japaneseIdeographs.count(c) : isCjk(c)) {
                faults.insert(where + ": " + text.toStdString());
                break;
            }
    }
    // Guards against a walk that reads next to nothing, which would pass the fault check with no
    // faults found.
    EXPECT_GT(walk.seen.size(), 200u);
    EXPECT_EQ(faults, std::set<std::string>{});
}

// Japanese and Chinese must each get a translator that turns two QFileDialog strings into text
// that is neither empty nor the English source. English must get none.
TEST(QtTranslations, QtsOwnDialogsSpeakTheWindowLanguage)
{
    struct Case {
        const char* language;
        bool translated;
    } cases[] = {{"ja", true}, {"zh-Hans", true}, {"en", false}};
    for (const auto& c : cases) {
        const auto translator = QtTranslations::forLanguage(c.language);
        ASSERT_EQ(translator != nullptr, c.translated) << c.language;
        if (!translator)
            continue;
        for (const char* text : {"Look in:", "Save As"}) {
            const QString translated = translator->translate("QFileDialog", text);
            EXPECT_FALSE(translated.isEmpty()) << c.language << " " << text;
            EXPECT_NE(translated, QString::fromLatin1(text)) << c.language;
        }
    }
}

TEST(LocalDateText, ServerDatesInTheUsersLocaleFormatAndTimeZone)
{
    // TZ is saved, set to Tokyo and restored. tzset after each change makes the C library reread
    // it.
    const char* zone = std::getenv("TZ");
    const std::string savedZone = zone ? zone : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    struct Case {
        const char* language;
        const char* server;
        const char* shown;
    } cases[] = {
        // 23:30 in Greenwich is the next morning in Tokyo.
        {"en", "Mon, 14 Dec 2026 23:30:00 GMT", "December 15, 2026 8:30 AM"},
        {"zh-Hans", "Mon, 14 Dec 2026 23:30:00 GMT", "2026年12月15日 08:30"},
        // Japanese windows show the server's text as they always have.
        {"ja", "Mon, 14 Dec 2026 23:30:00 GMT", "Mon, 14 Dec 2026 23:30:00 GMT"},
        {"en", "next week", "next week"},
    };
    // A text that is not a server date, such as "next week", comes back unchanged.
    for (const auto& c : cases) {
        Localization::setLanguage(c.language);
        EXPECT_EQ(LocalDateText::serverDate(c.server).toStdString(), c.shown) << c.language;
    }
    Localization::setLanguage("en");
    // The validity text follows serverDate's form in English. In Japanese it uses its own form,
    // with the hour and minute marked, in place of the server's text.
    EXPECT_EQ(WebShareWindowController::validityText("Mon, 14 Dec 2026 23:30:00 GMT").toStdString(), "December 15, 2026 8:30 AM");
    Localization::setLanguage("ja");
    EXPECT_EQ(WebShareWindowController::validityText("Mon, 14 Dec 2026 23:30:00 GMT").toStdString(), "2026年12月15日 08時30分");
    // The language is cleared after the cases so that later tests in this process do not start in
    // Japanese.
    Localization::setLanguage("");
    if (zone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(FileTypeText, JapaneseAsClassifiedAndEveryOtherLanguageWithoutIt)
{
    for (const char* language : {"ja", "en", "zh-Hans"}) {
        Localization::setLanguage(language);
        // Each file kind code from 0 to 25 is checked. Japanese must give exactly
        // getFileTypeString's classification; other languages must show no kana and none of the
        // listed Japanese words.
        for (int code = 0; code <= 25; ++code) {
            fileInformation entry;
            entry.setFileExt(code);
            const QString shown = fileTypeText(entry);
            if (std::string(language) == "ja")
                EXPECT_EQ(shown.toStdString(), fileInformation::getFileTypeString(entry)) << code;
            else
                EXPECT_FALSE(shown.contains(QRegularExpression(QString::fromUtf8("[\\x{3040}-\\x{30ff}]|不明|写真|動画|通話|録音|送信中"))))
                    << language << " " << code << " " << shown.toStdString();
        }
    }
    // The language is cleared so that the last one set, Chinese, does not carry into later tests.
    Localization::setLanguage("");
}
