/*
 * Signs in and triggers the file window's About action. It then checks that a visible About box
 * shows the version, the licence text and each library's name, and that Escape closes it.
 */
#include "UiFixture.h"

#include "platform/Localization.h"
#include "ui/app/AboutBox.h"
#include "ui/browser/FileWindowController.h"

#include <QAction>
#include <QApplication>
#include <QTest>

namespace tarnwick::test {

namespace {

class About : public UiTest {
protected:
    // Searches the top-level widgets for a visible AboutBox and gives nullptr when there is none,
    // which the last check waits for.
    static AboutBox* shownBox()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<AboutBox*>(window); box && box->isVisible())
                return box;
        return nullptr;
    }
};

}  // namespace

TEST_F(About, TheHelpMenuShowsTheVersionTheLicenceAndTheLibrariesWithTheirVersions)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    auto* about = delegate->fileWindow()->findChild<QAction*>("_about");
    ASSERT_NE(about, nullptr);
    about->trigger();
    AboutBox* box = shownBox();
    // Finding the box right after trigger returns means it was shown without a modal event loop.
    ASSERT_NE(box, nullptr) << "shown without blocking the window";
    EXPECT_TRUE(box->text().contains(TARNWICK_EXPECTED_VERSION)) << box->text().toStdString();
    const QString details = box->informativeText();
    // The Qt entry uses the running qVersion and must match exactly. The others check only the
    // name prefix.
    for (const QString& library : {"Qt " + QString::fromLatin1(qVersion()), QString("Qt Keychain 0."), QString("libcurl "), QString("OpenSSL "),
                                   QString("libxml2 "), QString("SQLite "), QString("zlib "), QString("ICU ")})
        EXPECT_TRUE(details.contains(library)) << library.toStdString() << "\n" << details.toStdString();
    EXPECT_TRUE(details.contains(QString::fromStdString(Localization::text("about_licence"))));
    // Escape closes it, as every dialog.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([] { return shownBox() == nullptr; }));
}

}  // namespace tarnwick::test
