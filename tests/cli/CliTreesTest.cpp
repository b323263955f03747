// tarnwick-cli transfers run again after an interruption, the times they
// keep, their dry runs and the questions they ask.
#include "CliRunner.h"

#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <poll.h>
#include <pty.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// 2020-01-02 03:04:05 UTC.
constexpr std::time_t oldTime = 1577934245;

// Sets both access and modification time to `when`, with zero nanoseconds; an ASSERT failing
// inside this void helper returns only from the helper, not from the test.
void setTime(const fs::path& path, std::time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Whole seconds of the modification time, or -1 when stat fails, so a missing file fails the
// comparison with oldTime instead of matching it.
std::time_t timeOf(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}

// Every file and folder below `root`: content, time and inode, so that a
// file fetched again shows even when its bytes are the same.
std::map<std::string, std::string> localTree(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    // The error_code overloads stop the walk at the first error instead of throwing, so a missing
    // root gives an empty map.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        // Keys are relative to root, e.g. "sub/b.txt", or "tree/a.txt" when root is the folder
        // above tree.
        const std::string name = fs::relative(it->path(), root).string();
        struct stat info {};
        ::stat(it->path().c_str(), &info);
        // A folder maps to "/" alone, so only its presence is compared; a file maps to its bytes,
        // a "|", its modification second, a "|" and its inode.
        tree[name] = it->is_directory() ? std::string("/")
                                        : readFile(it->path()) + "|" + std::to_string(info.st_mtim.tv_sec) + "|" + std::to_string(info.st_ino);
    }
    return tree;
}

// The line of a JSON listing that holds `name`.
std::string jsonLine(const std::string& listing, const std::string& name)
{
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"" + name + "\"") != std::string::npos)
            return line;
    return {};
}

class CliTrees : public ::testing::Test {
protected:
    // One service and fault file serve every test in the suite; each test then works in its own
    // remote folder named after it.
    static void SetUpTestSuite()
    {
        ReferenceService::Options options;
        faults = new TempDir;
        options.faultsFile = (faults->path() / "rules").string();
        writeFile(options.faultsFile, "");
        service = new ReferenceService(options);
        // Company acme has two users, both members of share crew, which
        // EditPermissionComesFromItsOwnOption writes into.
        service->addCompany("acme");
        service->policy("acme", "x-zks-use-save-password", "1");
        service->addUser("acme", "alice", "secret-a", "Alice A");
        service->addUser("acme", "bob", "secret-b", "Bob B");
        service->addShare("acme", "crew", {"alice", "bob"});
    }

    static void TearDownTestSuite()
    {
        // The service goes before the folder that holds its rules file.
        delete service;
        service = nullptr;
        delete faults;
        faults = nullptr;
    }

    void SetUp() override
    {
        // An ASSERT failing in SetUp skips the test body.
        ASSERT_TRUE(service->running());
        cli = std::make_unique<CliRunner>(signedIn("alice", "secret-a"));
        // The per-test folder keeps tests apart and lets fault rules name this test's files by
        // name().
        remote = "My Folder/" + name();
        ASSERT_EQ(cli->run({"mkdir", remote}).status, 0);
    }

    // Clears the rules even after a failure, so a fault never carries into the next test.
    void TearDown() override { setFaults(""); }

