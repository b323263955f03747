/*
 * Points XDG_CONFIG_HOME at a temporary folder for each test, so the settings window's autostart
 * box writes and removes a desktop entry there. It checks that the box starts off, adds and
 * removes the entry, and reports an alert when the folder cannot be written.
 */
#include "UiFixture.h"

#include <QCheckBox>

#include <cstdlib>

namespace tarnwick::test {

namespace {

class Autostarting : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Set before any test opens the settings window, so the entry goes below config_.
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // Opens the settings window each time and gives nullptr if it has no box named _autostart.
    static QCheckBox* autostartBox() { return delegate->showSettingWindow(false)->findChild<QCheckBox*>("_autostart"); }

    TempDir config_;
};

}  // namespace

TEST_F(Autostarting, OffByDefaultTheBoxPutsAndRemovesTheDesktopEntry)
{
    const auto entry = config_.path() / "autostart" / "tarnwick.desktop";
    QCheckBox* box = autostartBox();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(std::filesystem::exists(entry));

    box->click();
    ASSERT_TRUE(std::filesystem::exists(entry));
    const std::string text = readFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]"), std::string::npos);
    // Exec must be exactly tarnwick on a line of its own.
    EXPECT_NE(text.find("\nExec=tarnwick\n"), std::string::npos) << text;

    box->click();
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Neither click may raise an alert.
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(Autostarting, AFolderThatCannotBeWrittenIsToldAndTheBoxStaysOff)
{
    // The configuration folder is a file: nothing can go below it.
    writeFile(config_.path() / "blocked", "");
    // Replaces the folder that SetUp set, so the autostart folder would have to go below a plain
    // file.
    setenv("XDG_CONFIG_HOME", (config_.path() / "blocked").c_str(), 1);
    QCheckBox* box = autostartBox();
    box->click();
    EXPECT_FALSE(box->isChecked());
    // The alert is waited for rather than checked at once.
    ASSERT_TRUE(waitFor([] { return !alerts->alerts().empty(); }));
    EXPECT_EQ(alerts->alerts()[0].message, "message_autostart_not_changed");
}

}  // namespace tarnwick::test
