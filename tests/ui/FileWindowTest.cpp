/*
 * Drives the signed-in file window through its side list, column browser, preview, search field,
 * path panel, storage label and keys, and checks row looks and cell geometry directly. The
 * FileWindow fixture signs in, makes the test content, then reloads from the first column, so
 * every test starts on a fresh listing of the root. Helpers select a row or a side-list root and
 * then wait for the window to stop being busy, because selecting only starts a listing. Geometry
 * and drawing tests use FileDataBrowserCell on its own, without a window.
 */
#include "UiFixture.h"

#include "app/Questions.h"
#include "model/Path.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/BrowserColumnView.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileDataBrowserCell.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/browser/PreviewController.h"
#include "ui/browser/SideListModel.h"

#include <QComboBox>
#include <QDialog>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <fstream>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class FileWindow : public UiTest {
protected:
    // Order matters: window and browser are read only after sign-in has made the file window, and
    // the reload must follow the content so the first column shows it.
    void SetUp() override
    {
        UiTest::SetUp();
        // A fatal failure here stops SetUp, and gtest then skips the test body.
        ASSERT_TRUE(signInAndWaitForFileWindow());
        makeContent();
        // Both pointers point into the delegate's window and are not owned by the fixture.
        window = delegate->fileWindow();
        browser = window->browser();
        // The window listed the root before the content was made.
        ASSERT_EQ(await([](auto done) { StorageServiceLogic::getFolderInfo(manager().rootNode(), true, nullptr, done); }), 1);
        // Without this reload the first column would still show the listing made before the
        // content existed.
        window->reloadFromFirstColumn();
    }

    // Returns whether the wait succeeded, but the helpers below ignore it; a timeout shows up only
    // through the expectations that follow.
    bool idle()
    {
        return waitFor([this] { return !window->isBusy(); });
    }

    // type is a root type as SideListModel numbers them; ClearAndSelect makes it the only
    // selection, which switches the root.
    void selectInSideList(int type)
    {
        auto* model = static_cast<SideListModel*>(window->sideView()->model());
        window->sideView()->selectionModel()->select(model->indexOfRootType(type), QItemSelectionModel::ClearAndSelect);
        idle();
    }

    // rowNamed gives a negative row when the name is absent; the ASSERT then leaves only this
    // helper, and the test goes on to fail at its own checks.
    void click(int column, const std::string& name)
    {
        const int row = rowNamed(column, name);
        ASSERT_GE(row, 0) << name;
        browser->view(column)->selectionModel()->select(browser->model(column)->index(row), QItemSelectionModel::ClearAndSelect);
        idle();
    }

    FileWindowController* window = nullptr;
    ColumnBrowser* browser = nullptr;
};

// Exact, whole-string match, so a name with a progress suffix such as "(40%)" would not count.
bool contains(const std::vector<std::string>& texts, const std::string& name)
{
    return std::find(texts.begin(), texts.end(), name) != texts.end();
}

}  // namespace