    static void setFaults(const std::string& rules) { writeFile(faults->path() / "rules", rules); }
    static std::string name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // Each home gets its own TempDir in homes_, kept alive for the whole test; useHttps is 0 and
    // no certificate path is set.
    CliRunner signedIn(const std::string& user, const std::string& password)
    {
        homes_.push_back(std::make_unique<TempDir>());
        CliRunner runner((homes_.back()->path() / "home").string());
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"serverIP", "127.0.0.1"},
            {"serverPort", std::to_string(service->storagePort())},
            {"loginServerIP", "127.0.0.1"},
            {"loginServerPort", std::to_string(service->authPort())},
            {"useHttps", "0"},
        };
        for (const auto& [field, value] : fields)
            EXPECT_EQ(runner.run({"config", "set", field, value}).status, 0) << field;
        const auto login = runner.run({"login", "acme", user, "--password-stdin"}, password + "\n");
        EXPECT_EQ(login.status, 0) << login.err;
        return runner;
    }

    // tree/a.txt, tree/sub/b.txt and tree/sub/c.txt, all dated 2020.
    fs::path makeTree()
    {
        const fs::path tree = work_.path() / "tree";
        fs::create_directories(tree / "sub");
        // Each file is written before it is backdated, because writing it would set its time
        // again.
        for (const auto& [file, content] : {std::pair{"a.txt", "alpha\n"}, {"sub/b.txt", "bravo\n"}, {"sub/c.txt", "charlie\n"}}) {
            writeFile(tree / file, content);
            setTime(tree / file, oldTime);
        }
        return tree;
    }

    // Every entry below `folder` as `ls --json` gives it, the version stamp
    // and date included, so that a file sent again shows.
    std::map<std::string, std::string> remoteTree(const std::string& folder)
    {
        std::map<std::string, std::string> tree;
        // The plain and JSON listings are read in step, one line per entry in the same order; the
        // walk ends at the shorter listing.
        const auto names = cli->run({"ls", folder});
        const auto json = cli->run({"ls", "--json", folder});
        std::istringstream nameLines(names.out);
        std::istringstream jsonLines(json.out);
        std::string entry, record;
        while (std::getline(nameLines, entry) && std::getline(jsonLines, record)) {
            tree[folder + "/" + entry] = record;
            // A name ending in "/" is a folder; its slash is dropped and it is walked in turn,
            // adding keys such as "My Folder/T/tree/sub/b.txt".
            if (entry.ends_with("/"))
                tree.merge(remoteTree(folder + "/" + entry.substr(0, entry.size() - 1)));
        }
        return tree;
    }

    std::string remoteText(const std::string& path)
    {
        // The destination "-" sends the file to standard output, which the test compares.
        const auto got = cli->run({"get", path, "-"});
        EXPECT_EQ(got.status, 0) << path << "\n" << got.err;
        return got.out;
    }

    static inline ReferenceService* service = nullptr;
    static inline TempDir* faults = nullptr;
    std::unique_ptr<CliRunner> cli;
    std::string remote;
    // Local working folder of the current test, holding the trees and download targets.
    TempDir work_;

private:
    std::vector<std::unique_ptr<TempDir>> homes_;
};

}  // namespace

TEST_F(CliTrees, TimesGoUpAndComeDownWithTheFiles)
{
    const fs::path tree = makeTree();
    // One put takes a folder and a file together, so remote holds tree/ and a.txt.
    const auto put = cli->run({"put", tree.string(), (tree / "a.txt").string(), remote});
    ASSERT_EQ(put.status, 0) << put.err;
    // The service lists the time the file had, not the time of the upload;
    // the long listing shows it in local time.
    std::tm local{};
    localtime_r(&oldTime, &local);
    char shown[32];
    // Minute precision, e.g. "2020-01-02 03:04" when the local zone is UTC.
    std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M", &local);
    // Each listing passes when at least one entry in it shows the old time.
    for (const std::string& folder : {remote, remote + "/tree", remote + "/tree/sub"}) {
        const auto listed = cli->run({"ls", "-l", folder});
        EXPECT_NE(listed.out.find(shown), std::string::npos) << folder << "\n" << listed.out;
    }

    const fs::path back = work_.path() / "back";
    fs::create_directories(back);
    // Getting a folder into an existing folder makes back/tree; getting a file to a new path gives
    // the copy that name.
    ASSERT_EQ(cli->run({"get", remote + "/tree", back.string()}).status, 0);
    ASSERT_EQ(cli->run({"get", remote + "/a.txt", (back / "single.txt").string()}).status, 0);
    for (const fs::path& file : {back / "tree" / "a.txt", back / "tree" / "sub" / "b.txt", back / "single.txt"})
        EXPECT_EQ(timeOf(file), oldTime) << file;
}

