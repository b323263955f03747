// Every question the clients ask, put to the real message box and answered
// by keyboard: Return gives the default answer, Escape and closing the box
// the cancelling one, and neither ever removes or replaces anything.
#include "UiFixture.h"

#include "app/Questions.h"
#include "platform/Localization.h"
#include "platform/AlertView.h"
#include "model/fileInformation.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/NetPrintWindowController.h"
#include "ui/dialogs/WebShareWindowController.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/ControlledWindow.h"
#include "ui/toolkit/QtAlertPresenter.h"
#include "ui/toolkit/QtQuestionPresenter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using BoxAction = std::function<void(QMessageBox&)>;

// Acts on the box as soon as it is open (its loop runs the timer).
void onceShown(const BoxAction& act)
{
    // presenter.ask shows the box in a modal loop, and that loop runs this timer. If the box is
    // not up yet, the lambda re-arms itself and polls every 5 ms.
    QTimer::singleShot(5, [act] {
        // qobject_cast yields null when the top modal widget is not a message box, and that counts
        // as not shown yet.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            onceShown(act);
            return;
        }
        act(*box);
        // A key the box ignores leaves it open: end it unanswered rather
        // than wait for ever.
        if (box->isVisible())
            box->hide();
    });
}

// A key pressed where the keyboard focus is, as a person's key would be.
BoxAction press(Qt::Key key)
{
    return [key](QMessageBox& box) {
        // The key goes to the focused child, the same route a real key press takes, so a focused
        // button or the box's own key handling decides. The box itself is the fallback when
        // nothing inside has focus.
        QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
        QTest::keyClick(target, key);
    };
}

// The button key of the answer, or "(none)".
std::string answerTo(const Question& question, const BoxAction& act)
{
    QtQuestionPresenter presenter;
    // applyToAll starts true, so the expectation below passes only if ask writes it back as false
    // when the checkbox is left unticked.
    bool applyToAll = true;
    // The timer must be armed before ask, because ask does not return until the box is answered or
    // hidden.
    onceShown(act);
    const int answer = presenter.ask(question, applyToAll);
    EXPECT_FALSE(applyToAll) << question.title;
    // ask gives an index into question.buttons. A negative or out-of-range result, such as a box
    // hidden unanswered by onceShown, is reported as "(none)".
    return answer >= 0 && static_cast<size_t>(answer) < question.buttons.size() ? question.buttons[static_cast<size_t>(answer)] : "(none)";
}

class QuestionKeys : public UiTest {};

}  // namespace

TEST_F(QuestionKeys, ReturnGivesTheDefaultAndEscapeOrClosingTheCancellingAnswer)
{
    // Each case pairs a question with the button keys expected from Return and from Escape.
    // Closing the box must give the Escape answer.
    struct Case {
        const char* what;
        Question question;
        const char* onReturn;
        const char* onEscape;
    } cases[] = {
        {"delete", Questions::deleteEntry("report.txt"), "alert_cancel", "alert_cancel"},
        {"replace on copy, move or download", Questions::replace("a.txt\nb.txt"), "alert_no", "alert_no"},
        {"replace on upload", Questions::replaceUpload("minutes.txt"), "word_skip", "alert_cancel"},
        {"edit permission", Questions::editPermission(), "alert_no", "alert_cancel"},
        {"sign out for new settings", Questions::signOutForSettings(), "word_sign_out", "alert_cancel"},
        {"new device identifier", Questions::deviceIdentifierCopied(false), "word_sign_out", "word_sign_out"},
        {"new device identifier, device only", Questions::deviceIdentifierCopied(true), "alert_ok", "alert_ok"},
        {"close web link", Questions::closeWebLink(), "alert_no", "alert_no"},
        {"unsent edits at quit or sign-out", Questions::unsentEdits("report.txt"), "word_send_now", "alert_cancel"},
        {"closing the window while transfers run", Questions::closeWhileTransfersRun(), "word_keep_running", "alert_cancel"},
        {"edits kept at an earlier quit", Questions::keptEdits("report.txt"), "word_send_now", "word_keep_for_later"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answerTo(c.question, press(Qt::Key_Return)), c.onReturn) << c.what;
        EXPECT_EQ(answerTo(c.question, press(Qt::Key_Escape)), c.onEscape) << c.what;
        // close() sends a close event, like the title bar's close button.
        EXPECT_EQ(answerTo(c.question, [](QMessageBox& box) { box.close(); }), c.onEscape) << c.what << ": closing the box";
    }
}

