// tarnwick-cli where a race, a planted link, a bad local entry or several
// items at once could lose data or read as success.
#include "CliRunner.h"

#include "local/Digest.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string md5(const fs::path& file)
{
    return Digest::fileMD5(file.string()).value_or("missing");
}

class CliIntegrity : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ReferenceService::Options options;
        faults = new TempDir;
        options.faultsFile = (faults->path() / "rules").string();
        writeFile(options.faultsFile, "");
        service = new ReferenceService(options);
        service->addCompany("acme");
        service->policy("acme", "x-zks-use-save-password", "1");
        service->addUser("acme", "alice", "secret-a", "Alice A");
    }

    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
        delete faults;
        faults = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(service->running());
        home_ = std::make_unique<TempDir>();
        CliRunner configured((home_->path() / "home").string());
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"serverIP", "127.0.0.1"},
            {"serverPort", std::to_string(service->storagePort())},
            {"loginServerIP", "127.0.0.1"},
            {"loginServerPort", std::to_string(service->authPort())},
            {"useHttps", "0"},
        };
        for (const auto& [field, value] : fields)
            ASSERT_EQ(configured.run({"config", "set", field, value}).status, 0) << field;
        const auto login = configured.run({"login", "acme", "alice", "--password-stdin"}, "secret-a\n");
        ASSERT_EQ(login.status, 0) << login.err;
        cli = std::make_unique<CliRunner>(configured);
        remote = "My Folder/" + name();
        ASSERT_EQ(cli->run({"mkdir", remote}).status, 0);
    }

    void TearDown() override { writeFile(faults->path() / "rules", ""); }

    static std::string name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // A local file of `content` named `file`, in a folder of its own.
    fs::path localFile(const std::string& file, const std::string& content)
    {
        const fs::path path = work_.path() / std::to_string(made_++) / file;
        fs::create_directories(path.parent_path());
        writeFile(path, content);
        return path;
    }

    void upload(const fs::path& file, const std::string& folder)
    {
        const auto put = cli->run({"--yes", "put", file.string(), folder});
        ASSERT_EQ(put.status, 0) << put.err;
    }

    static inline ReferenceService* service = nullptr;
    static inline TempDir* faults = nullptr;
    std::unique_ptr<CliRunner> cli;
    std::string remote;
    TempDir work_;

private:
    std::unique_ptr<TempDir> home_;
    int made_ = 0;
};

}  // namespace

TEST_F(CliIntegrity, AFolderDownloadNeverSplicesTwoVersions)
{
    ASSERT_EQ(cli->run({"mkdir", remote + "/mix"}).status, 0);
    const std::string before = bytesOf(3 * 1048576, 11);
    const std::string after = bytesOf(3 * 1048576, 12);
    upload(localFile("m.bin", before), remote + "/mix");

    // Every range of the file is slow; the file is replaced once the first
    // range is on disk, so later ranges would come from the new version.
    writeFile(faults->path() / "rules", "GET /FILE/" + name() + "/mix/m\\.bin$ delay 2000\n");
    const fs::path out = work_.path() / "out";
    CliRun got;
    std::thread download([&] { got = cli->run({"get", remote + "/mix", out.string()}); });
    const auto until = std::chrono::steady_clock::now() + 60s;
    auto firstRangeWritten = [&] {
        std::error_code error;
        const auto size = fs::file_size(out / "m.bin", error);
        return !error && size >= 1048576;
    };
    while (std::chrono::steady_clock::now() < until && !firstRangeWritten())
        std::this_thread::sleep_for(20ms);
    upload(localFile("m.bin", after), remote + "/mix");
    download.join();

    EXPECT_EQ(got.status, 7) << got.err;
    // Whatever stays on disk is one version whole, never a mixture.
    if (fs::exists(out / "m.bin")) {
        const std::string kept = readFile(out / "m.bin");
        EXPECT_TRUE(kept == before || kept == after) << kept.size();
    }
}

