// Drag and drop in the file window, by drag and drop events with the MIME
// data sent to the views, against the reference service.
#include "UiFixture.h"

#include "app/Questions.h"
#include "model/Path.h"
#include "storage/StorageServiceLogic.h"
#include "ui/browser/BrowserDragDrop.h"
#include "ui/browser/ColumnBrowser.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/browser/ProgressSheet.h"
#include "ui/browser/SideListModel.h"

#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Writes bytes to a file, making its parent folders first; an existing file is overwritten.
void spit(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives 10240 bytes: each value from 0 to 255 in turn, 40 times over, so an upload that alters any
// byte value or cuts the file short shows up.
std::string everyByte()
{
    std::string bytes;
    for (int round = 0; round < 40; ++round)
        for (int value = 0; value < 256; ++value)
            bytes += static_cast<char>(value);
    return bytes;
}

class DragDrop : public UiTest {
protected:
    // Sign-in lists the root before makeContent runs, so showRoot(1) lists root type 1 again. The
    // three pointers are the window's own objects, taken once per test.
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(signInAndWaitForFileWindow());
        makeContent();
        window = delegate->fileWindow();
        browser = window->browser();
        dnd = window->dragDrop();
        showRoot(1);
    }

    bool idle()
    {
        // True once the window stops being busy; false if waitFor gives up first.
        return waitFor([this] { return !window->isBusy(); });
    }

    // Lists the root again: the window listed it before the content was made.
    void showRoot(int type)
    {
        window->selectRootType(type);
        idle();
    }

    void open(int column, const std::string& name)
    {
        // Selecting a folder row lists its children in the next column; ClearAndSelect drops any
        // earlier selection first.
        const int row = rowNamed(column, name);
        ASSERT_GE(row, 0) << name;
        browser->view(column)->selectionModel()->select(browser->model(column)->index(row), QItemSelectionModel::ClearAndSelect);
        idle();
    }

    QMimeData* dragOut(int column, const std::vector<std::string>& names)
    {
        // Collects the rows of the named entries in one column, turned into drag data as a drag
        // out of this window would be. The caller owns the returned data, and a name not found is
        // reported and passed on as row -1.
        std::vector<int> rows;
        for (const auto& name : names) {
            rows.push_back(rowNamed(column, name));
            EXPECT_GE(rows.back(), 0) << name;
        }
        return dnd->writeRowsWithIndexes(rows, column);
    }

    static QMimeData* localFiles(const std::vector<fs::path>& paths)
    {
        // Builds drag data the way another application hands over local files, as file URLs only.
        // The caller owns it.
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const auto& path : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
        data->setUrls(urls);
        return data;
    }

    // A point on the named row, or on the column's empty area for "".
    QPoint at(int column, const std::string& name)
    {
        QListView* view = browser->view(column);
        if (name.empty())
            return QPoint(10, view->viewport()->height() - 3);
        return view->visualRect(browser->model(column)->index(rowNamed(column, name))).center();
    }

    // The answer to a drag entering and moving over the point.
    Qt::DropAction hover(QWidget* viewport, QPoint point, const QMimeData& data, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // Both copy and move are offered, so the answer shows the view's own choice. The enter
        // event comes first, as in a real drag, and only the move event's answer is read;
        // IgnoreAction stands for a refusal.
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(point, offered, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, offered, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &move);
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }

    Qt::DropAction hover(int column, const std::string& name, const QMimeData& data, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        return hover(browser->view(column)->viewport(), at(column, name), data, keys);
    }

    bool sendDrop(int column, const std::string& name, const QMimeData& data, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // The drop is sent only after the same drag has entered and moved over the point, and that
        // hover must not be refused.
        EXPECT_NE(hover(column, name, data, keys), Qt::IgnoreAction);
        QDropEvent event(at(column, name), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(browser->view(column)->viewport(), &event);
        // The question and the storage calls follow the drop event.
        QCoreApplication::sendPostedEvents();
        // Tells whether the view accepted the drop event; the work it started may still be
        // running.
        return event.isAccepted();
    }

    bool drop(int column, const std::string& name, const QMimeData& data, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // Waits for the window to go idle after the drop, so the storage calls are done before the
        // test reads the server.
        const bool accepted = sendDrop(column, name, data, keys);
        idle();
        return accepted;
    }

    void TearDown() override
    {
        // Empties the faults file, so a delay or stall rule of one test does not reach the next.
        spit(home->path() / "faults", "");
        UiTest::TearDown();
    }

    static std::vector<std::string> serverNames(const std::string& uk, const std::string& fullPath)
    {
        // Lists a folder on the service directly, not through the window. File type 1 marks a
        // folder and a result of 1 is success. The names are sorted, so expected lists are written
        // in alphabetical order.
        auto folder = std::make_shared<fileInformation>();
        folder->setUk(uk);
        folder->setFullPath(fullPath);
        folder->setFileType(1);
        EXPECT_EQ(await([&](auto done) { StorageServiceLogic::getFolderInfo(folder, true, nullptr, done); }), 1) << uk;
        std::vector<std::string> names;
        for (const auto& child : folder->childrensSnapshot())
            names.push_back(child->displayName());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string serverBytes(const std::string& uk)
    {
        // Downloads the entry's stored bytes into memory; the string stays empty when no data
        // comes back.
        auto entry = std::make_shared<fileInformation>();
        entry->setUk(uk);
        std::string bytes;
        await([&](auto done) {
            StorageServiceLogic::downloadFileToData(entry, [&bytes, done](int result, std::shared_ptr<std::string> data) {
                if (data)
                    bytes = *data;
                done(result);
            });
        });
        return bytes;
    }

    static void mkdir(const std::string& path)
    {
        ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder(Path::urlPathFromPath(path), done); }), 1);
    }

    static void put(const std::string& folder, const std::string& name)
    {
        // Uploads a local file whose bytes are its own name, so an upload nobody replaced reads
        // back as its name, for example "a.txt" for a.txt.
        const auto path = local->path() / "dnd-up" / name;
        spit(path, name);
        ASSERT_EQ(await([&](auto done) { StorageServiceLogic::uploadFileByFile(path.string(), folder, done); }), 1);
    }

    FileWindowController* window = nullptr;
    ColumnBrowser* browser = nullptr;
    BrowserDragDrop* dnd = nullptr;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(DragDrop, RowsCarryTheSixFieldsAndSeveralShowTheirCount)
{
    // The text lists the three names one per line, not in the order they were given here.
    std::unique_ptr<QMimeData> data(dragOut(0, {"資料", "readme.txt", "plan-a.txt"}));
    EXPECT_EQ(dnd->draggedColumnIndex(), 0);
    EXPECT_TRUE(data->hasFormat(BrowserDragDrop::rowsType));
    EXPECT_EQ(data->text().toStdString(), "資料\nplan-a.txt\nreadme.txt");
    // The folder is left out of the dragged files.
    const auto files = BrowserDragDrop::draggedFiles(*data);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].stringOr("uk", ""), "/FILE/plan-a.txt");
    EXPECT_EQ(files[0].stringOr("displayname", ""), "plan-a.txt");
    EXPECT_EQ(files[0].stringOr("fullpath", ""), "/plan-a.txt");
    EXPECT_EQ(files[0].integerOr("source", -1), 0);
    EXPECT_EQ(files[0].integerOr("canmove", -1), 1);
    fileInformation shared;
    shared.setUk("/SHAREFOLDER/Projects");
    shared.setFullPath("/Projects");
    shared.setDisplayName("Projects");
    shared.setFileType(1);
    // rowText joins six fields with the #ABBA# separator: uk, display name, the given source, file
    // type, full path, then 1 or 0 for the last argument.
    EXPECT_EQ(BrowserDragDrop::rowText(shared, 3, false), "/SHAREFOLDER/Projects#ABBA#Projects#ABBA#3#ABBA#1#ABBA#/Projects#ABBA#0");

    const QImage one = dnd->draggingImageForRowsWithIndexes({rowNamed(0, "readme.txt")}, 0).toImage();
    // The image for rows 0 to 2 is more than three single rows tall; the extra band at the top
    // holds the count.
    const QImage three = dnd->draggingImageForRowsWithIndexes({0, 1, 2}, 0).toImage();
    ASSERT_FALSE(one.isNull());
    EXPECT_GT(three.height(), 3 * one.height()) << "the count sits above the rows";
    // Looks for any white pixel in that top band, where the count is drawn.
    bool white = false;
    for (int y = 0; y < three.height() - 3 * one.height() && !white; ++y)
        for (int x = 0; x < three.width() && !white; ++x)
            white = three.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
}