TEST_F(CliTrees, AnInterruptedUploadFinishesWhenRunAgain)
{
    const fs::path tree = makeTree();
    // Only c.txt under this test's folder is failed, so the first run sends part of the tree and
    // then stops.
    setFaults("* /FILE/" + name() + "/tree/sub/c\\.txt status 500\n");
    // With --retries 0 a single failure ends the run.
    const auto first = cli->run({"--retries", "0", "put", tree.string(), remote});
    ASSERT_NE(first.status, 0) << first.err;
    setFaults("");
    const auto again = cli->run({"put", tree.string(), remote});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(remoteText(remote + "/tree/sub/c.txt"), "charlie\n");
    // Snapshot after the completed upload; the reruns below are compared against it.
    const auto before = remoteTree(remote);

    // A local file changed since differs from what went up; the others
    // match and are not sent again.
    writeFile(tree / "a.txt", "alpha, changed\n");
    // --no declines every replacement; the run still exits 0 and names a.txt on stderr as kept.
    const auto declined = cli->run({"--no", "put", tree.string(), remote});
    EXPECT_EQ(declined.status, 0) << declined.err;
    EXPECT_NE(declined.err.find("a.txt"), std::string::npos) << declined.err;
    EXPECT_EQ(remoteText(remote + "/tree/a.txt"), "alpha\n");
    // An unchanged remote tree shows that b.txt and c.txt were not sent again either.
    EXPECT_EQ(remoteTree(remote), before);

    const auto replaced = cli->run({"--yes", "put", tree.string(), remote});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(remoteText(remote + "/tree/a.txt"), "alpha, changed\n");
    auto after = remoteTree(remote);
    // after[] gives an empty record for a missing entry, so a lost file shows as a mismatch and
    // does not throw like at() would.
    for (const char* same : {"/tree/sub/b.txt", "/tree/sub/c.txt"})
        EXPECT_EQ(after[remote + same], before.at(remote + same)) << same;
}