TEST_F(CliIntegrity, ALinkPlantedAtTheTemporaryNameIsNotFollowed)
{
    const std::string content = bytesOf(70000, 13);
    upload(localFile("m2.bin", content), remote);
    const fs::path victim = work_.path() / "victim";
    writeFile(victim, "keep me");
    const fs::path target = work_.path() / "out.bin";
    // The link carries the process id the download will have (exec keeps it).
    const std::string plant = "ln -s '" + victim.string() + "' '" + target.string() + ".tarnwick-part-'$$ && exec \"$0\" \"$@\"";
    const auto got = cli->through({"sh", "-c", plant}).run({"get", remote + "/m2.bin", target.string()});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(readFile(victim) == "keep me") << fs::file_size(victim);
    EXPECT_EQ(md5(target), Digest::MD5DigestString(content));
}

TEST_F(CliIntegrity, AnUnreadableEntryIsNamedAndTheRestOfTheFolderGoesUp)
{
    const fs::path tree = work_.path() / "sp2";
    fs::create_directories(tree / "sub");
    writeFile(tree / "a.txt", "alpha");
    writeFile(tree / "sub" / "b.txt", "beta");
    fs::create_symlink(work_.path() / "nowhere", tree / "dangling");
    // A pipe would never end.
    ASSERT_EQ(mkfifo((tree / "sub" / "pipe").c_str(), 0600), 0);
    // Root reads every file whatever its mode.
    const bool modesHold = geteuid() != 0;
    writeFile(tree / "secret.txt", "not for reading");
    fs::permissions(tree / "secret.txt", fs::perms::none);
    const auto put = cli->run({"put", tree.string(), remote});
    EXPECT_NE(put.status, 0);
    for (const std::string skipped : {"dangling", "pipe"})
        EXPECT_NE(put.err.find(skipped), std::string::npos) << skipped << "\n" << put.err;
    if (modesHold) {
        EXPECT_NE(put.err.find("secret.txt"), std::string::npos) << put.err;
    }
    fs::permissions(tree / "secret.txt", fs::perms::owner_all);
    EXPECT_EQ(cli->run({"ls", remote + "/sp2"}).out, modesHold ? "sub/\na.txt\n" : "sub/\na.txt\nsecret.txt\n");
    EXPECT_EQ(cli->run({"ls", remote + "/sp2/sub"}).out, "b.txt\n");
}

TEST_F(CliIntegrity, SeveralItemsEndWithTheFirstFailure)
{
    ASSERT_EQ(cli->run({"mkdir", remote + "/src"}).status, 0);
    ASSERT_EQ(cli->run({"mkdir", remote + "/dst"}).status, 0);
    upload(localFile("A.txt", "new A"), remote + "/src");
    upload(localFile("B.txt", "new B"), remote + "/src");
    upload(localFile("B.txt", "old B"), remote + "/dst");

    // B exists in dst and nobody answers the question: B stays where it was.
    const auto moved = cli->run({"mv", remote + "/src/A.txt", remote + "/src/B.txt", remote + "/dst"});
    EXPECT_EQ(moved.status, 5) << moved.err;
    EXPECT_EQ(cli->run({"ls", remote + "/src"}).out, "B.txt\n");
    EXPECT_EQ(cli->run({"ls", remote + "/dst"}).out, "A.txt\nB.txt\n");
}

TEST_F(CliIntegrity, TwoSourcesOfOneNameAreRefused)
{
    ASSERT_EQ(cli->run({"mkdir", remote + "/Newer"}).status, 0);
    upload(localFile("hello.txt", "older hello"), remote);
    upload(localFile("hello.txt", "newer hello"), remote + "/Newer");
    const fs::path into = work_.path() / "into";
    fs::create_directories(into);
    const auto got = cli->run({"get", remote + "/hello.txt", remote + "/Newer/hello.txt", into.string()});
    EXPECT_NE(got.status, 0);
    EXPECT_NE(got.err.find("hello.txt"), std::string::npos) << got.err;
    EXPECT_FALSE(fs::exists(into / "hello.txt"));
}