TEST_F(DragDrop, SameColumnModifiersAndTargetsDecideTheAnswer)
{
    open(0, "資料");
    std::unique_ptr<QMimeData> fromRoot(dragOut(0, {"readme.txt"}));
    const auto none = Qt::IgnoreAction, copy = Qt::CopyAction, move = Qt::MoveAction;
    // Each case hovers the drag of readme.txt out of column 0 over a named row, or over the empty
    // area for "", of a column, with the given keys, and expects the given answer.
    struct Case {
        const char* what;
        int column;
        const char* on;
        Qt::KeyboardModifiers keys;
        Qt::DropAction answer;
    } cases[] = {
        {"another file of the same column", 0, "plan-a.txt", Qt::NoModifier, none},
        {"the same column's empty area", 0, "", Qt::NoModifier, none},
        {"a folder row of the same column", 0, "資料", Qt::NoModifier, move},
        {"the same with Option (Alt)", 0, "資料", Qt::AltModifier, copy},
        {"the favourites folder", 0, "お気に入り", Qt::NoModifier, none},
        {"Command (Ctrl) moves as it is", 0, "資料", Qt::ControlModifier, move},
        {"a file row of another column: onto that column", 1, "plan-b.txt", Qt::NoModifier, move},
        {"another column's empty area with Alt", 1, "", Qt::AltModifier, copy},
    };
    for (const auto& c : cases) {
        // A named row must exist, so a row that is not there is not taken for a refusal.
        EXPECT_TRUE(!*c.on || rowNamed(c.column, c.on) >= 0) << c.on;
        EXPECT_EQ(hover(c.column, c.on, *fromRoot, c.keys), c.answer) << c.what;
    }

    // Only a drag out of this window is ours: the same rows from another
    // client are treated as another application's and offer a copy.
    QMimeData foreign;
    // The same row bytes, placed in data this window did not create.
    foreign.setData(BrowserDragDrop::rowsType, fromRoot->data(BrowserDragDrop::rowsType));
    EXPECT_EQ(hover(0, "plan-a.txt", foreign), copy);

    // Hovering the side list switches roots; a group header refuses.
    QTreeView* side = window->sideView();
    auto* model = static_cast<SideListModel*>(side->model());
    // Root type 6 is the side list's item for the shared tree; its parent is a group header.
    const QModelIndex sharedItem = model->indexOfRootType(6);
    EXPECT_EQ(hover(side->viewport(), side->visualRect(sharedItem.parent()).center(), *fromRoot), none);
    EXPECT_EQ(manager().rootNodeType(), 1);
    // A hover over a root item answers move and switches the root once events run, which idle lets
    // happen.
    EXPECT_EQ(hover(side->viewport(), side->visualRect(sharedItem).center(), *fromRoot), move);
    idle();
    EXPECT_EQ(manager().rootNodeType(), 6);
    ASSERT_GE(rowNamed(0, "Projects"), 0);

    // A file of My Folder into the shared tree is copied, or moved with Ctrl;
    // the shared root itself takes nothing.
    EXPECT_EQ(hover(0, "Projects", *fromRoot), copy);
    EXPECT_EQ(hover(0, "Projects", *fromRoot, Qt::ControlModifier), move);
    EXPECT_EQ(hover(0, "", *fromRoot), none);

    // Within one top-level shared folder a move, across two a copy.
    open(0, "Projects");
    open(1, "2024");
    // budget.txt is in column 2, inside 2024 inside Projects. Column 1's empty area is inside
    // Projects, while プロジェクト in column 0 is another top-level shared folder.
    std::unique_ptr<QMimeData> budget(dragOut(2, {"budget.txt"}));
    EXPECT_EQ(hover(1, "", *budget), move);
    EXPECT_EQ(hover(1, "", *budget, Qt::AltModifier), copy);
    EXPECT_EQ(hover(0, "プロジェクト", *budget), copy);
    EXPECT_EQ(hover(0, "プロジェクト", *budget, Qt::ControlModifier), move);

    // The item hovered last switches again once another root was chosen.
    showRoot(1);
    EXPECT_EQ(hover(side->viewport(), side->visualRect(sharedItem).center(), *fromRoot), move);
    idle();
    EXPECT_EQ(manager().rootNodeType(), 6);
}