TEST_F(CliTrees, AnInterruptedDownloadFinishesWhenRunAgain)
{
    const fs::path tree = makeTree();
    ASSERT_EQ(cli->run({"put", tree.string(), remote}).status, 0);
    // Made by the first run; the reruns find it under the folder's own name.
    const fs::path back = work_.path() / "down" / "tree";
    setFaults("* /FILE/" + name() + "/tree/sub/c\\.txt status 500\n");
    const auto first = cli->run({"--retries", "0", "get", remote + "/tree", back.string()});
    ASSERT_NE(first.status, 0) << first.err;
    setFaults("");
    const auto again = cli->run({"get", remote + "/tree", back.string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(back / "sub" / "c.txt"), "charlie\n");
    // The reruns fill back itself, not a second tree folder inside it.
    EXPECT_FALSE(fs::exists(back / "tree"));
    const auto before = localTree(back);

    writeFile(back / "a.txt", "alpha, edited here\n");
    // The local edit to a.txt is declined and kept.
    const auto declined = cli->run({"--no", "get", remote + "/tree", back.string()});
    EXPECT_EQ(declined.status, 0) << declined.err;
    EXPECT_NE(declined.err.find("a.txt"), std::string::npos) << declined.err;
    EXPECT_EQ(readFile(back / "a.txt"), "alpha, edited here\n");

    const auto replaced = cli->run({"--yes", "get", remote + "/tree", back.string()});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(readFile(back / "a.txt"), "alpha\n");
    auto after = localTree(back);
    // Only a.txt is fetched again; b.txt and c.txt keep their bytes, time and inode.
    for (const char* same : {"sub/b.txt", "sub/c.txt"})
        EXPECT_EQ(after[same], before.at(same)) << same;
}

// A destination of another name that the first run made is that run's copy
// too; a folder the user had before still takes the folder inside it.
TEST_F(CliTrees, AnInterruptedDownloadUnderAnotherNameFinishesWhenRunAgain)
{
    const fs::path tree = makeTree();
    ASSERT_EQ(cli->run({"put", tree.string(), remote}).status, 0);
    const fs::path back = work_.path() / "down" / "backup";
    setFaults("* /FILE/" + name() + "/tree/sub/c\\.txt status 500\n");
    const auto first = cli->run({"--retries", "0", "get", remote + "/tree", back.string()});
    ASSERT_NE(first.status, 0) << first.err;
    setFaults("");
    // Two reruns, because each must recognise backup as the first run's copy, not as a folder the
    // user made.
    for (int run = 0; run < 2; ++run) {
        const auto again = cli->run({"get", remote + "/tree", back.string()});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(readFile(back / "sub" / "c.txt"), "charlie\n");
        EXPECT_FALSE(fs::exists(back / "tree")) << "run " << run << " made a second copy inside the first";
    }

    // mine exists before any get, so the tree goes inside it as mine/tree.
    const fs::path mine = work_.path() / "mine";
    fs::create_directories(mine);
    ASSERT_EQ(cli->run({"get", remote + "/tree", mine.string()}).status, 0);
    EXPECT_EQ(readFile(mine / "tree" / "sub" / "c.txt"), "charlie\n");
}

// --yes answers whether to replace, never whether others may edit: that
// comes from --edit-permission, the same for put, cp and mv, and without it
// and without a terminal new files in a shared folder stay narrow.
TEST_F(CliTrees, EditPermissionComesFromItsOwnOption)
{
    const std::string shared = "Shared Folder/crew/" + name();
    ASSERT_EQ(cli->run({"mkdir", shared}).status, 0);
    const fs::path tree = makeTree();
    // b.txt and c.txt go up first as sources for the cp and mv cases.
    ASSERT_EQ(cli->run({"put", (tree / "sub" / "b.txt").string(), (tree / "sub" / "c.txt").string(), remote}).status, 0);
    struct Case {
        std::vector<std::string> args;
        const char* name;
        const char* permission;
    } cases[] = {
        {{"--yes", "put", (tree / "a.txt").string(), shared}, "a.txt", "\"EditPermission\":false"},
        {{"--yes", "cp", "--edit-permission", "on", remote + "/b.txt", shared}, "b.txt", "\"EditPermission\":true"},
        {{"--yes", "mv", "--edit-permission=on", remote + "/c.txt", shared}, "c.txt", "\"EditPermission\":true"},
    };
    for (const auto& c : cases) {
        const auto run = cli->run(c.args);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        // Listing the single file path gives just that file's record.
        const auto listed = cli->run({"ls", "--json", shared + "/" + c.name});
        EXPECT_NE(listed.out.find(c.permission), std::string::npos) << c.name << "\n" << listed.out;
    }
}

// A dry run prints one line per action and a summary, and changes nothing
// on the service or on disk, whatever --yes says.
TEST_F(CliTrees, DryRunsChangeNothing)
{
    const fs::path tree = makeTree();
    // Before the dry runs: remotely there is the tree and an empty folder other; locally a.txt is
    // changed and new.txt added.
    ASSERT_EQ(cli->run({"put", tree.string(), remote}).status, 0);
    ASSERT_EQ(cli->run({"mkdir", remote + "/other"}).status, 0);
    writeFile(tree / "a.txt", "alpha, changed\n");
    writeFile(tree / "new.txt", "new\n");
    const fs::path back = work_.path() / "back";
    fs::create_directories(back);
    ASSERT_EQ(cli->run({"get", remote + "/tree", back.string()}).status, 0);
    // The downloaded copy gets an edited b.txt and loses c.txt, so a get would replace one file
    // and fetch the other.
    writeFile(back / "tree" / "sub" / "b.txt", "bravo, edited here\n");
    fs::remove(back / "tree" / "sub" / "c.txt");

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"--yes", "put", "--dry-run", tree.string(), remote}, {"replace " + remote + "/tree/a.txt", "-> " + remote + "/tree/new.txt"}},
        {{"--yes", "get", "--dry-run", remote + "/tree", back.string()},
         {"replace " + (back / "tree" / "sub" / "b.txt").string(), "get " + (back / "tree" / "sub" / "c.txt").string()}},
        {{"--yes", "rm", "--dry-run", remote + "/tree"}, {"rm " + remote + "/tree"}},
        {{"--yes", "cp", "--dry-run", remote + "/tree/a.txt", remote + "/other"}, {"cp "}},
        {{"--yes", "mv", "--dry-run", remote + "/tree/a.txt", remote + "/other"}, {"mv "}},
        {{"mkdir", "--dry-run", remote + "/made"}, {"mkdir " + remote + "/made"}},
        {{"--yes", "rm", "--dry-run", remote + "/tree/a.txt", remote + "/other"},
         {"rm " + remote + "/tree/a.txt", "rm " + remote + "/other (the folder"}},
        {{"mkdir", "-p", "--dry-run", remote + "/tree/x/y", remote + "/z"},
         {"mkdir " + remote + "/tree/x\n", "mkdir " + remote + "/tree/x/y\n", "mkdir " + remote + "/z\n", "3 folders to make"}},
    };
    // The snapshots are taken after setup, so any change a dry run made would show.
    const auto remoteBefore = remoteTree(remote);
    const auto localBefore = localTree(back);
    for (const auto& c : cases) {
        const auto run = cli->run(c.args);
        // c.args[1] only labels the failure; it is the command word for most cases.
        EXPECT_EQ(run.status, 0) << c.args[1] << "\n" << run.err;
        for (const auto& line : c.lines)
            EXPECT_NE(run.out.find(line), std::string::npos) << c.args[1] << "\n" << run.out;
        // Every dry run ends its output with a summary starting "dry run: ".
        EXPECT_NE(run.out.find("dry run: "), std::string::npos) << c.args[1] << "\n" << run.out;
        EXPECT_EQ(remoteTree(remote), remoteBefore) << c.args[1];
        EXPECT_EQ(localTree(back), localBefore) << c.args[1];
    }

    // Declining a deletion keeps the folder and is no failure.
    const auto kept = cli->run({"--no", "rm", remote + "/tree"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("kept " + remote + "/tree, not deleted"), std::string::npos) << kept.err;
    EXPECT_EQ(remoteTree(remote), remoteBefore);
}