TEST_F(CliIntegrity, APrintTheServiceRefusesIsAFailure)
{
    // The print service takes files up to 20 MiB.
    upload(localFile("big.pdf", std::string(21 * 1048576, 'p')), remote);
    const auto printed = cli->run({"print", remote + "/big.pdf", "--password", "1234"});
    EXPECT_NE(printed.status, 0) << printed.err;
    EXPECT_EQ(cli->run({"prints"}).out.find("big.pdf"), std::string::npos);
}

// A folder of the tree whose listing keeps failing fails the download and is
// named, rather than its files being left out without a word.
TEST_F(CliIntegrity, AFolderThatCannotBeListedFailsTheDownload)
{
    const fs::path tree = work_.path() / "tree";
    fs::create_directories(tree / "sub");
    writeFile(tree / "top.txt", "top");
    writeFile(tree / "sub" / "inner.txt", "inner");
    upload(tree, remote);
    const std::pair<const char*, const char*> cases[] = {{"server error", "status 500"}, {"dropped reply", "drop-reply 0"}};
    int round = 0;
    for (const auto& [what, action] : cases) {
        SCOPED_TRACE(what);
        writeFile(faults->path() / "rules", "GET /FOLDER/" + name() + "/tree/sub " + action + "\n");
        const fs::path out = work_.path() / ("out" + std::to_string(round++));
        const auto got = cli->run({"--retries", "1", "get", remote + "/tree", out.string()});
        EXPECT_NE(got.status, 0) << got.err;
        EXPECT_FALSE(fs::exists(out / "sub" / "inner.txt"));
        EXPECT_NE(got.err.find((out / "sub").string()), std::string::npos) << got.err;
    }
}