TEST_F(FileWindow, SideListSwitchesRootsAndTheSearchChooser)
{
    selectInSideList(6);
    EXPECT_EQ(manager().rootNodeType(), 6);
    EXPECT_TRUE(window->searchType()->isEnabled());
    EXPECT_TRUE(contains(columnTexts(0), "プロジェクト"));
    // Moved off index 0 first, so the reset to 0 on the next root switch can be seen.
    window->searchType()->setCurrentIndex(1);
    selectInSideList(1);
    EXPECT_EQ(manager().rootNodeType(), 1);
    EXPECT_FALSE(window->searchType()->isEnabled());
    EXPECT_EQ(window->searchType()->currentIndex(), 0);
    EXPECT_TRUE(contains(columnTexts(0), "readme.txt"));
    // Group rows are headers and never become the selection.
    auto* model = window->sideView()->model();
    EXPECT_FALSE(model->index(0, 0).flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(model->index(0, 0).data().toString(), QString("マイ フォルダ"));
}

TEST_F(FileWindow, TwoColumnsDeepWithJapaneseNamesAndAPreview)
{
    click(0, "資料");
    // Each opened folder adds one column: the root column plus 資料 makes 2.
    ASSERT_EQ(browser->columnCount(), 2);
    EXPECT_TRUE(contains(columnTexts(1), "議事録"));
    click(1, "議事録");
    ASSERT_EQ(browser->columnCount(), 3);
    EXPECT_EQ(columnTexts(2), std::vector<std::string>{"会議メモ.txt"});
    click(2, "会議メモ.txt");
    EXPECT_TRUE(browser->showsPreview());
    // Three list columns (0 to 2) are followed by the preview, so the preview sits at index 3.
    EXPECT_EQ(browser->lastColumn(), 3);
    auto* preview = browser->preview();
    EXPECT_TRUE(preview->lineText("_fileNameView").contains("会議メモ.txt"));
    // For this unlocked file, the access and lock-author lines are hidden.
    EXPECT_FALSE(preview->lineVisible("_accressView"));
    EXPECT_FALSE(preview->lineVisible("_lockAuthorView"));
    // A double click on the picture goes to the window's one way of opening.
    std::shared_ptr<fileInformation> opened;
    window->setOpenHandler([&](const std::shared_ptr<fileInformation>& entry) { opened = entry; });
    QTest::mouseDClick(preview->findChild<QLabel*>("_thumbView"), Qt::LeftButton);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->displayName(), "会議メモ.txt");
    // Cleared because the handler captures the local `opened` by reference and would dangle after
    // the test.
    window->setOpenHandler({});
}

TEST_F(FileWindow, RowsDrawAsTheTableSays)
{
    const std::string user = config().userName();
    struct Case {
        const char* name;
        int fileType;
        const char* uk;
        const char* fullPath;
        bool readOnly;
        const char* lockUser;
        const char* action;
        const char* text;
        const char* image;
        FolderColumnModel::TextColor color;
    } cases[] = {
        {"report.pdf.fvrt", 0, "/FILE/report.pdf.fvrt", "/report.pdf.fvrt", false, "", "", "report.pdf", "", FolderColumnModel::TextColor::normal},
        {"Docs.folder.fvrt", 1, "/FOLDER/Docs.folder.fvrt", "/Docs.folder.fvrt", false, "", "", "Docs", "folder_yellow_closed.png",
         FolderColumnModel::TextColor::normal},
        {"BackupFolder", 1, "/FOLDER/BackupFolder", "/BackupFolder", false, "", "", "BackupFolder", "folder_blue_closed.png",
         FolderColumnModel::TextColor::normal},
        {".Favorite.", 1, "/FOLDER/.Favorite.", "/.Favorite", false, "", "", ".Favorite.", "folder_favorite_closed.png",
         FolderColumnModel::TextColor::normal},
        {"お知らせ", 1, "/SHAREFOLDER/お知らせ", "/お知らせ", true, "", "", "お知らせ", "folder_red_closed.png",
         FolderColumnModel::TextColor::normal},
        {"下", 1, "/SHAREFOLDER/お知らせ/下", "/お知らせ/下", true, "", "", "下", "folder_yellow_closed.png", FolderColumnModel::TextColor::normal},
        {"locked.txt", 0, "/SHAREFILE/p/locked.txt", "/p/locked.txt", true, "taro", "", "locked.txt", "", FolderColumnModel::TextColor::locked},
        {"copy.txt", 0, "/FILE/copy.txt", "/copy.txt", false, "", "40", "copy.txt(40%)", "", FolderColumnModel::TextColor::copying},
        {"ro.txt", 0, "/SHAREFILE/p/ro.txt", "/p/ro.txt", true, "", "", "ro.txt", "", FolderColumnModel::TextColor::readOnly},
        {"plain.txt", 0, "/FILE/plain.txt", "/plain.txt", false, "", "", "plain.txt", "", FolderColumnModel::TextColor::normal},
    };
    // Each case builds a bare entry and checks only what rowLook derives. For example,
    // "report.pdf.fvrt" shows as "report.pdf" with no folder image, and "copy.txt" with progress
    // "40" shows as "copy.txt(40%)" in the copying color.
    for (const auto& c : cases) {
        fileInformation entry;
        entry.setDisplayName(c.name);
        entry.setFileType(c.fileType);
        entry.setUk(c.uk);
        entry.setFullPath(c.fullPath);
        entry.setIsReadOnly(c.readOnly);
        entry.setLockUserId(c.lockUser);
        // An empty action field means no copy is under way; the first character is enough to tell.
        if (*c.action) {
            entry.setActionType("COPY");
            entry.setActionFileType("1");
            entry.setActionProgress(c.action);
        }
        const auto look = FolderColumnModel::rowLook(entry);
        EXPECT_EQ(look.text.toStdString(), c.text) << c.name;
        EXPECT_EQ(look.folderImage.toStdString(), c.image) << c.name;
        EXPECT_EQ(look.color, c.color) << c.name;
    }
    // The normal color maps to an invalid QColor, unlike the colored states.
    EXPECT_FALSE(FolderColumnModel::colorFor(FolderColumnModel::TextColor::normal).isValid());
}

