/*
 * Tests the one-instance guard on a Unix socket in a temporary folder: the first claim gets the
 * file lists of later starts through its activated signal, a socket file left by a dead client
 * does not block a new claim, and the built client does not load Qt's network library. Through the
 * delegate it also checks that files handed to a running client are uploaded when signed in and
 * bring the login window with a sign-in alert when signed out.
 */
#include "UiFixture.h"

#include "ui/browser/FileWindowController.h"
#include "ui/desktop/SingleInstance.h"
#include "ui/dialogs/LoginWindowController.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tarnwick::test {

namespace {

class OneInstance : public UiTest {
protected:
    // A second start, as its own process would make it, beside this one.
    static bool secondStart(const QString& socket, const QStringList& files)
    {
        // The value -1 means the claim has not returned. It runs on its own thread so this one can
        // keep turning the event loop with waitFor, where the running instance answers, while the
        // claim talks to it.
        std::atomic<int> first{-1};
        std::thread start([&] { first = SingleInstance(socket).claim(files) ? 1 : 0; });
        waitFor([&] { return first != -1; });
        start.join();
        // claim is true only for the start that takes the socket; a later start gets false.
        return first == 1;
    }

    // Each test gets a fresh folder, so the socket path starts out unused.
    TempDir runtime_;
    const QString socket_ = QString::fromStdString((runtime_ / "tarnwick.socket").string());
};

}  // namespace

TEST_F(OneInstance, ASecondStartHandsItsFilesToTheRunningClientAndLeaves)
{
    SingleInstance running(socket_);
    ASSERT_TRUE(running.claim({}));
    std::vector<QStringList> handed;
    QObject::connect(&running, &SingleInstance::activated, [&](const QStringList& files) { handed.push_back(files); });

    // A blank, non-ASCII characters and a newline in the names check that the list comes through
    // unchanged; an empty list is handed over as an empty list too.
    const QStringList files{"/home/kim/a b.txt", "/home/kim/日本語.txt", "/home/kim/line\nbreak.txt"};
    EXPECT_FALSE(secondStart(socket_, files)) << "the second start leaves";
    EXPECT_FALSE(secondStart(socket_, {}));
    // activated arrives through the event loop, so the test waits for both lists.
    ASSERT_TRUE(waitFor([&] { return handed.size() == 2; }));
    EXPECT_EQ(handed[0], files);
    EXPECT_EQ(handed[1], QStringList{});
}

// A client that died leaves its socket behind; the next start takes over.
TEST_F(OneInstance, ASocketLeftByADeadClientDoesNotStopTheNextStart)
{
    // Binding and closing without listen or unlink leaves a socket file that nobody accepts on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.toUtf8().constData());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(socket_.toStdString()));

    SingleInstance next(socket_);
    EXPECT_TRUE(next.claim({}));
    EXPECT_FALSE(secondStart(socket_, {}));
}

// The one-instance socket is a plain Unix socket: starting the client loads
// no network library of Qt's for it, nor what that library loads in turn.
TEST_F(OneInstance, TheClientStartsWithoutQtsNetworkLibrary)
{
    const std::string client = std::string(TARNWICK_BIN_DIR) + "/tarnwick";
    ASSERT_TRUE(std::filesystem::exists(client));
    // LD_TRACE_LOADED_OBJECTS=1 makes the dynamic loader list the libraries the program would load
    // and exit without running it; the path is shell-quoted for popen.
    FILE* listing = ::popen(("LD_TRACE_LOADED_OBJECTS=1 " + ReferenceService::shellQuote(client)).c_str(), "r");
    ASSERT_TRUE(listing);
    std::string libraries;
    char line[512];
    while (std::fgets(line, sizeof line, listing))
        libraries += line;
    EXPECT_EQ(::pclose(listing), 0);
    // Finding the widgets library shows the listing worked, so the missing network libraries
    // count.
    EXPECT_NE(libraries.find("libQt6Widgets"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Network"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libproxy"), std::string::npos) << libraries;
}

TEST_F(OneInstance, FilesGivenToTheRunningClientGoUpIntoTheFolderShown)
{
    ASSERT_TRUE(signInAndWaitForFileWindow());
    const auto file = local->path() / "given at start.txt";
    writeFile(file, "handed over");
    // anotherStart is how the running client receives a later start's files.
    delegate->anotherStart({QString::fromStdString(file.string())});
    EXPECT_TRUE(waitFor([] { return rowNamed(0, "given at start.txt") >= 0; })) << "uploaded into My Folder";
}

TEST_F(OneInstance, SignedOutTheLoginWindowComesForwardAndSaysToSignInFirst)
{
    const auto file = local->path() / "too early.txt";
    writeFile(file, "x");
    delegate->anotherStart({QString::fromStdString(file.string())});
    EXPECT_TRUE(delegate->loginWindow()->loginWindow()->isVisible());
    ASSERT_TRUE(waitFor([] { return !alerts->alerts().empty(); }));
    EXPECT_EQ(alerts->alerts()[0].title, "message_sign_in_to_upload");
}

}  // namespace tarnwick::test