TEST_F(QuestionKeys, AnyButtonCanStillBeChosenAndTheCheckboxIsRead)
{
    // This question is used because its box carries the "apply to all" checkbox.
    const Question question = Questions::replaceUpload("minutes.txt");
    for (size_t i = 0; i < question.buttons.size(); ++i) {
        QtQuestionPresenter presenter;
        bool applyToAll = false;
        // Buttons are matched by accessible name against the localized label of button i, so the
        // presenter must give each button that name.
        onceShown([&question, i](QMessageBox& box) {
            box.checkBox()->setChecked(true);
            for (QAbstractButton* button : box.buttons())
                if (button->accessibleName().toStdString() == Localization::text(question.buttons[i]))
                    button->click();
        });
        // For every i, ask must return the index of the button that was clicked.
        EXPECT_EQ(presenter.ask(question, applyToAll), static_cast<int>(i));
        // A ticked checkbox must come back through applyToAll whatever answer was chosen.
        EXPECT_TRUE(applyToAll);
    }
}

namespace {

// What a person sees of a box once open: the title bar cut or whole, and any
// text or button cut.
std::string cutsOf(QMessageBox& box)
{
    // Each cut found adds a word and a space, so an empty result means nothing is cut.
    std::string cuts;
    QFont bold = box.font();
    bold.setBold(true);
    // Widths are measured in the bold form of the box's font, giving the wider estimate.
    const QFontMetrics metrics(bold);
    // The window manager shows the title with the application's name after
    // it, and its icon and buttons beside them.
    const QString title = box.windowTitle() == QGuiApplication::applicationDisplayName()
                              ? box.windowTitle()
                              : box.windowTitle() + " — " + QGuiApplication::applicationDisplayName();
    // The estimate adds six line heights for icon and buttons. A title 300 px wide in a font 20 px
    // high needs 420 px.
    const int titleBar = metrics.horizontalAdvance(title) + 6 * metrics.height();
    const QRect screen = box.screen()->availableGeometry();
    // The required width is capped at half the screen, so a very long title is not flagged. On a
    // 1920 px screen a 1200 px estimate only needs 960.
    if (box.frameGeometry().width() < std::min(titleBar, screen.width() / 2))
        cuts += "title ";
    if (box.frameGeometry().width() > screen.width())
        cuts += "off-screen ";
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() && label->minimumSizeHint().width() > label->width())
            cuts += "text:" + label->objectName().toStdString() + " ";
    for (QAbstractButton* button : box.buttons())
        if (button->width() < button->sizeHint().width())
            cuts += "button ";
    return cuts;
}

}  // namespace

TEST_F(QuestionKeys, QuestionsAndAlertsShowTheirTitleWholeAndWrapALongName)
{
    // The name has no spaces, so it cannot wrap at word breaks. It checks that the box still fits
    // it.
    const std::string longName = "Quarterly_statement_of_accounts_for_the_northern_region_" + std::string(60, 'x') + "_final_reviewed.xlsx";
    const struct {
        const char* what;
        std::function<void()> show;
    } cases[] = {
        {"delete a file",
         [] {
             // ask requires the flag; this test never reads it.
             bool all = false;
             QtQuestionPresenter().ask(Questions::deleteEntry("report.txt"), all);
         }},
        {"delete a long name",
         [&] {
             bool all = false;
             QtQuestionPresenter().ask(Questions::deleteEntry(longName), all);
         }},
        {"replace on upload",
         [&] {
             bool all = false;
             QtQuestionPresenter().ask(Questions::replaceUpload(longName), all);
         }},
        {"no application",
         [] {
             bool all = false;
             QtQuestionPresenter().ask(Questions::noApplication("r.txt"), all);
         }},
        {"an alert", [] { QtAlertPresenter().present(AlertView::alertWithTitle("download_file_failed")); }},
        {"an alert naming a file", [&] { QtAlertPresenter().present(AlertView::alertWithMessage(longName)); }},
    };
    for (const auto& c : cases) {
        // This value remains if show returned before the callback inspected a box.
        std::string cuts = "(not shown)";
        onceShown([&cuts](QMessageBox& box) {
            cuts = cutsOf(box);
            // Closing the box ends the modal loop, which lets c.show return.
            box.close();
        });
        // show blocks in the box's modal loop until the callback above closes it.
        c.show();
        EXPECT_EQ(cuts, "") << c.what;
    }
}

