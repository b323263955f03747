// The network-print list window and its detail pane against the reference
// service, and the gate in front of the registration dialog.
#include "UiFixture.h"

#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/toolkit/QtAlertPresenter.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/FileWindowController.h"
#include "ui/dialogs/NetPrintInfoController.h"
#include "ui/dialogs/NetPrintListModel.h"
#include "ui/dialogs/NetPrintListWindowController.h"
#include "ui/dialogs/NetPrintWindowController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <cstdlib>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Service paths that the tests register for network printing: a picture, and an archive uploaded
// in SetUp.
const char* const picture = "/FILE/写真.png";
const char* const archive = "/FILE/Memo/集計データ.zip";

// Signs in and makes the test content before each test, and empties the service's registrations
// both before and after. Counts and rows therefore start from nothing, whatever an earlier test
// left.
class NetPrintList : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(signInAndWaitForFileWindow());
        makeContent();
        // The static flag limits the archive upload to the first SetUp in the process; later tests
        // use the file already on the service.
        static bool archiveMade = false;
        if (!archiveMade) {
            const auto path = local->path() / "print" / "集計データ.zip";
            std::filesystem::create_directories(path.parent_path());
            writeFile(path, "PK\x03\x04");
            // await yields the result handed to done, and 1 is what the tests treat as success.
            ASSERT_EQ(await([&](auto done) { StorageServiceLogic::uploadFileByFile(path.string(), "/FOLDER/Memo", done); }), 1);
            archiveMade = true;
        }
        deleteEveryRegistration();
        window = delegate->fileWindow();
        // The delegate's print window must be the list controller; if it is not, the cast gives
        // null and the test stops here.
        list = qobject_cast<NetPrintListWindowController*>(delegate->printWindow());
        ASSERT_NE(list, nullptr);
    }

    void TearDown() override
    {
        deleteEveryRegistration();
        // Also empties the manager's shared list, so the next test does not see stale records.
        manager().netPrintList().clear();
        UiTest::TearDown();
    }

    // Asks the service for every registration. The records are kept only when the callback
    // supplies them, so a failed query yields an empty list.
    static std::vector<Dictionary> registrations()
    {
        std::vector<Dictionary> found;
        await([&](auto done) {
            StorageServiceLogic::getNetPrintInfo([&found, done](int result, std::optional<std::vector<Dictionary>> records) {
                if (records)
                    found = *records;
                done(result);
            });
        });
        return found;
    }

    static void deleteEveryRegistration()
    {
        // Each record is deleted under /NETPRINT/ by its Key, and the result of each delete is not
        // checked.
        for (const auto& record : registrations())
            await([&](auto done) { StorageServiceLogic::deleteFile("/NETPRINT/" + record.stringOr("Key", ""), done); });
    }

    // ASSERT_EQ returns only from this helper on failure, but the failure is still recorded for
    // the test.
    static void registerFile(const std::string& uk)
    {
        ASSERT_EQ(await([&](auto done) { StorageServiceLogic::netPrint(uk, "", "1", done); }), 1) << uk;
    }

    // The list window as the toolbar's button brings it forward.
    void openList()
    {
        // Hidden first, so the wait below sees goNetPrintList bring the window forward rather than
        // a window that was already open.
        list->hide();
        window->goNetPrintList();
        ASSERT_TRUE(waitFor([&] { return list->isVisible() && !window->isBusy(); }));
    }

    // Display text of each model row, in model order.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> names;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            names.push_back(list->model()->index(row).data().toString().toStdString());
        return names;
    }

    NetPrintInfoController* pane() const { return list->infoController(); }

    FileWindowController* window = nullptr;
    NetPrintListWindowController* list = nullptr;
};

}  // namespace

// The gate counts registrations already on the service. With 49 it opens the registration dialog
// as one more window controller. With 50 it raises a single warning alert and opens no dialog.
TEST_F(NetPrintList, GateOpensTheDialogWith49RegistrationsAndWarnsWith50)
{
    for (int i = 0; i < 49; ++i)
        registerFile("/FILE/readme.txt");
    auto* ops = window->operations();
    // Listed anew: the content may have been made after the sign-in listed the root.
    window->refreshColumn(0);
    ASSERT_TRUE(waitFor([&] { return !window->isBusy() && rowNamed(0, "readme.txt") >= 0; }));
    // A new dialog is detected by the number of window controllers growing by one.
    const size_t before = delegate->windowControllers().size();
    ops->setClicked(rowNamed(0, "readme.txt"), 0);
    ops->doMenuNetPrint();
    ASSERT_TRUE(waitFor([&] { return delegate->windowControllers().size() == before + 1; }));
    auto* dialog = qobject_cast<NetPrintWindowController*>(delegate->windowControllers().back().data());
    ASSERT_NE(dialog, nullptr);
    dialog->close();

    registerFile("/FILE/readme.txt");
    // Cleared so that the single alert awaited below can only be the gate's.
    alerts->clear();
    ops->setClicked(rowNamed(0, "readme.txt"), 0);
    ops->doMenuNetPrint();
    ASSERT_TRUE(waitFor([&] { return !window->isBusy() && alerts->count() == 1; }));
    EXPECT_EQ(alerts->alerts().back().message, "warn_netprint_over_50");
    EXPECT_EQ(delegate->windowControllers().size(), before);
}

