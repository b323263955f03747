// How the windows look and where they stand: alert boxes, the file window's
// size and place from one start to the next, and the progress sheet.
#include "UiFixture.h"

#include "app/AppDataManager.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "protocol/TransferStopFlag.h"
#include "ui/toolkit/QtAlertPresenter.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/FolderColumnModel.h"
#include "ui/browser/ProgressSheet.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/WebShareWindowController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using Looks = UiTest;

// What a message box showed at the moment it was read. The icon stays NoIcon until a box is
// actually captured.
struct SeenBox {
    QString title;
    QString text;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Presents the alert through QtAlertPresenter and returns what the resulting box showed. A 5 ms
// poll is queued before present is called, so it is already pending while the box runs. Until a
// visible modal QMessageBox exists, the poll queues itself again. Once one exists, it copies the
// title, text, informative text and icon, then hides the box so present can return.
SeenBox shownBoxOf(const AlertView& alert)
{
    SeenBox seen;
    std::function<void()> look;
    // look captures itself by reference so that it can queue another run of itself. It therefore
    // relies on shownBoxOf's frame staying alive until the box has been read.
    look = [&seen, &look] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            QTimer::singleShot(5, look);
            return;
        }
        seen = {box->windowTitle(), box->text(), box->informativeText(), box->icon()};
        box->hide();
    };
    QTimer::singleShot(5, look);
    QtAlertPresenter().present(alert);
    return seen;
}

// Builds a transfer in the form the progress sheet reads it. progress is a fraction of
// totleFileSize (0.5 of 3000 counts as 1500 bytes), and commandRes is 1 for a finished transfer
// and 0 for one still running.
std::shared_ptr<CloudServiceCommand> transfer(const std::string& path, std::uint64_t size, double progress, bool finished)
{
    auto command = std::make_shared<CloudServiceCommand>();
    command->localpath = path;
    command->totleFileSize = size;
    command->progress = static_cast<float>(progress);
    command->commandRes = finished ? 1 : 0;
    return command;
}

}  // namespace

// An alert's title becomes the box's main text and its message becomes the informative text. The
// window title is always the application's display name. When the title is the generic alert key,
// the message moves up into the main text and the informative text stays empty.
TEST_F(Looks, AlertsAreTitledByTheApplicationWithTheMessageInTheBodyAndAFittingIcon)
{
    // text and informative are keys that are compared after going through uiText. The icon is the
    // one expected for that kind of alert.
    struct Case {
        AlertView alert;
        std::string text;
        std::string informative;
        QMessageBox::Icon icon;
    };
    const std::vector<Case> cases = {
        {AlertView::alertWithTitle("title_login_failed", "message_net_timeout"), "title_login_failed", "message_net_timeout", QMessageBox::Critical},
        {AlertView::alertWithTitle("download_file_failed"), "download_file_failed", "", QMessageBox::Critical},
        // The generic "Attention" title says nothing: the message is the body.
        {AlertView::alertWithTitle("alert", "message_folder_exist"), "message_folder_exist", "", QMessageBox::Warning},
        {AlertView::alertWithTitle("message_password_change", "message_password_changed"), "message_password_change", "message_password_changed",
         QMessageBox::Information},
    };
    for (const auto& c : cases) {
        const SeenBox seen = shownBoxOf(c.alert);
        EXPECT_EQ(seen.title, QApplication::applicationDisplayName()) << c.text;
        EXPECT_EQ(seen.text, uiText(c.text)) << c.text;
        // An empty informative key means the box must have no informative text at all, so it is
        // compared with a null QString rather than looked up.
        EXPECT_EQ(seen.informative, c.informative.empty() ? QString() : uiText(c.informative)) << c.text;
        EXPECT_EQ(seen.icon, c.icon) << c.text;
    }
}