// A file of the same size and time but other bytes is taken as the same on
// a rerun; --checksum reads the other side's bytes and catches it, both
// ways, and leaves the files that match exactly as they were.
TEST_F(CliTrees, ChecksumComparesTheBytes)
{
    const fs::path tree = makeTree();
    ASSERT_EQ(cli->run({"put", tree.string(), remote}).status, 0);
    const fs::path back = work_.path() / "back";
    fs::create_directories(back);
    ASSERT_EQ(cli->run({"get", remote + "/tree", back.string()}).status, 0);
    const fs::path mine = back / "tree" / "a.txt";
    // The time the earlier get gave the copy, put back after the rewrite.
    const std::time_t listed = timeOf(mine);
    // Same length, one byte different, same time: size and time see no difference.
    writeFile(mine, "alphA\n");
    setTime(mine, listed);
    // The local b.txt gets the same treatment against its uploaded copy, with the time makeTree
    // gave it.
    writeFile(tree / "sub" / "b.txt", "bravO\n");
    setTime(tree / "sub" / "b.txt", oldTime);
    const auto localBefore = localTree(back);
    const auto remoteBefore = remoteTree(remote);
    // The listed records, version stamps included, of the files that match.
    const auto records = [&] {
        return cli->run({"ls", "--json", remote + "/tree"}).out + jsonLine(cli->run({"ls", "--json", remote + "/tree/sub"}).out, "c.txt");
    };
    const std::string matchingBefore = records();

    struct Case {
        std::vector<std::string> args;
        std::string differs;
    };
    const std::vector<Case> cases = {
        {{"get", remote + "/tree", back.string()}, mine.string()},
        {{"put", tree.string(), remote}, remote + "/tree/sub/b.txt"},
    };
    for (const auto& c : cases) {
        // Size and time alone see nothing to do.
        const auto plain = cli->run(c.args);
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(localTree(back), localBefore) << c.args[0];
        EXPECT_EQ(remoteTree(remote), remoteBefore) << c.args[0];

        // Builds "--yes <command> --checksum --dry-run" followed by the command's remaining
        // arguments.
        std::vector<std::string> dry = {"--yes", c.args[0], "--checksum", "--dry-run"};
        dry.insert(dry.end(), c.args.begin() + 1, c.args.end());
        const auto told = cli->run(dry);
        EXPECT_EQ(told.status, 0) << told.err;
        // The replacement must be the first line of output, with the differing path right after
        // "replace ".
        EXPECT_EQ(told.out.find("replace "), 0u) << told.out;
        EXPECT_EQ(told.out.substr(0, told.out.find('\n')), "replace " + c.differs) << told.out;
        // The other two files of the tree match byte for byte.
        EXPECT_NE(told.out.find("2 unchanged"), std::string::npos) << told.out;
        EXPECT_EQ(localTree(back), localBefore) << c.args[0];
        EXPECT_EQ(remoteTree(remote), remoteBefore) << c.args[0];
    }

    const auto fetched = cli->run({"--yes", "get", "--checksum", remote + "/tree", back.string()});
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(readFile(mine), "alpha\n");
    auto localAfter = localTree(back);
    // Only the fetched a.txt changes; every other entry keeps its content, time and inode.
    EXPECT_NE(localAfter["tree/a.txt"], localBefore.at("tree/a.txt"));
    localAfter.erase("tree/a.txt");
    auto localExpected = localBefore;
    localExpected.erase("tree/a.txt");
    EXPECT_EQ(localAfter, localExpected);

    const auto sent = cli->run({"--yes", "put", "--checksum", tree.string(), remote});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(remoteText(remote + "/tree/sub/b.txt"), "bravO\n");
    // The checked upload replaced only b.txt, so the other records are as before.
    EXPECT_EQ(records(), matchingBefore);
}