TEST_F(NetPrintList, RegisteringThroughTheDialogShowsTheResultOverTheWindowThatStays)
{
    // The menu's way in, and the message box a person sees, over the dialog
    // that closes itself once the service has taken the print; both go
    // again whatever the test's end.
    struct RealBoxesAndPrinting {
        // Sets the environment variable and installs a presenter that shows real message boxes.
        // The destructor puts back the recording presenter and removes the variable, even when an
        // ASSERT leaves the test early.
        RealBoxesAndPrinting()
        {
            setenv("TARNWICK_NETWORK_PRINT", "1", 1);
            AlertPresenter::install(std::make_shared<QtAlertPresenter>());
        }
        ~RealBoxesAndPrinting()
        {
            AlertPresenter::install(alerts);
            unsetenv("TARNWICK_NETWORK_PRINT");
        }
    } scope;
    window->refreshColumn(0);
    ASSERT_TRUE(waitFor([&] { return !window->isBusy() && rowNamed(0, "readme.txt") >= 0; }));
    QMenu menu;
    window->operations()->prepareMenu(&menu, 0, rowNamed(0, "readme.txt"));
    QAction* print = window->operations()->action("doMenuNetPrint");
    ASSERT_TRUE(print->isVisible());
    const size_t before = delegate->windowControllers().size();
    print->trigger();
    ASSERT_TRUE(waitFor([&] { return delegate->windowControllers().size() == before + 1; }));
    QPointer<NetPrintWindowController> dialog = qobject_cast<NetPrintWindowController*>(delegate->windowControllers().back().data());
    ASSERT_NE(dialog, nullptr);
    // The dialog is made the active window before commit, as it would be when a person clicks it.
    QApplication::setActiveWindow(dialog);
    ASSERT_EQ(QApplication::activeWindow(), dialog.data());

    QString shown;
    bool dialogGoneWhileShown = false;
    // Polls from inside the box's own loop; it goes with the test's scope.
    QTimer reader;
    int polls = 0;
    // The timer fires every 5 ms, also from inside the box's own event loop. It waits up to 2000
    // polls (about 10 s) for the dialog to close under the open box. It then records whether the
    // dialog was gone, reads the informative text, and answers with the box's first button.
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Let the dialog close under the open box, as the completion does;
        // should it never, the box is answered all the same.
        if (dialog && ++polls < 2000)
            return;
        reader.stop();
        dialogGoneWhileShown = !dialog;
        shown = box->informativeText();
        box->buttons().front()->click();
    });
    reader.start(5);
    // The rule must be agreed to before commit.
    dialog->agreeRule()->click();
    dialog->commit()->click();
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
    EXPECT_TRUE(dialogGoneWhileShown);
    EXPECT_EQ(shown, uiText("message_file_print_login_success"));
    EXPECT_EQ(delegate->windowControllers().size(), before);

    // The number the user takes to the printer, as the list window shows it.
    const auto records = registrations();
    // Exactly one record is expected, because the fixture deleted every registration before this
    // test.
    ASSERT_EQ(records.size(), 1u);
    const std::string number = records[0].stringOr("printID", "");
    EXPECT_EQ(number.size(), 8u);
    openList();
    ASSERT_EQ(rows(), std::vector<std::string>{"readme.txt"});
    list->selectRow(0);
    EXPECT_EQ(pane()->lineText("_resultView"), uiFormat("custom_print_number", {number}));
}