TEST_F(FileWindow, APhotoAsksForItsThumbnailOnce)
{
    int asked = 0;
    // The hook counts every request and reports success to the model only when the download
    // answers 1 and brings an image.
    FolderColumnModel::setThumbnailRequest([&asked](const std::shared_ptr<fileInformation>& entry, std::function<void(bool)> done) {
        ++asked;
        StorageServiceLogic::downloadThumbnailImageWithQueue(entry, 30, [entry, done](int result, StorageServiceLogic::Image image) {
            if (result == 1 && image)
                entry->setThumb(image);
            done(result == 1 && image);
        });
    });
    const int row = rowNamed(0, "写真.png");
    ASSERT_GE(row, 0);
    auto* model = browser->model(0);
    // Earlier drawing of this row may have asked already; start the entry afresh.
    model->entryAt(row)->setIsStartDownloadThumbnail(false);
    model->entryAt(row)->setThumb(nullptr);
    browser->reloadColumn(0);
    // An icon is drawn at once, before any thumbnail has arrived.
    const QIcon first = model->index(row).data(Qt::DecorationRole).value<QIcon>();
    EXPECT_FALSE(first.isNull());
    ASSERT_TRUE(waitFor([&] { return model->entryAt(row)->thumb() != nullptr; }));
    // Drawn again, scrolled away and back, reloaded: never asked again.
    for (int i = 0; i < 3; ++i) {
        model->index(row).data(Qt::DecorationRole);
        browser->reloadColumn(0);
    }
    const QIcon thumb = model->index(row).data(Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(thumb.isNull());
    // Cleared because the hook captures the local `asked` by reference.
    FolderColumnModel::setThumbnailRequest({});
}

TEST_F(FileWindow, SearchKeepsItsFolderAfterTheSelectionMoves)
{
    click(0, "資料");
    QTest::keyClicks(window->searchField(), "plan");
    idle();
    const std::string scope = window->searchUK();
    // The scope is the folder selected at the first keystroke, named by its UK.
    EXPECT_EQ(scope, "/FOLDER/資料");
    EXPECT_EQ(columnTexts(0), std::vector<std::string>{"plan-b.txt"});
    // Typing more searches the same folder, whatever is selected now.
    click(0, "plan-b.txt");
    QTest::keyClicks(window->searchField(), "-");
    idle();
    EXPECT_EQ(window->searchUK(), scope);
    EXPECT_EQ(columnTexts(0), std::vector<std::string>{"plan-b.txt"});
    window->searchField()->clear();
    idle();
    // Clearing the field ends the search: the scope is forgotten and the root listing comes back.
    EXPECT_TRUE(window->searchUK().empty());
    EXPECT_TRUE(contains(columnTexts(0), "readme.txt"));
}

TEST_F(FileWindow, ALateReplyForAnEarlierKeywordDoesNotReplaceTheResults)
{
    // The search for the first letter is answered after the later ones.
    std::ofstream(home->path() / "faults") << "GET filename=p$ delay 400\n";
    QTest::keyClicks(window->searchField(), "plan-a");
    idle();
    // The fault file is emptied right away so the delay touches no later request.
    std::ofstream(home->path() / "faults") << "";
    EXPECT_EQ(columnTexts(0), std::vector<std::string>{"plan-a.txt"});
    // Leaves the window out of search mode for the tests after this one.
    window->searchField()->clear();
    idle();
}

TEST_F(FileWindow, JumpingToAPathWalksItColumnByColumn)
{
    window->doChangePath();
    ASSERT_TRUE(window->renamePanel()->isVisible());
    // The panel opens prefilled with the current root's name.
    EXPECT_EQ(window->renameField()->text().toStdString(), "マイフォルダ");
    window->renameField()->setText("Shared Folder/Projects/2024");
    window->renamePanel()->accept();
    // Walking "Shared Folder/Projects/2024" switches to root 6, selects Projects in column 0 and
    // 2024 in column 1, and lists 2024 in column 2.
    ASSERT_TRUE(waitFor([&] { return browser->columnCount() == 3 && !window->isBusy(); }));
    EXPECT_EQ(manager().rootNodeType(), 6);
    ASSERT_EQ(browser->selectedEntries(0).size(), 1u);
    EXPECT_EQ(browser->selectedEntries(0)[0]->displayName(), "Projects");
    ASSERT_EQ(browser->selectedEntries(1).size(), 1u);
    EXPECT_EQ(browser->selectedEntries(1)[0]->displayName(), "2024");
    EXPECT_EQ(columnTexts(2), std::vector<std::string>{"budget.txt"});

    // A first component that names no root changes nothing.
    window->changePath("Other/Projects");
    idle();
    EXPECT_EQ(manager().rootNodeType(), 6);
    EXPECT_EQ(browser->columnCount(), 3);
}

TEST_F(FileWindow, StorageLabelAndLevelFromTheStorageHeader)
{
    // The header is used/total in bytes: 1048576 shows as 1.0 MB and 10737418240 as 10.0 GB. The
    // level is a percentage: 100 × 1048576 / 10737418240 = 100 / 10240 = 0.009765625.
    window->changedStorageSize("1048576/10737418240");
    EXPECT_EQ(window->spaceSizeLabel()->text(), QString::fromStdString(Localization::text("word_space_status")) + "1.0 MB/10.0 GB");
    EXPECT_NEAR(window->spaceIndicator()->property("level").toDouble(), 0.009765625, 1e-9);
    // A value without exactly two parts leaves the label as it was, so it still ends in the
    // earlier total.
    for (const char* ignored : {"12345", "1/2/3"}) {
        window->changedStorageSize(ignored);
        EXPECT_TRUE(window->spaceSizeLabel()->text().endsWith("10.0 GB")) << ignored;
    }
    // The protocol posts it on a worker; the label changes on the window's thread.
    // A reply still in flight from the set-up carries the account's real
    // figures and may land after ours, so the post is repeated a few times.
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        // The thread is joined before waiting, so the post has been made when the wait starts; the
        // label must then change on the window's thread.
        std::thread([] {
            NotificationCenter::defaultCenter().post("STORAGE_SIZE_CHANGE", {}, Dictionary{{"storage", std::string("2097152/10737418240")}});
        }).join();
        // The change must also reach the configuration's used-space figure, not just the label.
        shown = waitFor([&] { return window->spaceSizeLabel()->text().endsWith("2.0 MB/10.0 GB") && config().usedSpaceSize() == "2097152"; }, 2);
    }
    EXPECT_TRUE(shown);
}

