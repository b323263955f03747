#include "UiFixture.h"

#include "app/Questions.h"
#include "engine/CloudServiceCommand.h"
#include "ui/app/StatusIcon.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/BackgroundTransfer.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/ProgressSheet.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace tarnwick::test {

namespace {

class StatusIconTest : public UiTest {
protected:
    void TearDown() override
    {
        ProgressSheet* sheet = delegate->fileWindow()->progressSheet();
        for (BackgroundTransfer* line : sheet->backgroundTransfers())
            line->stop();
        sheet->end();
        delegate->followTransfers();
        // The offscreen platform has no tray.
        delegate->statusIcon()->setTrayAvailable([] { return false; });
    }

    static bool iconShown()
    {
        auto* tray = delegate->statusIcon()->trayIcon();
        return tray && tray->isVisible();
    }
};

}  // namespace

// The tray of some desktops starts after the client: while transfers run
// without one the client goes on as usual, and the icon appears with it.
TEST_F(StatusIconTest, TransfersShowInTheIconOnceATrayIsThereAndItGoesWhenTheyEnd)
{
    auto tray = std::make_shared<bool>(false);
    StatusIcon* icon = delegate->statusIcon();
    ASSERT_NE(icon, nullptr);
    icon->setTrayAvailable([tray] { return *tray; });
    ProgressSheet* sheet = delegate->fileWindow()->progressSheet();
    sheet->reset();
    sheet->add(std::make_shared<CloudServiceCommand>());
    sheet->add(std::make_shared<CloudServiceCommand>());
    delegate->followTransfers();
    EXPECT_FALSE(iconShown());

    *tray = true;
    ASSERT_TRUE(waitFor(iconShown)) << "the late tray is picked up";
    EXPECT_EQ(icon->trayIcon()->toolTip(), uiText("status_transfers").arg(2).arg(0));
    QStringList items;
    for (QAction* action : icon->menu()->actions())
        items << action->objectName();
    EXPECT_EQ(items, (QStringList{"_showWindow", "_transfers", "_signOut", "_quit"}));

    sheet->end();
    delegate->followTransfers();
    EXPECT_FALSE(iconShown());
}

// A transfer the user let go on in the status bar is still running: the
// icon counts it beside the sheet's, and stays while it runs.
TEST_F(StatusIconTest, TheIconCountsTheTransfersContinuedInTheBackground)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    StatusIcon* icon = delegate->statusIcon();
    icon->setTrayAvailable([] { return true; });
    ProgressSheet* sheet = delegate->fileWindow()->progressSheet();
    sheet->reset();
    sheet->add(std::make_shared<CloudServiceCommand>());
    sheet->add(std::make_shared<CloudServiceCommand>());
    sheet->begin();
    sheet->continueInBackground();
    ASSERT_EQ(sheet->backgroundTransfers().size(), 1u);
    sheet->add(std::make_shared<CloudServiceCommand>());
    sheet->begin();
    delegate->followTransfers();
    ASSERT_TRUE(iconShown());
    EXPECT_EQ(icon->trayIcon()->toolTip(), uiText("status_transfers").arg(3).arg(0));

    sheet->end();
    delegate->followTransfers();
    ASSERT_TRUE(iconShown()) << "the background transfer still runs";
    EXPECT_EQ(icon->trayIcon()->toolTip(), uiText("status_transfers").arg(2).arg(0));
    // Its line is in the window's status bar: Transfers shows the window,
    // not an empty sheet.
    sheet->hide();
    for (QAction* action : icon->menu()->actions())
        if (action->objectName() == "_transfers")
            action->trigger();
    EXPECT_TRUE(delegate->fileWindow()->isVisible());
    EXPECT_FALSE(sheet->isVisible());

    sheet->backgroundTransfers().front()->stop();
    delegate->followTransfers();
    EXPECT_FALSE(iconShown());
}

