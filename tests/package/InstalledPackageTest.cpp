#include "support/Process.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"
#include "TarnwickVersion.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

const fs::path kBuild = fs::path(TARNWICK_BIN_DIR).parent_path();

bool have(const std::string& tool)
{
    return runCommand("command -v " + tool + " >/dev/null") == 0;
}

std::string quote(const fs::path& path)
{
    return ReferenceService::shellQuote(path.string());
}

// The three packages as a user installs them, unpacked into a root of their
// own: what is missing from a package is missing here.
class InstalledPackages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cpack") || !have("dpkg-deb") || !have("dpkg-shlibdeps") || !fs::exists(kBuild / "CPackConfig.cmake"))
            GTEST_SKIP() << "the packages cannot be built here";
        if (!fs::exists(fs::path(TARNWICK_BIN_DIR) / "tarnwick"))
            GTEST_SKIP() << "built without the desktop client, so without its package";
        std::string out;
        // gzip instead of the packages' xz: the same files, made quicker.
        const int status =
            runCommand("cd " + quote(kBuild) + " && cpack -G DEB -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip -B " + quote(work_ / "debs"), &out);
        ASSERT_EQ(status, 0) << out;
        for (const char* package : {"tarnwick", "tarnwick-cli", "tarnwick-server"}) {
            const std::string deb = quote(work_ / "debs") + "/" + package + "_*.deb";
            std::string unpacked;
            ASSERT_EQ(runCommand("dpkg-deb -x " + deb + " " + quote(root()), &unpacked), 0) << package << ": " << unpacked;
            std::string version;
            runCommand("dpkg-deb -f " + deb + " Version", &version);
            EXPECT_EQ(version, std::string(TarnwickVersion::number) + "\n") << package;
        }
    }

    fs::path root() const { return work_ / "root"; }
    std::string run(const std::string& command, int* status)
    {
        std::string out;
        // Exported, so that every program of a pipeline keeps to the work folder.
        *status = runCommand("cd " + quote(work_.path()) + " && export HOME=" + quote(work_.path()) + " XDG_DATA_HOME=" + quote(work_ / "data") +
                                 " QT_QPA_PLATFORM=offscreen && " + command,
                             &out);
        return out;
    }

    TempDir work_;
};

TEST_F(InstalledPackages, ProgramsRunAndFindTheirFilesFromTheInstalledTree)
{
    const std::string bin = quote(root() / "usr/bin");
    struct Case {
        std::string command;
        std::string says;
    } cases[] = {
        {bin + "/tarnwick-cli --version", "tarnwick-cli "},
        {bin + "/tarnwick-cli --help", "exit status:"},
        {bin + "/tarnwick-server --help", "tarnwick-server serve --data DIR"},
        {bin + "/tarnwick-server --version", "tarnwick-server "},
        {"timeout 60 " + bin + "/tarnwick --version", "tarnwick "},
        {"timeout 60 " + bin + "/tarnwick --help", "--version"},
        // Tab after "tarnwick-cli l" with the installed completion.
        {"bash -c 'source " + (root() / "usr/share/bash-completion/completions/tarnwick-cli").string() + "; COMP_WORDS=(" +
             (root() / "usr/bin/tarnwick-cli").string() + " l); COMP_CWORD=1; _tarnwick_cli; echo \"${COMPREPLY[*]}\"'",
         "lock login logout ls"},
    };
    for (const auto& c : cases) {
        int status = -1;
        const std::string out = run(c.command, &status);
        EXPECT_EQ(status, 0) << c.command << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.command << "\n" << out;
    }
    for (const char* file :
         {"usr/share/applications/tarnwick.desktop", "usr/share/metainfo/org.tarnwick.Tarnwick.metainfo.xml",
          "usr/share/icons/hicolor/scalable/apps/tarnwick.svg", "usr/share/icons/hicolor/48x48/apps/tarnwick.png",
          "usr/share/icons/hicolor/128x128/apps/tarnwick.png", "usr/share/man/man1/tarnwick.1.gz", "usr/share/man/man1/tarnwick-cli.1.gz",
          "usr/share/man/man1/tarnwick-server.1.gz", "usr/share/zsh/vendor-completions/_tarnwick-cli", "usr/share/doc/tarnwick/copyright",
          "usr/share/doc/tarnwick-cli/changelog.gz", "usr/share/doc/tarnwick-server/copyright"})
        EXPECT_TRUE(fs::is_regular_file(root() / file)) << file;
}

// The command line's keyring module is private to tarnwick-cli: installing
// or removing a package runs no ldconfig and offers no library to link.
TEST_F(InstalledPackages, NoPackageRegistersALibrary)
{
    for (const char* package : {"tarnwick", "tarnwick-cli", "tarnwick-server"}) {
        const fs::path control = work_ / "control" / package;
        fs::create_directories(control.parent_path());
        std::string out;
        ASSERT_EQ(runCommand("dpkg-deb -e " + quote(work_ / "debs") + "/" + package + "_*.deb " + quote(control), &out), 0) << out;
        EXPECT_FALSE(fs::exists(control / "shlibs")) << package;
        out.clear();
        runCommand("grep -l ldconfig " + quote(control) + "/*", &out);
        EXPECT_EQ(out, "") << package;
    }
}

// The installed tarnwick-cli, asked to forget a password, reaches the
// keyring through the module the desktop client's package installs.
TEST_F(InstalledPackages, TheCommandLineLoadsItsKeyringModuleFromTheInstalledTree)
{
    const std::string cli = quote(root() / "usr/bin/tarnwick-cli");
    int status = -1;
    // No service listens on port 9: the sign-in fails, the account stays.
    for (const char* setting : {"serverIP 127.0.0.1", "serverPort 9", "loginServerIP 127.0.0.1", "loginServerPort 9"}) {
        const std::string out = run(cli + " config set " + setting, &status);
        ASSERT_EQ(status, 0) << setting << "\n" << out;
    }
    run("echo secret | " + cli + " login acme alice --password-stdin", &status);
    const std::string out = run("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent LD_DEBUG=files " + cli + " logout", &status);
    EXPECT_NE(out.find(root().string() + "/usr/lib/"), std::string::npos) << out;
    EXPECT_NE(out.find("tarnwick-cli-keyring.so [0];  dynamically loaded by"), std::string::npos) << out;
}

}  // namespace
}  // namespace tarnwick::test