TEST_F(FileWindow, AWatchedFileGoingBackUpRefreshesItsColumn)
{
    click(0, "資料");
    ASSERT_EQ(browser->columnCount(), 2);
    // Another client adds a file; the column learns of it only on a refresh.
    const auto path = local->path() / "other" / "new.txt";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "new";
    // Uploaded through the storage service directly, so the window hears nothing and column 1
    // keeps its old listing.
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::uploadFileByFile(path.string(), "/FOLDER/資料", done); }), 1);
    EXPECT_FALSE(contains(columnTexts(1), "new.txt"));
    // The watch notice names a file inside 資料, the folder column 1 shows, and that column is
    // refreshed.
    NotificationCenter::defaultCenter().post("NOTIFICATION_WATCH_FILE_UPLOADED", {}, Dictionary{{"watchInfo", std::string("/FILE/資料/plan-b.txt")}});
    EXPECT_TRUE(waitFor([&] { return contains(columnTexts(1), "new.txt"); }));
}

TEST(FileDataBrowserCellGeometry, IconTitleAndSize)
{
    struct Case {
        QRect bounds;
        QSizeF image;
        QRectF expected;
    } cases[] = {
        {QRect(0, 0, 200, 20), QSizeF(512, 512), QRectF(4, 2, 16, 16)},
        {QRect(0, 0, 200, 20), QSizeF(32, 16), QRectF(4, 6, 16, 8)},
        {QRect(10, 40, 200, 20), QSizeF(16, 32), QRectF(18, 42, 8, 16)},
        {QRect(0, 0, 200, 25), QSizeF(16, 16), QRectF(4, 4, 16, 16)},
    };
    // The image is scaled to fit a 16 × 16 square at 4 points from the left, centered in the
    // height. In a 20-high row, the square starts at y = 2. A 32 × 16 image becomes 16 × 8 at y =
    // 2 + 4 = 6. A 16 × 32 image in bounds at (10, 40) becomes 8 × 16 at x = 10 + 4 + 4 = 18. A
    // 25-high row puts a 16-high image at 4, since (25 − 16) / 2 rounds down.
    for (const auto& c : cases)
        EXPECT_EQ(FileDataBrowserCell::imageRectForBounds(c.bounds, c.image), c.expected) << c.image.width() << "x" << c.image.height();
    // The title starts after the 4-point margin, the 16-point icon and a 2-point gap, at 22, and
    // takes the rest of the width: 200 − 22 = 178.
    EXPECT_EQ(FileDataBrowserCell::titleRectForBounds(QRect(0, 0, 200, 20)), QRect(22, 0, 178, 20));
    // For this input, 22 is added to the width for the icon area and the height becomes 20.
    EXPECT_EQ(FileDataBrowserCell::cellSizeForBounds(QSize(100, 17)), QSize(122, 20));
}