TEST_F(DragDrop, TwoFilesAndAFolderMoveOnlyTheFilesAndAltCopies)
{
    // A source folder with a subfolder and two files, and an empty destination.
    mkdir("/FOLDER/dnd-src");
    mkdir("/FOLDER/dnd-src/sub");
    mkdir("/FOLDER/dnd-dst");
    put("/FOLDER/dnd-src", "f1.txt");
    put("/FOLDER/dnd-src", "f2.txt");
    // Lists the root again, so the new folders show as rows.
    showRoot(1);
    open(0, "dnd-src");
    ASSERT_EQ(columnTexts(1), (Names{"sub", "f1.txt", "f2.txt"}));

    std::unique_ptr<QMimeData> three(dragOut(1, {"sub", "f1.txt", "f2.txt"}));
    // A plain drop on the dnd-dst row of the same column moves.
    EXPECT_TRUE(drop(0, "dnd-dst", *three));
    EXPECT_EQ(serverNames("/FOLDER/dnd-dst", "/dnd-dst"), (Names{"f1.txt", "f2.txt"}));
    // sub stays behind: only the files of a mixed row drag are moved.
    EXPECT_EQ(serverNames("/FOLDER/dnd-src", "/dnd-src"), (Names{"sub"}));
    EXPECT_LT(rowNamed(1, "f1.txt"), 0) << "the lower of the source and drop columns was listed again";

    // One file back with Option (Alt): a copy, the original stays.
    open(0, "dnd-dst");
    std::unique_ptr<QMimeData> one(dragOut(1, {"f1.txt"}));
    // Column 1 now lists dnd-dst; its f1.txt is dropped on the dnd-src row of column 0.
    EXPECT_TRUE(drop(0, "dnd-src", *one, Qt::AltModifier));
    EXPECT_EQ(serverNames("/FOLDER/dnd-src", "/dnd-src"), (Names{"f1.txt", "sub"}));
    EXPECT_EQ(serverNames("/FOLDER/dnd-dst", "/dnd-dst"), (Names{"f1.txt", "f2.txt"}));
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(DragDrop, OutsideFilesAndFoldersAreUploadedAndSharedTargetsAskFirst)
{
    const fs::path outside = local->path() / "dnd-outside";
    const fs::path file = outside / "note.txt";
    const fs::path tree = outside / "tree";
    spit(file, "note bytes");
    spit(tree / "data.bin", everyByte());
    spit(tree / "deep" / "x.txt", "deep bytes");
    spit(tree / ".hidden", "never sent");
    // gone.txt does not exist; the drop still goes ahead with the other two.
    std::unique_ptr<QMimeData> data(localFiles({file, tree, outside / "gone.txt"}));

    // My Folder: no question.
    mkdir("/FOLDER/dnd-in");
    showRoot(1);
    EXPECT_TRUE(drop(0, "dnd-in", *data));
    // No question is asked, and no sheet is left open once the drop is done.
    EXPECT_EQ(questions->count(), 0u);
    EXPECT_FALSE(window->progressSheet()->isVisible());
    EXPECT_EQ(serverNames("/FOLDER/dnd-in", "/dnd-in"), (Names{"note.txt", "tree"}));
    EXPECT_EQ(serverBytes("/FILE/dnd-in/note.txt"), "note bytes");
    EXPECT_TRUE(serverBytes("/FILE/dnd-in/tree/data.bin") == everyByte()) << "a folder's files go up with it";
    EXPECT_EQ(serverBytes("/FILE/dnd-in/tree/deep/x.txt"), "deep bytes");
    // The tree's hidden file is not uploaded: the folder holds only data.bin and deep.
    EXPECT_EQ(serverNames("/FOLDER/dnd-in/tree", "/dnd-in/tree"), (Names{"data.bin", "deep"}));

    // A shared folder asks whether others may edit; Cancel uploads nothing.
    showRoot(6);
    // Button 2 of the edit-permission question is the Cancel; the folder keeps only 2024.
    questions->script(2);
    EXPECT_TRUE(drop(0, "Projects", *data));
    ASSERT_EQ(questions->count(), 1u);
    EXPECT_EQ(questions->questions().back(), Questions::editPermission());
    EXPECT_EQ(serverNames("/SHAREFOLDER/Projects", "/Projects"), (Names{"2024"}));

    // Yes: the files go up, editable by the others.
    questions->script(0);
    EXPECT_TRUE(drop(0, "Projects", *data));
    EXPECT_EQ(serverNames("/SHAREFOLDER/Projects", "/Projects"), (Names{"2024", "note.txt", "tree"}));
    EXPECT_TRUE(serverBytes("/SHAREFILE/Projects/tree/data.bin") == everyByte());
    EXPECT_EQ(serverBytes("/SHAREFILE/Projects/tree/deep/x.txt"), "deep bytes");
    // Lists the shared folder from the service to read each child's permission; note.txt must have
    // editpermission 1.
    auto projects = std::make_shared<fileInformation>();
    projects->setUk("/SHAREFOLDER/Projects");
    projects->setFullPath("/Projects");
    projects->setFileType(1);
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::getFolderInfo(projects, true, nullptr, done); }), 1);
    for (const auto& child : projects->childrensSnapshot()) {
        if (child->displayName() == "note.txt") {
            EXPECT_EQ(child->editpermission(), 1);
        }
    }
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(DragDrop, AnOutsideFileOfATakenNameReplacesItOnlyWhenTheUserSaysSo)
{
    mkdir("/FOLDER/dnd-same");
    put("/FOLDER/dnd-same", "a.txt");
    put("/FOLDER/dnd-same", "b.txt");
    const fs::path outside = local->path() / "dnd-same";
    // Writes three local files whose bytes start with the version, for example "first a.txt", and
    // drops all three on the dnd-same row. a.txt and b.txt are already on the server.
    auto dropThree = [&](const std::string& version) {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            spit(outside / name, version + " " + name);
        std::unique_ptr<QMimeData> data(localFiles({outside / "a.txt", outside / "b.txt", outside / "c.txt"}));
        EXPECT_TRUE(drop(0, "dnd-same", *data));
    };
    showRoot(1);

    // Cancel: nothing of the drop goes up, not even the new file.
    questions->script(2);
    dropThree("first");
    // Only one question is asked: Cancel on a.txt ends the whole drop, so b.txt is never asked
    // about and c.txt is never sent.
    ASSERT_EQ(questions->count(), 1u);
    EXPECT_EQ(questions->questions()[0], Questions::replaceUpload("a.txt"));
    EXPECT_EQ(serverNames("/FOLDER/dnd-same", "/dnd-same"), (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(serverBytes("/FILE/dnd-same/a.txt"), "a.txt");

    // Skip the first, replace the second; the new one goes up beside them.
    questions->script(1);
    questions->script(0);
    dropThree("second");
    ASSERT_EQ(questions->count(), 3u);
    EXPECT_EQ(questions->questions()[2], Questions::replaceUpload("b.txt"));
    EXPECT_EQ(serverBytes("/FILE/dnd-same/a.txt"), "a.txt");
    EXPECT_EQ(serverBytes("/FILE/dnd-same/b.txt"), "second b.txt");
    EXPECT_EQ(serverBytes("/FILE/dnd-same/c.txt"), "second c.txt");

    // Replace for all: asked once for the three.
    questions->script(0, true);
    dropThree("third");
    EXPECT_EQ(questions->count(), 4u);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(serverBytes(std::string("/FILE/dnd-same/") + name), std::string("third ") + name);
    EXPECT_EQ(serverNames("/FOLDER/dnd-same", "/dnd-same"), (Names{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(DragDrop, AFileOfTheNameMadeWhileTheDropGoesUpIsNotReplaced)
{
    mkdir("/FOLDER/dnd-race");
    showRoot(1);
    const fs::path dropped = local->path() / "dnd-race" / "race.txt";
    spit(dropped, "dropped bytes");
    // The drop's upload reaches the service only after someone else's file
    // of that name (of another size) is there.
    spit(home->path() / "faults", "POST race\\.txt\\?md5=[0-9a-f]+&size=13 delay 800\n");
    std::unique_ptr<QMimeData> data(localFiles({dropped}));
    ASSERT_TRUE(sendDrop(0, "dnd-race", *data));
    // The sheet shows the drop's upload is under way before the other file is put.
    ASSERT_TRUE(waitFor([&] { return window->progressSheet()->isVisible(); }));
    put("/FOLDER/dnd-race", "race.txt");
    idle();
    // The server keeps the put's bytes, no replace question is asked, and the drop ends in one
    // alert with the title below.
    EXPECT_EQ(serverBytes("/FILE/dnd-race/race.txt"), "race.txt");
    EXPECT_EQ(questions->count(), 0u);
    ASSERT_EQ(alerts->count(), 1u);
    EXPECT_EQ(alerts->alerts().back().title, "download_file_failed");
}

TEST_F(DragDrop, TheSheetStaysUntilBothFilesAndFoldersAreUp)
{
    const fs::path outside = local->path() / "dnd-both";
    spit(outside / "quick.txt", "quick");
    spit(outside / "slow-tree" / "held.bin", "held back");
    std::unique_ptr<QMimeData> data(localFiles({outside / "quick.txt", outside / "slow-tree"}));
    mkdir("/FOLDER/dnd-both");
    showRoot(1);
    // The target's node is kept so its children can be watched while the drop runs.
    const auto target = browser->nodeAt(rowNamed(0, "dnd-both"), 0);
    ASSERT_TRUE(target);
    // The folder's file is held back by the service for a while.
    spit(home->path() / "faults", "* held\\.bin delay 1000\n");

    ASSERT_TRUE(sendDrop(0, "dnd-both", *data));
    ProgressSheet* sheet = window->progressSheet();
    // The target is listed first, for the names it already holds.
    EXPECT_TRUE(window->isBusy());
    ASSERT_TRUE(waitFor([&] { return sheet->isVisible(); }));
    // The files are up and their completion listed the target again.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& child : target->childrensSnapshot())
            if (child->displayName() == "quick.txt")
                return true;
        return false;
    }));
    EXPECT_TRUE(sheet->isVisible()) << "the folder still goes up";
    ASSERT_TRUE(idle());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(serverBytes("/FILE/dnd-both/slow-tree/held.bin"), "held back");
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(DragDrop, AMouseDragOutOfALaterColumnStartsOurDrag)
{
    open(0, "資料");
    QListView* source = browser->view(1);
    ASSERT_NE(source, nullptr);
    const int row = rowNamed(1, "plan-b.txt");
    ASSERT_GE(row, 0);
    source->selectionModel()->select(browser->model(1)->index(row), QItemSelectionModel::ClearAndSelect);
    idle();
    const QPoint start = source->visualRect(browser->model(1)->index(row)).center();
    // Records column 0 as the dragged column and frees the data, so the check below shows that the
    // mouse drag set it to 1.
    delete dnd->writeRowsWithIndexes({0}, 0);  // an earlier drag out of column 0
    // Press, two moves and a release on plan-b.txt's row. The second move is three start-drag
    // distances down, past the threshold.
    QTest::mousePress(source->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // The first move makes the view ready to drag, the second starts it.
    QTest::mouseMove(source->viewport(), start + QPoint(0, 1));
    QTest::mouseMove(source->viewport(), start + QPoint(0, 3 * QApplication::startDragDistance()));
    QTest::mouseRelease(source->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_EQ(dnd->draggedColumnIndex(), 1);
    EXPECT_EQ(columnTexts(1), (Names{"議事録", "plan-b.txt"})) << "a move out of the view removes no row";
}

TEST_F(DragDrop, CopyCutAndPasteKeysCopyAndMoveFilesAsDraggingThemWould)
{
    mkdir("/FOLDER/keys-src");
    mkdir("/FOLDER/keys-dst");
    mkdir("/FOLDER/keys-dst/sub");
    put("/FOLDER/keys-src", "k1.txt");
    put("/FOLDER/keys-src", "k2.txt");
    showRoot(1);
    // Adds a row to the column's selection without clearing it, then waits.
    auto selectToo = [&](int column, const std::string& name) {
        browser->view(column)->selectionModel()->select(browser->model(column)->index(rowNamed(column, name)), QItemSelectionModel::Select);
        idle();
    };

    // Ctrl+C in one folder, Ctrl+V in another: both files are copied.
    open(0, "keys-src");
    // open on a file row selects it, and k2.txt is then added, so Ctrl+C copies both.
    open(1, "k1.txt");
    selectToo(1, "k2.txt");
    QTest::keyClick(browser->view(1), Qt::Key_C, Qt::ControlModifier);
    // keys-dst's children now fill column 1, where Ctrl+V pastes into keys-dst.
    open(0, "keys-dst");
    QTest::keyClick(browser->view(1), Qt::Key_V, Qt::ControlModifier);
    idle();
    EXPECT_EQ(serverNames("/FOLDER/keys-dst", "/keys-dst"), (Names{"k1.txt", "k2.txt", "sub"}));
    EXPECT_EQ(serverNames("/FOLDER/keys-src", "/keys-src"), (Names{"k1.txt", "k2.txt"}));
    EXPECT_GE(rowNamed(1, "k1.txt"), 0) << "the column shows the pasted files";
    // Pasting where the files are changes nothing and asks nothing.
    open(0, "keys-src");
    QTest::keyClick(browser->view(1), Qt::Key_V, Qt::ControlModifier);
    idle();
    EXPECT_EQ(serverNames("/FOLDER/keys-src", "/keys-src"), (Names{"k1.txt", "k2.txt"}));
    EXPECT_EQ(questions->count(), 0u);
    open(0, "keys-dst");

    // Ctrl+X then Ctrl+V moves, once.
    open(1, "k1.txt");
    QTest::keyClick(browser->view(1), Qt::Key_X, Qt::ControlModifier);
    open(1, "sub");
    QTest::keyClick(browser->view(2), Qt::Key_V, Qt::ControlModifier);
    idle();
    EXPECT_EQ(serverNames("/FOLDER/keys-dst/sub", "/keys-dst/sub"), (Names{"k1.txt"}));
    EXPECT_EQ(serverNames("/FOLDER/keys-dst", "/keys-dst"), (Names{"k2.txt", "sub"}));
    EXPECT_EQ(serverBytes("/FILE/keys-dst/sub/k1.txt"), "k1.txt");

    // Into a shared folder the edit-permission question comes first; Cancel pastes nothing.
    open(1, "k2.txt");
    QTest::keyClick(browser->view(1), Qt::Key_C, Qt::ControlModifier);
    showRoot(6);
    open(0, "Projects");
    // Button 2 of the edit-permission question cancels the paste.
    questions->script(2);
    QTest::keyClick(browser->view(1), Qt::Key_V, Qt::ControlModifier);
    idle();
    ASSERT_EQ(questions->count(), 1u);
    EXPECT_EQ(questions->questions().back(), Questions::editPermission());
    const auto shared = serverNames("/SHAREFOLDER/Projects", "/Projects");
    // k2.txt must not appear in the shared folder.
    EXPECT_EQ(std::count(shared.begin(), shared.end(), "k2.txt"), 0);
    EXPECT_TRUE(alerts->alerts().empty());
}