// Several files into one folder: each local file already there is asked
// about, by its path, and kept unless the answer replaces it. Keeping it is
// the user's choice; a question nobody answered is not.
TEST_F(CliIntegrity, SeveralFilesIntoAFolderAskBeforeReplacingALocalFile)
{
    upload(localFile("readme.txt", "server readme"), remote);
    upload(localFile("old.txt", "server old"), remote);
    struct Case {
        const char* answer;
        int status;
        const char* readme;
    } cases[] = {
        {"--no", 0, "MINE\n"},
        {"--yes", 0, "server readme"},
        // No terminal and no answer given: nothing of the user's is replaced.
        {"", 5, "MINE\n"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const fs::path into = work_.path() / ("d" + std::to_string(round++));
        fs::create_directories(into);
        writeFile(into / "readme.txt", "MINE\n");
        // -v shows the questions --yes answers as well.
        std::vector<std::string> args{"-v", "get", remote + "/readme.txt", remote + "/old.txt", into.string()};
        if (*c.answer)
            args.insert(args.begin(), c.answer);
        const auto got = cli->run(args);
        EXPECT_EQ(got.status, c.status) << got.err;
        EXPECT_NE(got.err.find((into / "readme.txt").string()), std::string::npos) << got.err;
        EXPECT_EQ(readFile(into / "readme.txt"), c.readme);
        EXPECT_EQ(readFile(into / "old.txt"), "server old");
    }
}

// A pipe or a device at the destination is written into and stays; a link
// is followed to the file it names; "-" is standard output.
TEST_F(CliIntegrity, ADownloadWritesIntoWhatTheDestinationNames)
{
    const std::string content = bytesOf(300000, 21);
    upload(localFile("a.bin", content), remote);
    const std::string file = remote + "/a.bin";

    // A pipe, read while the download writes it.
    const fs::path pipe = work_.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Held so that the reader can be let go whatever takes the pipe's name.
    const int held = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::string piped;
    std::thread reader([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[65536];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            piped.append(buffer, static_cast<size_t>(n));
        ::close(fd);
    });
    const auto intoPipe = cli->run({"--yes", "get", file, pipe.string()});
    // Should the download never open the pipe, the reader is let go.
    if (const int fd = ::open(("/proc/self/fd/" + std::to_string(held)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
        ::close(fd);
    reader.join();
    ::close(held);
    EXPECT_EQ(intoPipe.status, 0) << intoPipe.err;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_TRUE(piped == content) << piped.size();

    // A link to a file of the user's elsewhere: the file gets the copy, the link stays.
    const fs::path elsewhere = work_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    writeFile(elsewhere / "real.bin", "earlier");
    const fs::path link = work_.path() / "link.bin";
    fs::create_symlink(elsewhere / "real.bin", link);
    const auto throughLink = cli->run({"--yes", "get", file, link.string()});
    EXPECT_EQ(throughLink.status, 0) << throughLink.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(md5(elsewhere / "real.bin"), Digest::MD5DigestString(content));

    const auto toOutput = cli->run({"get", file, "-"});
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_TRUE(toOutput.out == content) << toOutput.out.size();

    // A device like /dev/null, made here: only root may make one.
    const fs::path null = work_.path() / "null";
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here";
    const auto intoDevice = cli->run({"--yes", "get", file, null.string()});
    EXPECT_EQ(intoDevice.status, 0) << intoDevice.err;
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(null)));
}

// Output nobody can read is no success: the listing, its JSON form, the
// account line and a file fetched to standard output all fail when standard
// output cannot take them.
TEST_F(CliIntegrity, OutputThatCannotBeWrittenFailsTheCommand)
{
    upload(localFile("seen.txt", "seen"), remote);
    const auto full = cli->through({"sh", "-c", "exec \"$0\" \"$@\" > /dev/full"});
    const std::vector<std::string> commands[] = {
        {"ls", remote},
        {"ls", "--json", remote},
        {"whoami"},
        {"get", remote + "/seen.txt", "-"},
    };
    for (const auto& args : commands) {
        const auto run = full.run(args);
        EXPECT_EQ(run.status, 74) << args[0] << " " << args.back();
        EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos) << run.err;
    }
    // A reader that has gone (`| head`) is a pipeline doing what it was
    // told: the command fails without a word, as the shell's own tools do.
    const auto gone =
        cli->through({"env", "PERL_BADLANG=0", "perl", "-e", "pipe(R, W) or die; close R; open(STDOUT, '>&', W) or die; exec @ARGV or die"});
    for (const auto& args : {std::vector<std::string>{"ls", remote}, std::vector<std::string>{"get", remote + "/seen.txt", "-"}}) {
        const auto run = gone.run(args);
        EXPECT_EQ(run.status, 74) << args[0];
        EXPECT_EQ(run.err, "") << args[0];
    }
}

// A script of commands fails when any of its commands failed, and stops at
// the first failure when asked to.
TEST_F(CliIntegrity, AShellSessionEndsWithItsFirstFailure)
{
    const std::string script = "ls \"" + remote + "/missing\"\nmkdir \"" + remote + "/later\"\n";
    const auto goesOn = cli->run({"shell"}, script);
    EXPECT_EQ(goesOn.status, 9) << goesOn.err;
    EXPECT_EQ(cli->run({"ls", remote}).out, "later/\n");

    const std::string stopping = "ls \"" + remote + "/missing\"\nmkdir \"" + remote + "/not-made\"\n";
    const auto stops = cli->run({"shell", "--stop-on-error"}, stopping);
    EXPECT_EQ(stops.status, 9) << stops.err;
    EXPECT_EQ(cli->run({"ls", remote}).out, "later/\n");
}

// A registration tells its print number, or why the service will not print it.
TEST_F(CliIntegrity, APrintSaysItsNumberOrItsFailure)
{
    upload(localFile("note.txt", "print me"), remote);
    upload(localFile("drawing.xyz", "no converter for this"), remote);
    const auto printed = cli->run({"print", remote + "/note.txt"});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_TRUE(std::regex_match(printed.out, std::regex("Print number: [0-9]{8}\n"))) << printed.out;

    const auto refused = cli->run({"print", remote + "/drawing.xyz"});
    EXPECT_NE(refused.status, 0) << refused.out;
    EXPECT_NE(refused.err.find("could not be registered (code 3)"), std::string::npos) << refused.err;
    // Nothing before that says it went well.
    EXPECT_EQ(refused.err.find("has been registered"), std::string::npos) << refused.err;
}