namespace {

// An icon that, as a drawing does, is rendered for every size it is asked
// about, measured or drawn, and notes the largest. Painted red.
class RenderNotingIcon : public QIconEngine {
public:
    // largest_ refers to the caller's QSize, which must outlive the icon and all its clones.
    explicit RenderNotingIcon(QSize& largest) : largest_(largest) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override { painter->fillRect(rect, Qt::red); }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // expandedTo takes the larger width and the larger height separately, so the result bounds
        // every size asked.
        largest_ = largest_.expandedTo(size);
        QPixmap rendered(size);
        rendered.fill(Qt::red);
        return rendered;
    }
    // Measuring renders too, so a size that is only measured is also noted in largest.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override { return pixmap(size, mode, state).size(); }
    // A clone reports into the same QSize, so the copies QIcon makes are still counted.
    QIconEngine* clone() const override { return new RenderNotingIcon(largest_); }

private:
    QSize& largest_;
};

// One row named plan.txt with `icon`, drawn by the browser's cell on white.
QImage drawnRow(const QIcon& icon)
{
    // One item is enough, because the cell paints only the index it is given: row 0, column 0.
    QStandardItemModel model;
    model.appendRow(new QStandardItem(icon, "plan.txt"));
    QImage image(200, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    FileDataBrowserCell().paint(&painter, option, model.index(0, 0));
    return image;
}

}  // namespace

