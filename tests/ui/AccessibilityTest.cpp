/*
 * Checks that every visible interactive control in each of the application's windows has an
 * accessible name. unnamedControls collects the unnamed ones per window. The test gathers the
 * sign-in, file, settings and device windows, and shows the share, print and progress dialogs for
 * a sample file. Each window is then expected to give an empty list.
 */
#include "UiFixture.h"

#include "model/fileInformation.h"
#include "ui/browser/FileWindowController.h"
#include "ui/browser/ProgressSheet.h"
#include "ui/dialogs/DeviceIDWindowController.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/NetPrintListWindowController.h"
#include "ui/dialogs/NetPrintWindowController.h"
#include "ui/dialogs/SettingWindowController.h"
#include "ui/dialogs/WebShareWindowController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using Accessibility = UiTest;

// The controls a screen reader or UI automation looks for, without a name.
std::vector<std::string> unnamedControls(QWidget* window)
{
    std::vector<std::string> unnamed;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Buttons, line edits, combo boxes, item views, progress bars and tab widgets count as
        // controls. Labels and plain containers do not.
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QProgressBar*>(widget) || qobject_cast<QTabWidget*>(widget);
        // isVisibleTo is relative to the window, so windows that are not on screen, such as the
        // loading window, are still checked.
        if (!control || !widget->isVisibleTo(window))
            continue;
        // Parts Qt builds inside a control are reached through the control.
        if (qobject_cast<QComboBox*>(widget->parentWidget()) || widget->objectName().startsWith("qt_"))
            continue;
        if (widget->accessibleName().isEmpty())
            unnamed.push_back(std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString());
    }
    return unnamed;
}

}  // namespace

TEST_F(Accessibility, EveryControlOfEveryWindowHasAName)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    auto* login = delegate->loginWindow();
    auto* settings = qobject_cast<SettingWindowController*>(delegate->showSettingWindow(false));
    std::vector<std::pair<const char*, QWidget*>> windows = {
        {"login", login->loginWindow()},
        {"network settings", login->netSettingWindow()},
        {"loading", login->loadingWindow()},
        {"file", delegate->fileWindow()},
        {"settings", settings},
        {"device", delegate->deviceWindow()},
        {"jump", delegate->fileWindow()->renamePanel()},
    };
    // The dialogs of one file, shown for an entry as the file window would.
    auto file = std::make_shared<fileInformation>();
    // A non-ASCII file name checks the dialogs with text beyond Latin-1.
    file->setDisplayName("報告書.pdf");
    file->setUk("/FILE/報告書.pdf");
    WebShareWindowController share(file);
    NetPrintWindowController print(file);
    NetPrintListWindowController printList;
    ProgressSheet* sheet = delegate->fileWindow()->progressSheet();
    for (QWidget* shown : std::initializer_list<QWidget*>{&share, &print, &printList, sheet})
        shown->show();
    windows.insert(windows.end(), {{"web share", &share}, {"print", &print}, {"print list", &printList}, {"progress", sheet}});
    for (const auto& [name, window] : windows)
        EXPECT_EQ(unnamedControls(window), std::vector<std::string>{}) << name;
    sheet->hide();
    settings->close();
}