TEST_F(QuestionKeys, EscapeInADialogWindowIsItsCancelOrClose)
{
    // These windows are plain top-level widgets: without help, Escape would
    // do nothing in them, unlike in every other dialog on the desktop.
    auto file = std::make_shared<fileInformation>();
    file->setDisplayName("notes.txt");
    file->setUk("/FILE/notes.txt");
    auto* share = new WebShareWindowController(file);
    auto* print = new NetPrintWindowController(file);
    auto* login = delegate->loginWindow();
    // Opens the network settings window so that it can be one of the cases below.
    login->doSetting();
    const std::pair<const char*, QWidget*> windows[] = {{"network settings", login->netSettingWindow()}, {"web share", share}, {"print", print}};
    for (const auto& [name, shown] : windows) {
        // The share and print windows are deleted once closed.
        QPointer<QWidget> window(shown);
        ControlledWindow::bringForwardCentred(window);
        ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }, 2)) << name;
        // Escape goes to the focused child, as a real key press would, or to the window when
        // nothing has focus.
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.data(), Qt::Key_Escape);
        // !window covers the windows that delete themselves, because the QPointer turns null once
        // they are gone.
        EXPECT_TRUE(waitFor([&] { return !window || !window->isVisible(); }, 2)) << name;
    }
    // Escape in the settings window must not take the login window down with it.
    EXPECT_TRUE(login->loginWindow()->isVisible());
}

TEST_F(QuestionKeys, AButtonReachedWithTabShowsItAndReturnPressesIt)
{
    auto* login = delegate->loginWindow();
    QPointer<QWidget> loginWindow(login->loginWindow());
    ControlledWindow::bringForwardCentred(loginWindow);
    ASSERT_TRUE(waitFor([&] { return loginWindow->isActiveWindow(); }, 2));
    // The links are flat; with the focus on one, it must look different.
    auto* link = loginWindow->findChild<QPushButton*>("_setting");
    ASSERT_NE(link, nullptr);
    // The image taken before focus is compared with one taken after, so any change in the link's
    // look proves that focus is drawn.
    const QImage unfocused = link->grab().toImage();
    // TabFocusReason makes the focus look as if Tab reached the link, which is the case the check
    // is about.
    link->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return link->hasFocus(); }, 2));
    EXPECT_NE(link->grab().toImage(), unfocused) << "the focused link looks as it did without the focus";
    QTest::keyClick(link, Qt::Key_Return);
    // Return on the focused link must trigger it, which opens the network settings window used in
    // the first case below.
    ASSERT_TRUE(waitFor([&] { return login->netSettingWindow()->isVisible(); }, 2)) << "Return on the link";

    auto file = std::make_shared<fileInformation>();
    file->setDisplayName("notes.txt");
    file->setUk("/FILE/notes.txt");
    const struct {
        const char* what;
        QWidget* window;
        const char* button;
    } cases[] = {
        {"network settings' Cancel", login->netSettingWindow(), "_cancel"},
        {"the web link's Close", new WebShareWindowController(file), "doClose"},
        {"the print window's Cancel", new NetPrintWindowController(file), "doCancel"},
    };
    for (const auto& c : cases) {
        // The share and print windows are deleted once closed.
        QPointer<QWidget> window(c.window);
        ControlledWindow::bringForwardCentred(window);
        ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }, 2)) << c.what;
        auto* button = window->findChild<QPushButton*>(c.button);
        ASSERT_NE(button, nullptr) << c.what;
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return button->hasFocus(); }, 2)) << c.what;
        // Return goes straight to the button with focus, so it presses that button rather than any
        // default.
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return !window || !window->isVisible(); }, 2)) << c.what;
    }
    // Closing the settings, share and print windows must leave the login window up.
    EXPECT_TRUE(loginWindow->isVisible());
}