TEST_F(NetPrintList, ListShowsTheSharedRecordsWithTheirDetails)
{
    registerFile(picture);
    registerFile(archive);
    openList();
    // Rows appear in the order the files were registered. The shared list holds the same two
    // records.
    EXPECT_EQ(rows(), (std::vector<std::string>{"写真.png", "集計データ.zip"}));
    EXPECT_EQ(manager().netPrintList().size(), 2u);
    EXPECT_EQ(list->browser()->width(), 200);
    EXPECT_EQ(pane()->parentWidget()->width(), 400);
    EXPECT_FALSE(list->model()->index(1).data(Qt::DecorationRole).value<QIcon>().isNull());
    // No row is selected yet, so the detail pane is not shown.
    EXPECT_FALSE(list->showsInfo());

    list->selectRow(0);
    ASSERT_TRUE(list->showsInfo());
    const auto registered = pane()->representedObject();
    ASSERT_NE(registered, nullptr);
    EXPECT_FALSE(registered->printID.empty());
    EXPECT_EQ(pane()->lineText("_resultView"), uiFormat("custom_print_number", {registered->printID}));
    EXPECT_EQ(pane()->lineText("_fileNameView"), "写真.png");
    EXPECT_EQ(pane()->lineText("_uploadDateView"), QString::fromUtf8("登録日時：") + qs(registered->uploadDate));
    EXPECT_EQ(pane()->lineText("_endDateView"), QString::fromUtf8("有効期間：") + qs(registered->endDate));
    // The end date is expected to carry a GMT suffix.
    EXPECT_NE(registered->endDate.find("GMT"), std::string::npos);
    // The preview comes from the registration's own address.
    ASSERT_TRUE(waitFor([&] { return pane()->showsFetchedPicture(); }));
    EXPECT_FALSE(pane()->picture().isNull());
    // The fetched preview is no wider than 180 pixels.
    EXPECT_LE(pane()->picture().width(), 180);

    // Every button or item view shown in the list window must have an accessible name.
    for (QWidget* control : list->findChildren<QWidget*>()) {
        if ((qobject_cast<QAbstractButton*>(control) || qobject_cast<QAbstractItemView*>(control)) && control->isVisibleTo(list)) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        }
    }
    EXPECT_FALSE(list->model()->index(1).data(Qt::AccessibleTextRole).toString().isEmpty());

    list->selectRow(1);
    // The archive gets the cannot-print line instead of a number. Its picture is the warning icon,
    // taken from the theme or else from the style, and not the file type's icon.
    EXPECT_EQ(pane()->lineText("_resultView"), uiFormat("custom_can_not_print", {"3"}));
    EXPECT_EQ(pane()->lineText("_fileNameView"), "集計データ.zip");
    EXPECT_FALSE(pane()->showsFetchedPicture());
    const QIcon themed = QIcon::fromTheme("dialog-warning");
    const QIcon caution = themed.isNull() ? pane()->style()->standardIcon(QStyle::SP_MessageBoxWarning) : themed;
    EXPECT_EQ(pane()->picture().toImage(), caution.pixmap(128, 128).toImage());
    EXPECT_NE(pane()->picture().toImage(), FileIcons::iconForFileName("集計データ.zip").pixmap(128, 128).toImage());

    // Becoming the active window again shows the shared list as it stands.
    manager().netPrintList().pop_back();
    list->hide();
    delegate->showPrintWindow();
    ASSERT_TRUE(waitFor([&] { return list->isVisible(); }));
    EXPECT_EQ(rows(), std::vector<std::string>{"写真.png"});
    EXPECT_FALSE(list->showsInfo());
}

TEST_F(NetPrintList, DeleteRefreshesListAndPaneAndAFailedOneChangesNothing)
{
    registerFile(picture);
    registerFile(archive);
    openList();
    list->selectRow(1);
    ASSERT_TRUE(list->showsInfo());
    pane()->deleteButton()->click();
    // The wait covers both the shorter list and the delete button being enabled again after its
    // request.
    ASSERT_TRUE(waitFor([&] { return rows().size() == 1 && pane()->deleteButton()->isEnabled(); }));
    EXPECT_EQ(rows(), std::vector<std::string>{"写真.png"});
    EXPECT_FALSE(list->showsInfo());
    ASSERT_EQ(registrations().size(), 1u);

    // Gone at the service already: the window stays as it was.
    list->selectRow(0);
    // A copy of the shared list, used to prove that the failed delete leaves it unchanged.
    const auto shown = manager().netPrintList();
    deleteEveryRegistration();
    // The registration is already gone from the service, so this delete fails. The button is
    // disabled while the request runs, and the rows and pane stay as they were.
    pane()->doDelete();
    EXPECT_FALSE(pane()->deleteButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return pane()->deleteButton()->isEnabled(); }));
    EXPECT_EQ(rows(), std::vector<std::string>{"写真.png"});
    EXPECT_TRUE(list->showsInfo());
    EXPECT_EQ(manager().netPrintList(), shown);

    // The refresh button takes the service's list.
    list->refreshButton()->click();
    EXPECT_FALSE(list->refreshButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return list->refreshButton()->isEnabled(); }));
    EXPECT_TRUE(rows().empty());
}