// Ctrl-C while a question waits at the terminal cancels it and stops the
// command at once with the stop status; nothing is replaced, and the stop
// is not told as a file kept.
TEST_F(CliTrees, CtrlCAtAQuestionStopsTheCommand)
{
    const fs::path tree = makeTree();
    // a.txt goes up twice, at remote/a.txt and inside remote/tree, and the tree is fetched into
    // back.
    ASSERT_EQ(cli->run({"put", (tree / "a.txt").string(), tree.string(), remote}).status, 0);
    const fs::path back = work_.path() / "back";
    fs::create_directories(back);
    ASSERT_EQ(cli->run({"get", remote + "/tree", back.string()}).status, 0);
    // Both sides now differ, so each command asks whether to replace.
    writeFile(tree / "a.txt", "alpha, changed\n");
    writeFile(back / "tree" / "a.txt", "alpha, mine\n");

    struct Case {
        std::vector<std::string> args;
        std::string question;
    };
    const std::vector<Case> cases = {
        {{"put", (tree / "a.txt").string(), remote}, "Replace " + remote + "/a.txt?"},
        {{"get", remote + "/tree", back.string()}, "Replace " + (back / "tree" / "a.txt").string() + "?"},
    };
    for (const auto& c : cases) {
        int terminal = -1;
        // forkpty gives the child a terminal, so the question is asked instead of being answered
        // by default.
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child uses the signed-in data home of cli, and English prompts so the question
            // text matches.
            setenv("XDG_DATA_HOME", cli->dataHome().c_str(), 1);
            setenv("LANGUAGE", "en", 1);
            const std::string binary = std::string(TARNWICK_BIN_DIR) + "/tarnwick-cli";
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const auto& arg : c.args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            // Reached only when execv fails; _exit keeps the child from going on with the parent's
            // test code.
            _exit(127);
        }
        // Waits for the prompt, then interrupts.
        std::string screen;
        bool interrupted = false;
        // The reading is capped at 30 seconds; each poll waits 100 ms.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            pollfd output{terminal, POLLIN, 0};
            if (::poll(&output, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            // A read of zero or less ends the loop, as when the child has closed the terminal.
            if (n <= 0)
                break;
            screen.append(buffer, static_cast<size_t>(n));
            // Output can arrive in pieces, so the whole screen so far is searched for the prompt
            // and the question, and SIGINT is sent only once.
            if (!interrupted && screen.find("? ") != std::string::npos && screen.find(c.question) != std::string::npos) {
                ::kill(pid, SIGINT);
                interrupted = true;
            }
        }
        int status = 0;
        // A command still waiting at its question is the failure shown below.
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ::close(terminal);
        EXPECT_TRUE(interrupted) << c.args[0] << "\n" << screen;
        EXPECT_TRUE(WIFEXITED(status)) << c.args[0] << "\n" << screen;
        // 4 is the stop status this test requires.
        EXPECT_EQ(WEXITSTATUS(status), 4) << c.args[0] << "\n" << screen;
        // A stop must not be reported as a file kept.
        EXPECT_EQ(screen.find("kept"), std::string::npos) << c.args[0] << "\n" << screen;
    }
    // Neither side was replaced: the remote a.txt keeps its old bytes and the local copy keeps its
    // edit.
    EXPECT_EQ(remoteText(remote + "/a.txt"), "alpha\n");
    EXPECT_EQ(readFile(back / "tree" / "a.txt"), "alpha, mine\n");
}