TEST_F(StatusIconTest, ShowWindowBringsTheFileWindowBack)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    delegate->statusIcon()->setTrayAvailable([] { return true; });
    delegate->statusIcon()->showTransfers(1, 0.5);
    ASSERT_TRUE(iconShown());
    EXPECT_EQ(delegate->statusIcon()->trayIcon()->toolTip(), uiText("status_transfer_one").arg(1).arg(50));
    delegate->fileWindow()->hide();
    for (QAction* action : delegate->statusIcon()->menu()->actions())
        if (action->objectName() == "_showWindow")
            action->trigger();
    EXPECT_TRUE(delegate->fileWindow()->isVisible());
}

// Closing the file window while transfers run asks; Keep Running leaves
// them to the status icon, Cancel leaves the window as it was.
TEST_F(StatusIconTest, ClosingTheWindowWhileTransfersRunAsksWhetherToKeepThemRunning)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    delegate->statusIcon()->setTrayAvailable([] { return true; });
    ProgressSheet* sheet = delegate->fileWindow()->progressSheet();
    sheet->reset();
    sheet->add(std::make_shared<CloudServiceCommand>());
    struct Case {
        const char* answer;
        int button;
        bool windowStays;
    } cases[] = {
        {"cancel", 2, true},
        {"keep running", 0, false},
    };
    for (const auto& c : cases) {
        questions->script(c.button);
        delegate->fileWindow()->close();
        EXPECT_EQ(questions->questions().back(), Questions::closeWhileTransfersRun()) << c.answer;
        EXPECT_EQ(delegate->fileWindow()->isVisible(), c.windowStays) << c.answer;
        EXPECT_FALSE(delegate->isTerminating()) << c.answer;
    }
    EXPECT_TRUE(iconShown()) << "the transfers go on in the icon";
    for (QAction* action : delegate->statusIcon()->menu()->actions())
        if (action->objectName() == "_showWindow")
            action->trigger();
    EXPECT_TRUE(delegate->fileWindow()->isVisible());
}

// A transfer let go on in the status bar runs as much as the sheet's: the
// window does not close over it without asking.
TEST_F(StatusIconTest, ClosingTheWindowAsksForATransferInTheBackgroundToo)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    delegate->statusIcon()->setTrayAvailable([] { return true; });
    ProgressSheet* sheet = delegate->fileWindow()->progressSheet();
    sheet->reset();
    sheet->add(std::make_shared<CloudServiceCommand>());
    sheet->begin();
    sheet->continueInBackground();
    const size_t asked = questions->questions().size();
    questions->script(0);
    delegate->fileWindow()->close();
    ASSERT_EQ(questions->questions().size(), asked + 1);
    EXPECT_EQ(questions->questions().back(), Questions::closeWhileTransfersRun());
    EXPECT_FALSE(delegate->isTerminating());
    EXPECT_EQ(sheet->backgroundTransfers().size(), 1u) << "kept running";
}

// Files given to a second start while the window lives in the icon go up
// into the folder it shows, and the window comes back: the user is signed in.
TEST_F(StatusIconTest, FilesGivenWhileTheWindowIsInTheIconGoUpAndBringItBack)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    delegate->statusIcon()->setTrayAvailable([] { return true; });
    ProgressSheet* sheet = delegate->fileWindow()->progressSheet();
    sheet->reset();
    sheet->add(std::make_shared<CloudServiceCommand>());
    questions->script(0);
    delegate->fileWindow()->close();
    ASSERT_FALSE(delegate->fileWindow()->isVisible());
    sheet->end();

    const auto file = local->path() / "given to the icon.txt";
    writeFile(file, "handed over");
    delegate->anotherStart({QString::fromStdString(file.string())});
    EXPECT_TRUE(delegate->fileWindow()->isVisible());
    EXPECT_TRUE(waitFor([] { return rowNamed(0, "given to the icon.txt") >= 0; })) << "uploaded into My Folder";
    for (const auto& alert : alerts->alerts())
        EXPECT_NE(alert.title, "message_sign_in_to_upload");
}

}  // namespace tarnwick::test