// Our folder images are drawings: a row renders its icon at the 16 points
// it shows, never at a size only measured and thrown away.
TEST_F(UiTest, ARowRendersItsIconOnlyAtTheSizeItShows)
{
    // A default QSize is invalid, so anything the icon is asked for replaces it.
    QSize largest;
    const QImage row = drawnRow(QIcon(new RenderNotingIcon(largest)));
    EXPECT_EQ(largest, QSize(16, 16));
    // Pixel (12, 10) lies inside the icon square, which spans x 4 to 20 and y 2 to 18 in a 20-high
    // row.
    EXPECT_EQ(row.pixelColor(12, 10), QColor(Qt::red));
}

// An icon of its own pixels (a photo's thumbnail) keeps its proportions: a
// picture twice as wide as high fills 16 x 8 in the middle of the square.
TEST_F(UiTest, AThumbnailKeepsItsProportionsInTheRow)
{
    QPixmap wide(40, 20);
    wide.fill(Qt::red);
    // 40 × 20 scales to 16 × 8 at (4, 6), covering rows 6 to 13. So (4, 7) and (19, 13) are red,
    // while (12, 5) above and (12, 14) below stay uncovered.
    const QImage row = drawnRow(QIcon(wide));
    EXPECT_EQ(row.pixelColor(12, 10), QColor(Qt::red));
    EXPECT_EQ(row.pixelColor(4, 7), QColor(Qt::red));
    EXPECT_EQ(row.pixelColor(19, 13), QColor(Qt::red));
    EXPECT_NE(row.pixelColor(12, 5), QColor(Qt::red));
    EXPECT_NE(row.pixelColor(12, 14), QColor(Qt::red));
}

namespace {

// A key pressed on a widget as the keyboard sends it, for keys (F2) that
// have no character of their own.
void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Click sends a press and then a release; the empty text is what the keyboard sends for such
    // keys.
    QTest::sendKeyEvent(QTest::Click, widget, key, QString(), modifiers);
}

}  // namespace