// On a first sign-in the window lies inside the screen's available area. It is at least 1040x620,
// or 80% and 75% of the screen when that is smaller: on a 1280x800 screen that is min(1040, 1024)
// = 1024 wide and min(620, 600) = 600 high.
TEST_F(Looks, TheFileWindowOpensRoomyAndComesBackWithItsSizePlaceSplitAndRoot)
{
    FileWindowController* window = delegate->fileWindow();
    ASSERT_TRUE(signInAndWaitForFileWindow());
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_GE(window->width(), std::min(1040, screen.width() * 8 / 10));
    EXPECT_GE(window->height(), std::min(620, screen.height() * 3 / 4));

    auto* split = window->findChild<QSplitter*>("_splitView");
    // A small, odd size, place and split, so that what comes back after signing in again can be
    // told apart from the roomy default.
    window->setGeometry(QRect(screen.topLeft() + QPoint(30, 40), QSize(640, 480)));
    split->setSizes({250, 390});
    const QPoint place = window->pos();
    const QList<int> sizes = split->sizes();
    // Root 6 is chosen, and the listing is waited out before logging out, so the logout does not
    // overlap with that listing.
    window->selectRootType(6);
    waitFor([&] { return !window->isBusy(); });
    window->doLogout();
    ASSERT_TRUE(waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible() && !delegate->fileWindow()->isBusy(); }));
    // The manager is set back to root 1 while signed out, so the 6 expected after the next sign-in
    // has to come from what the window stored.
    manager().setRootNodeType(1);

    ASSERT_TRUE(signInAndWaitForFileWindow());
    EXPECT_EQ(window->size(), QSize(640, 480));
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(split->sizes(), sizes);
    EXPECT_EQ(manager().rootNodeType(), 6);
    // Puts root 1 back for the tests that follow, and waits until that listing has ended.
    window->selectRootType(1);
    waitFor([&] { return !window->isBusy(); });
}

TEST_F(Looks, TheProgressSheetStandsOverItsWindowAndNamesTheFileCountBytesAndSpeed)
{
    FileWindowController* window = delegate->fileWindow();
    ASSERT_TRUE(signInAndWaitForFileWindow());
    ProgressSheet* sheet = window->progressSheet();
    // reset drops entries left by earlier tests, so the count and byte totals below cover only
    // these two transfers.
    sheet->reset();
    sheet->add(transfer("/tmp/out/first.pdf", 1000, 1, true));
    // Totals: 1000 × 1 + 3000 × 0.5 = 2500 of 4000 bytes. The unfinished second file is the one
    // named, counted as 2 of 2.
    sheet->add(transfer("/tmp/out/second.pdf", 3000, 0.5, false));
    // begin shows the sheet, and refresh fills its labels from the transfers added so far.
    sheet->begin();
    sheet->refresh();
    ASSERT_TRUE(waitFor([&] { return sheet->isVisible(); }));
    const QRect over = window->frameGeometry();
    // The sheet counts as standing over its window when its centre lies inside the window's frame.
    EXPECT_TRUE(over.contains(sheet->frameGeometry().center())) << sheet->frameGeometry().x() << "," << sheet->frameGeometry().y();
    const QString detail = sheet->detailLabel()->text();
    EXPECT_TRUE(detail.contains("second.pdf")) << detail.toStdString();
    EXPECT_TRUE(detail.contains(uiFormat("progress_count", {"2", "2"}))) << detail.toStdString();
    EXPECT_TRUE(detail.contains(uiFormat("progress_bytes", {AppDataManager::formatFileSize(2500), AppDataManager::formatFileSize(4000)})))
        << detail.toStdString();
    // Closes the sheet so the next test starts without it.
    sheet->end();
}

TEST_F(Looks, ATransferContinuedInTheBackgroundShowsInTheStatusBarAndItsStopEndsIt)
{
    FileWindowController* window = delegate->fileWindow();
    ASSERT_TRUE(signInAndWaitForFileWindow());
    ProgressSheet* sheet = window->progressSheet();
    sheet->reset();
    const auto big = transfer("/tmp/out/big.iso", 4000, 0.25, false);
    sheet->add(big);
    sheet->begin();
    ASSERT_TRUE(waitFor([&] { return sheet->isVisible(); }));
    // Sending the transfer to the background hides the sheet but not the transfer. The transfer
    // then appears in the status bar widget.
    sheet->backgroundButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
    QWidget* status = window->statusBar()->findChild<QWidget*>("_backgroundTransfer");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    sheet->refresh();
    // With progress 0.25 the bar stands at a quarter of its maximum, using integer division: a
    // maximum of 100 gives 25.
    EXPECT_EQ(status->findChild<QProgressBar*>()->value(), status->findChild<QProgressBar*>()->maximum() / 4);
    EXPECT_FALSE(big->stopRequested);
    // The status bar's stop marks only this command's stopRequested. The global TransferStopFlag
    // stays clear, and the status widget hides.
    status->findChild<QPushButton*>("_backgroundStop")->click();
    EXPECT_TRUE(big->stopRequested);
    EXPECT_FALSE(TransferStopFlag::isSet()) << "the other transfers go on";
    EXPECT_FALSE(status->isVisible());
    sheet->end();
}