TEST_F(FileWindow, TheMenusKeysReturnAndBackspaceWorkInTheBrowser)
{
    click(0, "資料");
    click(1, "plan-b.txt");
    QListView* files = browser->view(1);
    // Selection alone does not move the current index, and the keys act on the current row.
    files->setCurrentIndex(browser->model(1)->index(rowNamed(1, "plan-b.txt")));
    idle();

    // Return opens the selected file as a double click does.
    std::shared_ptr<fileInformation> opened;
    window->setOpenHandler([&](const std::shared_ptr<fileInformation>& entry) { opened = entry; });
    press(files, Qt::Key_Return);
    window->setOpenHandler({});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->displayName(), "plan-b.txt");

    // F2 renames the row, Ctrl+Shift+N makes a folder in the column.
    press(files, Qt::Key_F2);
    ASSERT_TRUE(window->renamePanel()->isVisible());
    EXPECT_EQ(window->renameField()->text().toStdString(), "plan-b.txt");
    window->renamePanel()->reject();
    // Ctrl+Shift+N opens the same panel, prefilled with the new folder's default name.
    press(files, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(window->renamePanel()->isVisible());
    EXPECT_EQ(window->renameField()->text().toStdString(), "NewFolder");
    window->renamePanel()->reject();

    // Delete asks first; the default answer keeps the file.
    questions->script(0);
    press(files, Qt::Key_Delete);
    idle();
    ASSERT_EQ(questions->count(), 1u);
    EXPECT_EQ(questions->questions().back(), Questions::deleteEntry("plan-b.txt"));
    EXPECT_GE(rowNamed(1, "plan-b.txt"), 0);

    // Shift+F10 opens the row's menu, as the Menu key does.
    press(files, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(window->fileMenu()->isVisible());
    EXPECT_FALSE(window->fileMenu()->actions().isEmpty());
    window->fileMenu()->hide();

    // Backspace goes back to the parent column.
    press(files, Qt::Key_Backspace);
    // Focus moves to the parent column; the selection is not checked.
    EXPECT_EQ(window->focusWidget(), browser->view(0));
}

TEST_F(FileWindow, SearchSaysWhereItLooksWhatItFoundAndWhereEachHitLies)
{
    click(0, "資料");
    const QString inDocs = uiFormat("custom_search_in", {"マイフォルダ/資料"});
    EXPECT_EQ(window->searchField()->placeholderText(), inDocs);
    // Typed through an input method: the text arrives whole.
    window->searchField()->insert(QString::fromUtf8("会議"));
    idle();
    ASSERT_EQ(columnTexts(0), std::vector<std::string>{"会議メモ.txt"});
    // A hit's tooltip names the folder it lies in, here one level below the search scope.
    EXPECT_TRUE(browser->model(0)->index(0).data(Qt::ToolTipRole).toString().contains(uiFormat("custom_in_folder", {"マイフォルダ/資料/議事録"})));
    // The scope stays the one of the first keystroke, and says so.
    click(0, "会議メモ.txt");
    EXPECT_EQ(window->searchField()->placeholderText(), inDocs);

    QTest::keyClicks(window->searchField(), "zzz");
    idle();
    EXPECT_TRUE(columnTexts(0).empty());
    // An empty result shows the no-results text in the column instead of leaving it blank.
    EXPECT_EQ(static_cast<BrowserColumnView*>(browser->view(0))->emptyText(), uiText("word_no_results"));
    window->searchField()->clear();
    idle();
    EXPECT_TRUE(static_cast<BrowserColumnView*>(browser->view(0))->emptyText().isEmpty());
    // After clearing, the placeholder names the root again.
    EXPECT_EQ(window->searchField()->placeholderText(), uiFormat("custom_search_in", {"マイフォルダ"}));
}

TEST_F(FileWindow, ARefreshWithoutTheServerKeepsTheColumnAndSaysWhy)
{
    click(0, "資料");
    ASSERT_EQ(browser->columnCount(), 2);
    const auto before = columnTexts(1);
    ASSERT_TRUE(contains(before, "plan-b.txt"));
    // With the service stopped, the refresh has to fail; the counts taken before each F5 let the
    // test tell new alerts from earlier ones.
    service->stop();
    const auto alertsBefore = alerts->alerts().size();
    press(browser->view(1), Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return alerts->alerts().size() > alertsBefore; }));
    idle();
    // The column keeps what it showed, and the alert names the server.
    EXPECT_EQ(columnTexts(1), before);
    EXPECT_EQ(alerts->alerts().back().title, "title_server_address_setting_error");
    // The message must carry the storage port so the user can see which server was tried.
    EXPECT_NE(alerts->alerts().back().message.find(std::to_string(service->storagePort())), std::string::npos) << alerts->alerts().back().message;
    ASSERT_TRUE(service->restart());
    // Back again, a refresh lists afresh and says nothing.
    const auto alertsAfter = alerts->alerts().size();
    press(browser->view(1), Qt::Key_F5);
    idle();
    // With the server back, the refresh lists the same content and raises no alert.
    EXPECT_EQ(columnTexts(1), before);
    EXPECT_EQ(alerts->alerts().size(), alertsAfter);
}