TEST_F(Looks, AWebLinkTakesThePalettesLinkColourAndALongOneIsShortenedButOpensWhole)
{
    // 900 repeated characters make the address far too long to show whole.
    const QString address = "http://127.0.0.1:8080/public/download?key=" + QString(900, 'k');
    QLabel label;
    label.setText(WebShareWindowController::hyperlinkFromString(address, address));
    // A fixed blue cannot be read on a dark palette.
    EXPECT_EQ(label.text().indexOf("color"), -1) << label.text().toStdString();
    // A size hint under 600 pixels shows the visible text was shortened, while the href still
    // carries the full address.
    EXPECT_LT(label.sizeHint().width(), 600) << label.sizeHint().width();
    EXPECT_NE(label.text().indexOf("href=\"" + address + "\""), -1);
}

TEST_F(Looks, MyLocksAreToldFromOtherPeoplesByTintAndTooltip)
{
    // The first entry is locked by the configured user and the second by someone else. The loop
    // pushes them in that order, so row 0 is the user's own lock.
    config().setUserName("kim");
    auto folder = std::make_shared<fileInformation>();
    folder->setFileType(1);
    for (const std::string& holder : {config().userName(), std::string("taro")}) {
        auto entry = std::make_shared<fileInformation>();
        entry->setDisplayName(holder + ".txt");
        entry->setUk("/SHAREFILE/p/" + holder + ".txt");
        entry->setLockUserId(holder);
        entry->setLockUserName(holder == "taro" ? "山田 太郎" : "Kim Lee");
        // The folder's monitor is held while childrens is changed, and it is released at the end
        // of each pass.
        std::lock_guard lock(folder->monitor());
        folder->childrens().push_back(entry);
    }
    FolderColumnModel model(folder);
    const QModelIndex mine = model.index(0);
    const QModelIndex theirs = model.index(1);
    // The two locks differ in foreground colour. Only the user's own lock says it is locked by the
    // user, and the other one names its holder's display name.
    EXPECT_NE(mine.data(Qt::ForegroundRole).value<QColor>(), theirs.data(Qt::ForegroundRole).value<QColor>());
    EXPECT_TRUE(mine.data(Qt::ToolTipRole).toString().contains(uiText("word_locked_by_me"))) << mine.data(Qt::ToolTipRole).toString().toStdString();
    EXPECT_FALSE(theirs.data(Qt::ToolTipRole).toString().contains(uiText("word_locked_by_me")));
    EXPECT_TRUE(theirs.data(Qt::ToolTipRole).toString().contains(QString::fromUtf8("山田 太郎")));
}

TEST_F(Looks, AnAutomaticSignOutSaysWhyOnTheLoginWindow)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    // The flag is set before the logout so that the login window shows the reason. It is cleared
    // once the window is up, so that later sign-outs in other tests show none.
    config().setIsAutoSignOut(1);
    manager().doLogout();
    ASSERT_TRUE(waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible() && !delegate->fileWindow()->isBusy(); }));
    config().setIsAutoSignOut(0);
    auto* reason = delegate->loginWindow()->loginWindow()->findChild<QLabel*>("_signOutReason");
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), uiText("message_signed_out_automatically"));

    // The reason was for that sign-out: the next sign-in takes it away.
    ASSERT_TRUE(signInAndWaitForFileWindow());
    // isVisibleTo is checked against the login window, because that window is itself hidden once
    // the file window is open again.
    EXPECT_FALSE(reason->isVisibleTo(delegate->loginWindow()->loginWindow()));
}
