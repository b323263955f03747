// tarnwick-cli mount against the reference service: plain tools and system
// calls through the mount, bytes checked on the service with tarnwick-cli.
#include "cli/CliRunner.h"

#include "local/Digest.h"
#include "support/Process.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Quotes the path for the shell, as every path placed in a runCommand line must be, since the
// trees here hold spaces and non-ASCII names.
std::string quote(const fs::path& path)
{
    return ReferenceService::shellQuote(path.string());
}

// Every file and folder below `root` by its relative path: a file's bytes,
// or "/" for a folder.
std::map<std::string, std::string> treeOf(const fs::path& root)
{
    // The result is a std::map, so two trees compare equal only when they hold the same relative
    // names with the same bytes, whatever order the iterator visits them in.
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(item.path(), root).string();
        tree[name] = item.is_directory() ? std::string("/") : readFile(item.path());
    }
    return tree;
}

std::string md5(const fs::path& file)
{
    // An unreadable file gives the text "missing", so a failure shows in the output as that word
    // instead of a digest.
    return Digest::fileMD5(file.string()).value_or("missing");
}

// Why mounting cannot be tried here, or empty.
std::string mountUnavailable()
{
    // Gives the first thing that is missing, so the fixture's SetUp can skip each test with that
    // reason instead of failing it.
    if (!fs::exists("/dev/fuse"))
        return "/dev/fuse is missing";
    if (runCommand("command -v fusermount3") != 0)
        return "fusermount3 is missing";
    return {};
}

// One `tarnwick-cli mount` in the foreground, unmounted when it goes, even
// when the test failed midway.
class Mounted {
public:
    // Starts the mount through env, so the child gets this user's XDG_DATA_HOME and an English
    // locale whatever the test process has. --write-back 0 comes first and the caller's options
    // follow it.
    Mounted(const std::string& home, fs::path point, const std::vector<std::string>& options) : point_(std::move(point))
    {
        fs::create_directories(point_);
        std::vector<std::string> argv = {"env",
                                         "XDG_DATA_HOME=" + home,
                                         "LANG=en_US.UTF-8",
                                         "LANGUAGE=en",
                                         std::string(TARNWICK_BIN_DIR) + "/tarnwick-cli",
                                         "mount",
                                         point_.string(),
                                         "--write-back",
                                         "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        process_ = Process(argv);
        // Ready only when the first line the process prints is exactly the mounted-at message for
        // this point. Any other line, or none within the wait, leaves ready_ false, and unmount
        // then only stops the process.
        ready_ = process_.readLine(60) == "mounted at " + point_.string();
    }
    // Runs on every exit from a test, including an ASSERT that returns early, so no mount outlives
    // its test.
    ~Mounted() { unmount(); }

    bool ready() const { return ready_; }
    Process& process() { return process_; }
    // Gives a path inside the mount, so tests can write *mounted / "My Folder".
    fs::path operator/(const std::string& path) const { return point_ / path; }

    // Unmounts and waits for the uploads still pending; the exit status.
    int unmount()
    {
        // Later calls return the first status, so the destructor after an explicit unmount does
        // nothing more.
        if (done_)
            return status_;
        done_ = true;
        if (!ready_) {
            // A mount that never came up has nothing to detach, so its process is stopped and the
            // status stays -1.
            process_.stop(10);
            return status_;
        }
        // Tries a plain unmount first. If that fails, a lazy one detaches the point even while it
        // is busy, so the wait below can return.
        runCommand("fusermount3 -u " + quote(point_) + " || fusermount3 -u -z " + quote(point_));
        const int status = process_.wait();
        // A process ended by a signal, as after SIGKILL, gives -1 instead of an exit code.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    fs::path point_;
    Process process_;
    // Set once in the constructor, from the first output line.
    bool ready_ = false;
    // True after the first unmount, whichever path it took.
    bool done_ = false;
    // -1 until an exit code is known.
    int status_ = -1;
};

class Mount : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One service serves the whole suite, which is why each test works below a folder named
        // after itself.
        ReferenceService::Options options;
        options.https = true;
        requests = new TempDir;
        // The service logs each request to one file and reads fault rules from another. Both live
        // in a folder the suite owns; rangesAsked reads the log and setFaults writes the rules.
        options.extraArgs = {"--request-log", (requests->path() / "log").string()};
        options.faultsFile = (requests->path() / "faults").string();
        service = new ReferenceService(options);
        service->addCompany("acme");
        service->policy("acme", "x-zks-use-save-password", "1");
        // Only alice gets a quota, 50 MiB (50 << 20 bytes), which DfShowsTheQuota reads back.
        service->addUser("acme", "alice", "secret-a", "Alice A", false, 50ll << 20);
        service->addUser("acme", "bob", "secret-b", "Bob B");
        service->addUser("acme", "carol", "secret-c", "Carol C");
        // alice and bob share team. In board, bob is in the first list and alice in the second,
        // and the tests expect alice's writes there to be refused.
        service->addShare("acme", "team", {"alice", "bob"});
        service->addShare("acme", "board", {"bob"}, {"alice"});
    }

    static void TearDownTestSuite()
    {
        // The service goes first, then the folder holding its log and fault files.
        delete service;
        service = nullptr;
        delete requests;
        requests = nullptr;
    }

    // The Range headers of the service's GET requests for paths holding `name`.
    static std::vector<std::string> rangesAsked(const std::string& name)
    {
        std::vector<std::string> ranges;
        // Reads the whole log on each call. Tests that want only the requests of one step first
        // empty the log by writing it blank.
        std::istringstream lines(readFile(requests->path() / "log"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("GET ", 0) == 0 && line.find(name) != std::string::npos)
                ranges.push_back(line.substr(line.rfind(' ') + 1));
        return ranges;
    }

    static void setFaults(const std::string& rules) { writeFile(requests->path() / "faults", rules); }

    // Clears any fault rules so they cannot reach the next test on the shared service.
    void TearDown() override { setFaults(""); }

    void SetUp() override
    {
        // Runs before each test body, so a machine without FUSE skips the suite test by test.
        if (const auto why = mountUnavailable(); !why.empty())
            GTEST_SKIP() << why;
    }

    CliRunner signedIn(const std::string& user, const std::string& password)
    {
        // Each sign-in gets its own home and replaces home_, so mount() always runs as the user
        // signed in last: signing in bob and then alice gives alice's mount.
        dirs_.push_back(std::make_unique<TempDir>());
        home_ = (dirs_.back()->path() / "home").string();
        CliRunner cli(home_);
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"serverIP", "127.0.0.1"},
            {"serverPort", std::to_string(service->storagePort())},
            {"loginServerIP", "127.0.0.1"},
            {"loginServerPort", std::to_string(service->authPort())},
            {"useHttps", "1"},
            {"caCertificatePath", service->certFile()},
        };
        // Points the client at the local service over HTTPS, with the service's own certificate,
        // before signing in.
        for (const auto& [field, value] : fields)
            EXPECT_EQ(cli.run({"config", "set", field, value}).status, 0) << field;
        // The password is fed on standard input, ending with a newline.
        const auto login = cli.run({"login", "acme", user, "--password-stdin"}, password + "\n");
        EXPECT_EQ(login.status, 0) << login.err;
        return cli;
    }

    fs::path local(const std::string& name)
    {
        // A fresh folder per call, kept until the test object goes, so repeated names such as
        // "mnt" or "copy" never collide.
        dirs_.push_back(std::make_unique<TempDir>());
        return dirs_.back()->path() / name;
    }

    std::unique_ptr<Mounted> mount(const std::vector<std::string>& options = {})
    {
        auto mounted = std::make_unique<Mounted>(home_, local("mnt"), options);
        // Uses EXPECT rather than ASSERT because an ASSERT cannot return a value. Callers then
        // ASSERT ready() themselves.
        EXPECT_TRUE(mounted->ready());
        return mounted;
    }

    // Gives each test's remote folder a name that no other test uses on the shared service.
    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    static inline ReferenceService* service = nullptr;
    static inline TempDir* requests = nullptr;
    std::string home_;

private:
    std::vector<std::unique_ptr<TempDir>> dirs_;
};

TEST_F(Mount, ShowsBothTreesAndCopiesATreeOutByteForByte)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path tree = local("tree");
    fs::create_directories(tree / "下位");
    writeFile(tree / "a.txt", "alpha\n");
    // 3,000,000 bytes spans several of the mount's blocks, and the empty file checks a copy of
    // nothing.
    writeFile(tree / "下位" / "日本語 名前.bin", bytesOf(3'000'000, 1));
    writeFile(tree / "empty", "");
    // put uploads the local tree as a folder named tree inside remote.
    ASSERT_EQ(cli.run({"put", tree.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    std::string listing;
    ASSERT_EQ(runCommand("ls " + quote(mounted->operator/("")), &listing), 0);
    // The mount's root lists just the two top folders.
    EXPECT_EQ(listing, "My Folder\nShared Folder\n");

    const fs::path inside = *mounted / remote / "tree";
    const fs::path copy = local("copy");
    std::string said;
    // cp -r walks the tree through the mount, and each copy must match its source by digest.
    ASSERT_EQ(runCommand("cp -r " + quote(inside) + " " + quote(copy), &said), 0) << said;
    for (const auto* name : {"a.txt", "下位/日本語 名前.bin", "empty"})
        EXPECT_EQ(md5(copy / name), md5(tree / name)) << name;
    const fs::path rsynced = local("rsynced");
    // rsync is tried only where it is installed.
    if (runCommand("command -v rsync") == 0) {
        ASSERT_EQ(runCommand("rsync -a " + quote(inside) + "/ " + quote(rsynced), &said), 0) << said;
        EXPECT_EQ(md5(rsynced / "下位/日本語 名前.bin"), md5(tree / "下位/日本語 名前.bin"));
    }

    struct stat st {};
    ASSERT_EQ(::stat((inside / "a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 6);
    // Files show mode 0644 and a single link, and have a modification time.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_NE(st.st_mtime, 0);
    // Two readers at once see the same bytes.
    const int first = ::open((inside / "下位/日本語 名前.bin").c_str(), O_RDONLY);
    const int second = ::open((inside / "下位/日本語 名前.bin").c_str(), O_RDONLY);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    std::string a(4096, '\0'), b(4096, '\0');
    // Both descriptors read 4096 bytes at offset 2,000,000, inside the second 1 MiB block
    // (1,048,576 to 2,097,151), and both must match the source there.
    EXPECT_EQ(::pread(first, a.data(), a.size(), 2'000'000), 4096);
    EXPECT_EQ(::pread(second, b.data(), b.size(), 2'000'000), 4096);
    EXPECT_EQ(a, bytesOf(3'000'000, 1).substr(2'000'000, 4096));
    EXPECT_EQ(a, b);
    ::close(first);
    ::close(second);
    // Unmounting explicitly lets the test check the exit status, which the destructor ignores.
    EXPECT_EQ(mounted->unmount(), 0);
}

TEST_F(Mount, TailFetchesOnlyTheEndAndCatTheWholeFile)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path big = local("tailed.bin");
    const std::string bytes = bytesOf(20'000'000, 4);
    writeFile(big, bytes);
    ASSERT_EQ(cli.run({"put", big.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const fs::path file = *mounted / remote / "tailed.bin";
    // Only what the mount asks for counts.
    writeFile(requests->path() / "log", "");
    std::string tail;
    ASSERT_EQ(runCommand("tail -c 1000 " + quote(file), &tail), 0);
    EXPECT_EQ(tail, bytes.substr(bytes.size() - 1000));
    const auto asked = rangesAsked("tailed.bin");
    ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(asked);
    // The last 1000 bytes start at 19,999,000, inside the block that begins at 19 × 1,048,576 =
    // 19,922,944. One request runs from there to the last byte, 19,999,999, and nothing before it
    // is asked for.
    EXPECT_EQ(asked[0], "bytes=19922944-19999999");
    // The head alone: its first block.
    writeFile(requests->path() / "log", "");
    std::string head;
    ASSERT_EQ(runCommand("head -c 100 " + quote(file), &head), 0);
    EXPECT_EQ(head, bytes.substr(0, 100));
    // head -c 100 costs exactly one request: the first 1 MiB block, bytes 0 to 1,048,575.
    EXPECT_EQ(rangesAsked("tailed.bin"), std::vector<std::string>{"bytes=0-1048575"});

    const fs::path copy = local("copy.bin");
    // cat reads the whole file, which must still come through intact after the partial reads.
    ASSERT_EQ(runCommand("cat " + quote(file) + " > " + quote(copy)), 0);
    EXPECT_EQ(md5(copy), md5(big));
}

TEST_F(Mount, AReaderInOrderGetsEachPartAsItArrives)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const std::string bytes = bytesOf(24'000'000, 9);
    // Nothing of the file past its first 3 MB comes: what came before is
    // the reader's all the same, without waiting for the rest.
    const struct {
        std::string name;
        std::string faults;
    } cases[] = {
        // Every range past the first fails.
        {"ranges.bin", "status 500 from=3000000\n"},
        // The reply for the range after the first blocks breaks off inside
        // its piece, and going on from there fails.
        {"cut.bin", "status 500 from=3000000\nGET /FILE/" + testName() + "/cut\\.bin drop-reply 2000000 from=1048577 times=1\n"},
    };
    // Every file uploaded below holds the same bytes as big, so big's digest checks any of them.
    const fs::path big = local("streamed.bin");
    writeFile(big, bytes);
    for (const auto& c : cases) {
        const fs::path named = big.parent_path() / c.name;
        writeFile(named, bytes);
        ASSERT_EQ(cli.run({"put", named.string(), remote}).status, 0);
    }

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = *mounted / remote / c.name;
        // setFaults puts this file's GET prefix on the first rule only, which is why the cut
        // case's second rule carries its own prefix.
        setFaults("GET /FILE/" + testName() + "/" + c.name + " " + c.faults);
        std::string head;
        // 2,200,000 bytes lie within the first 3,000,000, the part the faults leave alone, so head
        // must get them even though the later ranges fail.
        ASSERT_EQ(runCommand("head -c 2200000 " + quote(file), &head), 0);
        // EXPECT_TRUE on a comparison keeps a mismatch from printing megabytes of bytes.
        EXPECT_TRUE(head == bytes.substr(0, 2'200'000));
    }

    // With the faults gone, the same file reads through whole.
    setFaults("");
    const fs::path copy = local("copy.bin");
    ASSERT_EQ(runCommand("cat " + quote(*mounted / remote / "ranges.bin") + " > " + quote(copy)), 0);
    EXPECT_EQ(md5(copy), md5(big));
}

// The furthest byte of the file that the service was asked for.
std::uint64_t furthestAsked(const std::vector<std::string>& ranges)
{
    // Each range "bytes=a-b" counts as reaching b + 1, so "bytes=0-1048575" gives 1,048,576. An
    // empty list gives 0.
    std::uint64_t furthest = 0;
    for (const auto& range : ranges)
        furthest = std::max<std::uint64_t>(furthest, std::stoull(range.substr(range.find('-') + 1)) + 1);
    return furthest;
}

// Reads [from, from + size) of the open file in order, 64 KiB at a time, as
// far as it goes; the bytes read, and the errno of a read that failed.
std::string readInOrder(int fd, std::uint64_t from, std::uint64_t size, int& error)
{
    std::string got;
    error = 0;
    char buffer[65536];
    while (got.size() < size) {
        // Reads at most 64 KiB, or what is left of size. pread leaves the descriptor's own offset
        // untouched.
        const ssize_t read = ::pread(fd, buffer, std::min<std::uint64_t>(sizeof buffer, size - got.size()), static_cast<off_t>(from + got.size()));
        if (read <= 0) {
            // End of file stops the loop with error 0; only a failed read sets it.
            error = read < 0 ? errno : 0;
            break;
        }
        got.append(buffer, static_cast<size_t>(read));
    }
    return got;
}

TEST_F(Mount, AReaderInOrderIsFetchedOnlyAWindowAhead)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path big = local("long.bin");
    // 80,000,000 bytes is far beyond the bound below, so fetching the whole file would fail the
    // test.
    const std::string bytes = bytesOf(80'000'000, 12);
    writeFile(big, bytes);
    ASSERT_EQ(cli.run({"put", big.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    writeFile(requests->path() / "log", "");
    const int fd = ::open((*mounted / remote / "long.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A reader going through the file from its start, paused after 3 MB:
    // the mount holds no more than a window of it ahead, not the whole file.
    int error = 0;
    EXPECT_TRUE(readInOrder(fd, 0, 3'000'000, error) == bytes.substr(0, 3'000'000));
    const auto asked = rangesAsked("long.bin");
    // 3,000,000 + 40 MiB = 44,943,040: the furthest byte asked for may run at most 40 MiB past the
    // reader.
    EXPECT_LE(furthestAsked(asked), 3'000'000u + (40u << 20)) << ::testing::PrintToString(asked);
    // Going on, it gets the rest whole.
    EXPECT_TRUE(readInOrder(fd, 3'000'000, bytes.size(), error) == bytes.substr(3'000'000));
    EXPECT_EQ(error, 0);
    ::close(fd);
}

// The nice value of each thread of process `pid` by its id, as top -H
// shows it.
std::map<pid_t, int> niceOfThreads(pid_t pid)
{
    std::map<pid_t, int> nice;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        // Each task's stat is one line. Its name field sits in parentheses and may itself hold
        // spaces or ')', hence the search for the last ')'.
        const std::string stat = readFile(task.path() / "stat");
        // After the name in parentheses: state, then fields 4 to 19 of
        // proc(5), the last of them the nice value.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        // Numbering starts at 3, the state. The loop stops at 19, the nice value, or sooner if the
        // line runs short.
        for (int at = 3; at <= 19 && fields >> field; ++at)
            if (at == 19)
                nice[std::stoi(task.path().filename().string())] = std::stoi(field);
    }
    return nice;
}

TEST_F(Mount, TheKernelAsksAReaderInOrderForNearlyAMegabyteAtATime)
{
    // The read_ahead_kb value checked below is expected to be set by the mount, which only root
    // may do.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may widen the kernel's read-ahead of a mount";
    signedIn("bob", "secret-b");
    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    // The kernel's read-ahead window is the size of its read requests: at
    // its default of 128 KiB a file read through costs eight round trips
    // through the mount for each megabyte.
    struct stat st {};
    ASSERT_EQ(::stat((*mounted / "My Folder").c_str(), &st), 0);
    // The mount's device number from st_dev names its entry under /sys/class/bdi as
    // <major>:<minor>, where read_ahead_kb lives.
    const fs::path setting = "/sys/class/bdi/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + "/read_ahead_kb";
    // 1000 KiB is 1,024,000 bytes, just under the 1,048,576 of a 1 MiB block; hence "nearly a
    // megabyte".
    EXPECT_EQ(readFile(setting), "1000\n");
}

TEST_F(Mount, TheRangesFetchedAheadOfAReaderGiveWayToTheThreadAnsweringIt)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path big = local("ahead.bin");
    const std::string bytes = bytesOf(60'000'000, 16);
    writeFile(big, bytes);
    ASSERT_EQ(cli.run({"put", big.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const int fd = ::open((*mounted / remote / "ahead.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Paused past the first block, the reader has ranges running ahead of
    // it (the file is longer than they may run ahead), each on a thread of
    // its own that yields to the one serving the kernel, which stays as
    // it was started.
    int error = 0;
    EXPECT_TRUE(readInOrder(fd, 0, 3'000'000, error) == bytes.substr(0, 3'000'000));
    const pid_t pid = mounted->process().pid();
    const auto nice = niceOfThreads(pid);
    // The main thread's id is the process id, and its nice value must still be 0.
    EXPECT_EQ(nice.at(pid), 0);
    // At least one thread at nice 5 shows that the read-ahead threads yield. The whole map is
    // printed on failure.
    EXPECT_GT(std::count_if(nice.begin(), nice.end(), [](const auto& thread) { return thread.second == 5; }), 0) << ::testing::PrintToString(nice);
    EXPECT_TRUE(readInOrder(fd, 3'000'000, bytes.size(), error) == bytes.substr(3'000'000));
    EXPECT_EQ(error, 0);
    ::close(fd);
}

// How many descriptors process `pid` holds of files in memory named `name`.
int memoryFilesOpen(pid_t pid, const std::string& name)
{
    int count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        // A memory file's descriptor links to "/memfd:<name>", followed by " (deleted)" from the
        // kernel, so a prefix match counts it. A descriptor that closes during the walk gives an
        // empty path through error and is not counted.
        if (fs::read_symlink(fd.path(), error).string().rfind("/memfd:" + name, 0) == 0)
            ++count;
    }
    return count;
}

TEST_F(Mount, TheBytesFetchedAheadOfAReaderLieInMemoryTheKernelTakesThemFromUntilItCloses)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path big = local("spliced.bin");
    const std::string bytes = bytesOf(30'000'000, 21);
    writeFile(big, bytes);
    ASSERT_EQ(cli.run({"put", big.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const pid_t pid = mounted->process().pid();
    // Read through in reads that end inside the ring's pieces and across
    // them: the kernel gets the bytes from a file in memory, so the mount
    // copies none of them itself.
    const int fd = ::open((*mounted / remote / "spliced.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int error = 0;
    EXPECT_TRUE(readInOrder(fd, 0, 5'000'000, error) == bytes.substr(0, 5'000'000));
    // One memory file holds the window for the one open reader.
    EXPECT_EQ(memoryFilesOpen(pid, "tarnwick-read-window"), 1);
    EXPECT_TRUE(readInOrder(fd, 5'000'000, bytes.size(), error) == bytes.substr(5'000'000));
    EXPECT_EQ(error, 0);
    ::close(fd);
    // The memory goes with the reader. The kernel tells of the close ahead
    // of the look-up after it, which the mount answers in turn.
    EXPECT_FALSE(fs::exists(*mounted / remote / "nothing-here"));
    // After the close, none is left.
    EXPECT_EQ(memoryFilesOpen(pid, "tarnwick-read-window"), 0);
}

TEST_F(Mount, AFileIsMappedIntoMemoryWholeSharedOrPrivate)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path big = local("mapped.bin");
    const std::string bytes = bytesOf(6'000'000, 17);
    writeFile(big, bytes);
    ASSERT_EQ(cli.run({"put", big.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    // As a program maps a file it reads (a database, a search tool), or the
    // loader a library; one descriptor of the same file is read in order
    // meanwhile, past its first block.
    const int reader = ::open((*mounted / remote / "mapped.bin").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    int error = 0;
    // The reader stops at 3,000,000, past its first block, so read-ahead is running while the maps
    // are made.
    EXPECT_TRUE(readInOrder(reader, 0, 3'000'000, error) == bytes.substr(0, 3'000'000));
    for (const int kind : {MAP_SHARED, MAP_PRIVATE}) {
        // A descriptor left open would keep the unmount waiting.
        const int fd = ::open((*mounted / remote / "mapped.bin").c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        // Each map covers the whole file from offset 0, read-only, once shared and once private.
        void* at = ::mmap(nullptr, bytes.size(), PROT_READ, kind, fd, 0);
        EXPECT_NE(at, MAP_FAILED) << kind << ": " << std::strerror(errno);
        if (at != MAP_FAILED) {
            // Comparing the mapped bytes touches every page, so each one is faulted in through the
            // mount.
            EXPECT_TRUE(std::string(static_cast<const char*>(at), bytes.size()) == bytes) << kind;
            ::munmap(at, bytes.size());
        }
        ::close(fd);
    }
    EXPECT_TRUE(readInOrder(reader, 3'000'000, bytes.size(), error) == bytes.substr(3'000'000));
    EXPECT_EQ(error, 0);
    ::close(reader);
}

TEST_F(Mount, AReaderJumpingAheadGetsTheBytesItAsksForWhileEarlierPiecesAreOnTheirWay)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path big = local("jumped.bin");
    const std::string bytes = bytesOf(60'000'000, 15);
    writeFile(big, bytes);
    ASSERT_EQ(cli.run({"put", big.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const int fd = ::open((*mounted / remote / "jumped.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // One of the pieces just past the reader comes late; the pieces that
    // will take their places, once the reader has jumped past them, come
    // later still.
    constexpr std::uint64_t mib = 1 << 20;
    // Each range from 34 MiB (35,651,584) on is held 2000 ms, and one range from 5,000,000 is held
    // 1000 ms, once. The reader reads 2,000,000 bytes, then jumps to 30 MiB (31,457,280) and reads
    // to the end.
    setFaults("GET /FILE/" + testName() + "/jumped\\.bin delay 2000 from=" + std::to_string(34 * mib) + "\n" + "GET /FILE/" + testName() +
              "/jumped\\.bin delay 1000 from=5000000 times=1\n");
    int error = 0;
    EXPECT_TRUE(readInOrder(fd, 0, 2'000'000, error) == bytes.substr(0, 2'000'000));
    // The read must still match byte for byte and end without error despite the delays.
    EXPECT_TRUE(readInOrder(fd, 30 * mib, bytes.size(), error) == bytes.substr(30 * mib));
    EXPECT_EQ(error, 0);
    ::close(fd);
}

TEST_F(Mount, AReaderGetsItsVersionWholeOrAnErrorNeverTwoSpliced)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("changing.bin");
    const std::string first = bytesOf(24'000'000, 13);
    writeFile(file, first);
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const int fd = ::open((*mounted / remote / "changing.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The ranges past 12 MB are held back until another client has put a
    // new version: they must not bring its bytes.
    setFaults("GET /FILE/" + testName() + "/changing\\.bin delay 4000 from=12000000 times=4\n");
    int error = 0;
    EXPECT_TRUE(readInOrder(fd, 0, 2'000'000, error) == first.substr(0, 2'000'000));
    writeFile(file, bytesOf(24'000'000, 14));
    ASSERT_EQ(cli.run({"--yes", "put", file.string(), remote}).status, 0);
    // Reads from 2,000,000 for the file's whole size, so it stops at end of file or at the first
    // failing read.
    const std::string rest = readInOrder(fd, 2'000'000, first.size(), error);
    ::close(fd);
    // The ranges the service had begun to answer may still bring the first
    // version whole; else the read fails where they end.
    EXPECT_TRUE(rest == first.substr(2'000'000, rest.size()));
    if (rest.size() < first.size() - 2'000'000) {
        EXPECT_EQ(error, EIO) << rest.size();
    }
}

TEST_F(Mount, ReadAheadAfterASeekFetchesAsFarAsTold)
{
    // Bob: the file is larger than Alice's quota leaves room for.
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path big = local("seeked.bin");
    const std::string bytes = bytesOf(30'000'000, 6);
    writeFile(big, bytes);
    ASSERT_EQ(cli.run({"put", big.string(), remote}).status, 0);

    // A reader (a player after a seek) reads 1 MB in order from byte 5 MB.
    // The kernel reads ahead of it by up to two of its windows of nearly a
    // megabyte, each rounded out to the mount's blocks.
    constexpr std::uint64_t from = 5'000'000, read = 1'000'000, mib = 1 << 20, kernel = 3 * mib;
    const struct {
        std::vector<std::string> options;
        std::uint64_t least, most;
    } cases[] = {
        {{}, from + read + 7 * mib, from + read + 8 * mib + kernel},
        {{"--read-ahead", "3M"}, from + read + 2 * mib, from + read + 3 * mib + kernel},
        {{"--read-ahead", "0"}, from + read, from + read + kernel},
    };
    // In each case the furthest byte asked for must lie between least and most. For --read-ahead
    // 3M that is from + read = 6,000,000 plus 2 MiB, up to plus 3 MiB and the kernel's 3 MiB. The
    // default's bounds follow the same pattern for 8 MiB. With 0, only the kernel reads ahead.
    for (const auto& c : cases) {
        auto mounted = mount(c.options);
        ASSERT_TRUE(mounted->ready());
        // Emptying the log for each case makes rangesAsked see only this mount's requests.
        writeFile(requests->path() / "log", "");
        const int fd = ::open((*mounted / remote / "seeked.bin").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string got(read, '\0');
        // Reads 1,000,000 bytes from 5,000,000 in 64 KiB steps, each required to be full. The last
        // step is 1,000,000 − 15 × 65,536 = 16,960 bytes.
        for (std::uint64_t at = 0; at < read; at += 65536)
            ASSERT_EQ(::pread(fd, got.data() + at, std::min<std::uint64_t>(65536, read - at), static_cast<off_t>(from + at)),
                      static_cast<ssize_t>(std::min<std::uint64_t>(65536, read - at)));
        ::close(fd);
        EXPECT_TRUE(got == bytes.substr(from, read));
        const auto asked = rangesAsked("seeked.bin");
        const auto furthest = furthestAsked(asked);
        EXPECT_GE(furthest, c.least) << ::testing::PrintToString(c.options) << ::testing::PrintToString(asked);
        EXPECT_LE(furthest, c.most) << ::testing::PrintToString(c.options) << ::testing::PrintToString(asked);
    }
}

TEST_F(Mount, AReadAheadSizeNotUnderstoodIsRefused)
{
    CliRunner cli = signedIn("alice", "secret-a");
    // Sizes the parser must refuse: an unknown suffix, a sign, a bare suffix, a fraction and a
    // huge count.
    for (const auto* size : {"8X", "-1M", "M", "1.5M", "99999999999G"}) {
        const auto refused = cli.run({"mount", local("mnt").string(), "--read-ahead", size});
        EXPECT_NE(refused.status, 0) << size;
        // The error must quote the size exactly as given.
        EXPECT_NE(refused.err.find("--read-ahead: '" + std::string(size) + "' is not understood"), std::string::npos) << refused.err;
    }
    // The option must also appear in the mount command's help.
    const auto help = cli.run({"help", "mount"});
    EXPECT_NE(help.out.find("--read-ahead SIZE"), std::string::npos) << help.out;
}

TEST_F(Mount, FullCacheModeKeepsWhatWasReadWithinItsLimits)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path files = local("files");
    fs::create_directories(files);
    writeFile(files / "one.bin", bytesOf(1'500'000, 11));
    writeFile(files / "two.bin", bytesOf(1'500'000, 12));
    ASSERT_EQ(cli.run({"put", (files / "one.bin").string(), (files / "two.bin").string(), remote}).status, 0);

    // Reads one file after another, each with its own cat; whether each
    // read asked the service for bytes.
    auto fetched = [&](Mounted& mounted, const std::vector<std::string>& names) {
        std::vector<bool> asked;
        for (const auto& name : names) {
            // Emptying the log before each cat makes rangesAsked count only that read's requests.
            writeFile(requests->path() / "log", "");
            std::string bytes;
            EXPECT_EQ(runCommand("cat " + quote(mounted / remote / name), &bytes), 0) << name;
            EXPECT_TRUE(bytes == readFile(files / name)) << name;
            // True when this read asked for any range, that is, when it was not served from the
            // cache.
            asked.push_back(!rangesAsked(name).empty());
        }
        return asked;
    };
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> reads;
        std::vector<bool> asked;
    } cases[] = {
        {{"--cache-mode", "full"}, {"one.bin", "one.bin", "two.bin", "one.bin"}, {true, false, true, false}},
        {{}, {"one.bin", "one.bin"}, {true, true}},
        {{"--cache-mode", "off"}, {"one.bin", "one.bin"}, {true, true}},
        {{"--cache-mode", "full", "--cache-max-age", "0"}, {"one.bin", "one.bin"}, {true, true}},
        {{"--cache-mode", "full", "--cache-max-size", "1M"}, {"one.bin", "one.bin"}, {true, true}},
        // Room for one file: the one read longest ago goes.
        {{"--cache-mode", "full", "--cache-max-size", "2M"}, {"one.bin", "two.bin", "two.bin", "one.bin"}, {true, true, false, true}},
    };
    // With full caching, the first read of each file fetches and repeats do not. Without the
    // option or with off, every read fetches, and age 0 keeps nothing. A 1M limit cannot hold a
    // 1,500,000-byte file. 2M holds one file, so reading two.bin pushes one.bin out and one.bin is
    // fetched again.
    for (const auto& c : cases) {
        auto mounted = mount(c.options);
        ASSERT_TRUE(mounted->ready());
        EXPECT_EQ(fetched(*mounted, c.reads), c.asked) << ::testing::PrintToString(c.options);
    }

    // A new version on the service is read anew once the listing shows it.
    auto mounted = mount({"--cache-mode", "full"});
    ASSERT_TRUE(mounted->ready());
    EXPECT_EQ(fetched(*mounted, {"one.bin", "one.bin"}), (std::vector<bool>{true, false}));
    writeFile(files / "one.bin", bytesOf(1'400'000, 13));
    ASSERT_EQ(cli.run({"--yes", "put", (files / "one.bin").string(), remote}).status, 0);
    // After the other client's put, SIGHUP makes the mount forget its listings, and it prints
    // "listings forgotten" once done. The next read fetches the new version once.
    mounted->process().signal(SIGHUP);
    ASSERT_EQ(mounted->process().readLine(60), "listings forgotten");
    EXPECT_EQ(fetched(*mounted, {"one.bin", "one.bin"}), (std::vector<bool>{true, false}));
}

TEST_F(Mount, WithoutACacheAFileIsWrittenInOrderFromItsStart)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("old.txt");
    writeFile(file, "old content\n");
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);
    const fs::path log = local("mount.log");
    // With --cache-mode off, the test expects writes to be taken only in order from byte 0 of a
    // file being written anew.
    auto mounted = mount({"--cache-mode", "off", "--log-file", log.string()});
    ASSERT_TRUE(mounted->ready());
    const fs::path at = *mounted / remote;

    // Out of order, appended to, or changed in the middle: refused, and the
    // service's file stays as it was.
    struct Case {
        std::string what;
        int flags;
        off_t offset;
    } refused[] = {
        {"a new file written at byte 100 first", O_WRONLY | O_CREAT | O_TRUNC, 100},
        {"an existing file appended to", O_WRONLY | O_APPEND, 0},
        {"an existing file changed at its start", O_WRONLY, 0},
    };
    for (const auto& c : refused) {
        // The O_CREAT case opens new.txt and the others open the existing old.txt. The open itself
        // succeeds; the refusal comes at the write.
        const int fd = ::open((at / (c.flags & O_CREAT ? "new.txt" : "old.txt")).c_str(), c.flags, 0644);
        ASSERT_GE(fd, 0) << c.what;
        errno = 0;
        // Each write fails whole with EOPNOTSUPP; none is partly taken.
        EXPECT_EQ(::pwrite(fd, "x", 1, c.offset), -1) << c.what;
        EXPECT_EQ(errno, EOPNOTSUPP) << c.what;
        ::close(fd);
    }
    // The log must name the refused file and say why.
    EXPECT_NE(readFile(log).find("old.txt: writing at byte 0 is not supported with --cache-mode off"), std::string::npos) << readFile(log);
    std::string said;
    // A shell redirect truncates the file and writes from byte 0 in order, which is accepted.
    ASSERT_EQ(runCommand("printf 'first\\nsecond\\n' > " + quote(at / "old.txt"), &said), 0) << said;
    ASSERT_EQ(mounted->unmount(), 0);

    const fs::path back = local("back");
    fs::create_directories(back);
    ASSERT_EQ(cli.run({"get", remote + "/old.txt", back.string()}).status, 0);
    EXPECT_EQ(readFile(back / "old.txt"), "first\nsecond\n");
    // new.txt is on the service, empty, from the O_CREAT | O_TRUNC open whose write was refused.
    EXPECT_EQ(cli.run({"ls", remote}).out, "new.txt\nold.txt\n");
}

TEST_F(Mount, TheLogLevelChoosesTheLinesWritten)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path seen = local("seen.txt");
    writeFile(seen, "seen\n");
    ASSERT_EQ(cli.run({"put", seen.string(), remote}).status, 0);
    struct Case {
        std::string level;
        bool refusal;
        bool upload;
        bool fetch;
    } cases[] = {
        {"error", true, false, false},
        {"info", true, true, false},
        {"debug", true, true, true},
    };
    // Each level gets its own mount and log file. Each kind of line shows from its level on: a
    // refusal at error, an upload at info, a fetch only at debug.
    for (const auto& c : cases) {
        const fs::path log = local("mount.log");
        auto mounted = mount({"--log-level", c.level, "--log-file", log.string()});
        ASSERT_TRUE(mounted->ready());
        const fs::path at = *mounted / remote;
        // A name beginning with a dot is refused, which writes the refusal line.
        EXPECT_LT(::mkdir((at / ".hidden").c_str(), 0755), 0);
        writeFile(at / (c.level + ".txt"), c.level);
        EXPECT_EQ(readFile(at / "seen.txt"), "seen\n");
        // Unmounting first waits for the upload, so its line is in the log before the log is read.
        ASSERT_EQ(mounted->unmount(), 0);
        const std::string lines = readFile(log);
        EXPECT_EQ(lines.find(".hidden: names beginning") != std::string::npos, c.refusal) << c.level << ": " << lines;
        EXPECT_EQ(lines.find(c.level + ".txt: uploaded") != std::string::npos, c.upload) << c.level << ": " << lines;
        EXPECT_EQ(lines.find("seen.txt: fetching bytes 0-") != std::string::npos, c.fetch) << c.level << ": " << lines;
    }
}

// One step applied the same way to a local folder and to the mount.
struct Step {
    std::string text;
    std::function<bool(const fs::path&)> apply;
};

Step randomStep(std::mt19937& random)
{
    // Ten names, files and folders alike and nested, so many steps fail on both sides (a file
    // where a folder is needed, a folder that is not empty). Those failures must match too.
    static const char* names[] = {"a", "b", "c", "d0", "d1", "d0/a", "d0/b", "d1/a", "d1/d2", "d1/d2/a"};
    auto pick = [&] { return std::string(names[random() % std::size(names)]); };
    // A size below most, possibly 0, with its own random seed.
    auto bytes = [&](size_t most) { return bytesOf(random() % most, static_cast<unsigned>(random())); };
    auto writeAt = [](const fs::path& file, int flags, const std::string& data, off_t offset) {
        const int fd = ::open(file.c_str(), flags, 0644);
        if (fd < 0)
            return false;
        // O_APPEND goes through write, which the kernel places at the end of the file; every other
        // write goes to its offset with pwrite.
        const bool written = (flags & O_APPEND ? ::write(fd, data.data(), data.size()) : ::pwrite(fd, data.data(), data.size(), offset)) ==
                             static_cast<ssize_t>(data.size());
        // A failed close fails the step, just as a short write does.
        return ::close(fd) == 0 && written;
    };
    const std::string a = pick();
    const std::string b = pick();
    // Eight operations. Each step captures its data, offset and names by value, so applying it
    // twice does the same thing on both sides.
    switch (random() % 8) {
    case 0: {
        const std::string data = bytes(6000);
        return {"write " + a, [=](const fs::path& root) { return writeAt(root / a, O_WRONLY | O_CREAT | O_TRUNC, data, 0); }};
    }
    case 1: {
        const std::string data = bytes(3000);
        const off_t offset = static_cast<off_t>(random() % 8000);
        return {"write " + a + " at " + std::to_string(offset), [=](const fs::path& root) { return writeAt(root / a, O_WRONLY, data, offset); }};
    }
    case 2: {
        const std::string data = bytes(2000);
        return {"append to " + a, [=](const fs::path& root) { return writeAt(root / a, O_WRONLY | O_APPEND, data, 0); }};
    }
    case 3: {
        const off_t size = static_cast<off_t>(random() % 9000);
        return {"truncate " + a + " to " + std::to_string(size), [=](const fs::path& root) { return ::truncate((root / a).c_str(), size) == 0; }};
    }
    case 4: return {"rename " + a + " to " + b, [=](const fs::path& root) { return ::rename((root / a).c_str(), (root / b).c_str()) == 0; }};
    case 5: return {"unlink " + a, [=](const fs::path& root) { return ::unlink((root / a).c_str()) == 0; }};
    case 6: return {"mkdir " + a, [=](const fs::path& root) { return ::mkdir((root / a).c_str(), 0755) == 0; }};
    default: return {"rmdir " + a, [=](const fs::path& root) { return ::rmdir((root / a).c_str()) == 0; }};
    }
}

TEST_F(Mount, ASeededRunOfOperationsEndsAsOnALocalDisk)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path disk = local("disk");
    fs::create_directories(disk);
    {
        auto mounted = mount();
        ASSERT_TRUE(mounted->ready());
        const fs::path at = *mounted / remote;
        // A fixed seed makes every run apply the same 400 steps.
        std::mt19937 random(20);
        int done = 0;
        for (int i = 0; i < 400; ++i) {
            const Step step = randomStep(random);
            const bool onDisk = step.apply(disk);
            const bool onMount = step.apply(at);
            // The mount must succeed or fail exactly where the local disk does.
            ASSERT_EQ(onMount, onDisk) << "step " << i << ": " << step.text;
            done += onDisk;
        }
        // A run that mostly failed would prove little.
        EXPECT_GT(done, 90);
        // Printed so that a run shows how much of the tree the steps exercised.
        std::cout << done << " of 400 steps changed the tree; it ends with " << treeOf(disk).size() << " entries\n";
        ASSERT_EQ(treeOf(at), treeOf(disk));
        // The unmount waits for the uploads, so the fresh mount below sees everything on the
        // service.
        ASSERT_EQ(mounted->unmount(), 0);
    }
    // What the service holds, seen through a mount that knows nothing yet.
    auto fresh = mount();
    ASSERT_TRUE(fresh->ready());
    EXPECT_EQ(treeOf(*fresh / remote), treeOf(disk));
}

TEST_F(Mount, DaemonReturnsOnceTheMountAnswers)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const fs::path point = local("mnt");
    fs::create_directories(point);
    const fs::path cache = local("cache");
    // --daemon returns once the mount answers, so the folder is checked right away, with no
    // waiting.
    const auto started = cli.run({"mount", point.string(), "--daemon", "--cache-dir", cache.string()});
    ASSERT_EQ(started.status, 0) << started.err;
    const bool answered = fs::is_directory(point / "My Folder");
    // A second mount on the same cache folder is refused, and the command
    // says why even with a log file, which the refusal comes before.
    const fs::path second = local("mnt2");
    fs::create_directories(second);
    const auto inUse = cli.run({"mount", second.string(), "--daemon", "--cache-dir", cache.string(), "--log-file", local("log").string()});
    // No Mounted object owns this daemon mount, so the test unmounts it itself, before any of its
    // checks can return early.
    runCommand("fusermount3 -u " + quote(point) + " || fusermount3 -u -z " + quote(point));
    EXPECT_TRUE(answered);
    EXPECT_NE(inUse.status, 0);
    EXPECT_NE(inUse.err.find("is in use by another mount"), std::string::npos) << inUse.err;

    // A mount point that cannot be mounted fails the command itself, with
    // the reason.
    const auto refused = cli.run({"mount", local("missing").string(), "--daemon", "--cache-dir", local("cache2").string()});
    // The command must exit with 2 and give the reason.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("could not be mounted"), std::string::npos) << refused.err;
    // In the user's language, as the rest of the command line.
    const auto inJapanese = cli.speaking("ja").run({"mount", local("missing").string(), "--daemon", "--cache-dir", local("cache3").string()});
    EXPECT_EQ(inJapanese.status, 2);
    EXPECT_NE(inJapanese.err.find("マウントできませんでした"), std::string::npos) << inJapanese.err;
}

TEST_F(Mount, RefusedChangesGiveTheirErrorAndLeaveNothing)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("kept.txt");
    writeFile(file, "kept\n");
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);
    struct Case {
        std::vector<std::string> options;
        std::string what;
        std::function<int(const fs::path&)> change;
        int error;
    } cases[] = {
        {{}, "a hidden name", [](const fs::path& at) { return ::open((at / ".hidden").c_str(), O_WRONLY | O_CREAT, 0644); }, EINVAL},
        {{}, "a name the service refuses", [](const fs::path& at) { return ::mkdir((at / "a:b").c_str(), 0755); }, EINVAL},
        {{},
         "a file beside the shares",
         [](const fs::path& at) {
             // at is My Folder/<test>, so two levels up is the mount root. This creates a file
             // directly in Shared Folder, outside every share.
             return ::open((at.parent_path().parent_path() / "Shared Folder" / "loose.txt").c_str(), O_WRONLY | O_CREAT, 0644);
         },
         EACCES},
        {{"--read-only"}, "writing a read-only mount", [](const fs::path& at) { return ::open((at / "kept.txt").c_str(), O_WRONLY); }, EROFS},
        {{"--read-only"}, "deleting in a read-only mount", [](const fs::path& at) { return ::unlink((at / "kept.txt").c_str()); }, EROFS},
    };
    // Each case gets a fresh mount. The errno must match, and after the unmount the service's
    // folder must still list only kept.txt.
    for (const auto& c : cases) {
        auto mounted = mount(c.options);
        ASSERT_TRUE(mounted->ready());
        errno = 0;
        const int result = c.change(*mounted / remote);
        EXPECT_LT(result, 0) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
        // An open that was allowed would keep the unmount waiting, so its descriptor is closed
        // first.
        if (result >= 0)
            ::close(result);
        EXPECT_EQ(mounted->unmount(), 0) << c.what;
        EXPECT_EQ(cli.run({"ls", remote}).out, "kept.txt\n") << c.what;
    }
}

TEST_F(Mount, DfShowsTheQuota)
{
    signedIn("alice", "secret-a");
    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    struct statvfs st {};
    ASSERT_EQ(::statvfs((*mounted / "").c_str(), &st), 0);
    // The total size must equal alice's quota of 52,428,800 bytes, and the available blocks cannot
    // exceed it.
    EXPECT_EQ(static_cast<long long>(st.f_blocks) * static_cast<long long>(st.f_frsize), 50ll << 20);
    EXPECT_LE(st.f_bavail, st.f_blocks);
}

TEST_F(Mount, PlainToolsChangeTheTreesOnTheService)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path source = local("source");
    fs::create_directories(source / "深い");
    writeFile(source / "keep.txt", "keep\n");
    writeFile(source / "深い" / "big.bin", bytesOf(2'500'000, 2));
    writeFile(source / "gone.txt", "gone\n");
    const fs::path edited = local("edited.txt");
    writeFile(edited, "version 1\n");
    ASSERT_EQ(cli.run({"put", edited.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const fs::path at = *mounted / remote;
    std::string said;
    // cp -r creates the folders and files through the mount, including the 2,500,000-byte file.
    ASSERT_EQ(runCommand("cp -r " + quote(source) + " " + quote(at / "tree"), &said), 0) << said;
    ASSERT_EQ(runCommand("mv " + quote(at / "tree" / "keep.txt") + " " + quote(at / "tree" / "kept.txt"), &said), 0) << said;
    ASSERT_EQ(runCommand("mv " + quote(at / "tree" / "深い" / "big.bin") + " " + quote(at / "big.bin"), &said), 0) << said;
    ASSERT_EQ(runCommand("rm " + quote(at / "tree" / "gone.txt"), &said), 0) << said;
    ASSERT_EQ(runCommand("mkdir " + quote(at / "void") + " && rmdir " + quote(at / "void"), &said), 0) << said;
    // rmdir of a folder that still holds files must fail.
    EXPECT_NE(runCommand("rmdir " + quote(at / "tree")), 0);
    ASSERT_EQ(runCommand("printf 'more\\n' >> " + quote(at / "tree" / "kept.txt"), &said), 0) << said;
    // Cut to 1000 bytes, the service's copy keeps just the first 1000 bytes of the source.
    ASSERT_EQ(runCommand("truncate -s 1000 " + quote(at / "big.bin"), &said), 0) << said;
    // The editor's save: a new file written and synced, renamed over the old.
    ASSERT_EQ(runCommand("printf 'version 2\\n' > " + quote(at / "edited.txt.tmp") + " && sync " + quote(at / "edited.txt.tmp") + " && mv " +
                             quote(at / "edited.txt.tmp") + " " + quote(at / "edited.txt"),
                         &said),
              0)
        << said;
    // A read right after the rename gives the new text.
    EXPECT_EQ(readFile(at / "edited.txt"), "version 2\n");
    // The same with the temporary file synced through its own descriptor,
    // which puts it on the service before the rename.
    const int fd = ::open((at / "edited.txt.tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "version 3\n", 10), 10);
    ASSERT_EQ(::fsync(fd), 0);
    ASSERT_EQ(::close(fd), 0);
    ASSERT_EQ(::rename((at / "edited.txt.tmp").c_str(), (at / "edited.txt").c_str()), 0);
    EXPECT_EQ(readFile(at / "edited.txt"), "version 3\n");
    ASSERT_EQ(mounted->unmount(), 0);

    const auto listed = cli.run({"ls", remote + "/tree"});
    // The expected listings put folders, marked by a trailing slash, before files.
    EXPECT_EQ(listed.out, "深い/\nkept.txt\n") << listed.err;
    const auto top = cli.run({"ls", remote});
    EXPECT_EQ(top.out, "tree/\nbig.bin\nedited.txt\n") << top.err;
    const fs::path back = local("back");
    fs::create_directories(back);
    // gone.txt and the void folder are absent, and kept.txt keeps its appended line.
    ASSERT_EQ(cli.run({"get", remote + "/tree/kept.txt", remote + "/big.bin", remote + "/edited.txt", back.string()}).status, 0);
    EXPECT_EQ(readFile(back / "kept.txt"), "keep\nmore\n");
    EXPECT_EQ(readFile(back / "big.bin"), bytesOf(2'500'000, 2).substr(0, 1000));
    EXPECT_EQ(readFile(back / "edited.txt"), "version 3\n");
}

TEST_F(Mount, RenameOrDeleteBeforeTheUploadActsOnThePendingFile)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    // A write-back of an hour keeps every file pending until the unmount.
    auto mounted = mount({"--write-back", "1h"});
    ASSERT_TRUE(mounted->ready());
    const fs::path at = *mounted / remote;
    writeFile(at / "first.txt", "first\n");
    writeFile(at / "doomed.txt", "doomed\n");
    ASSERT_EQ(::rename((at / "first.txt").c_str(), (at / "renamed.txt").c_str()), 0);
    // Unlinking a file that is still pending drops its upload.
    ASSERT_EQ(::unlink((at / "doomed.txt").c_str()), 0);
    EXPECT_EQ(readFile(at / "renamed.txt"), "first\n");
    EXPECT_FALSE(fs::exists(at / "first.txt"));
    // Nothing went up yet: the write-back waits an hour.
    EXPECT_EQ(cli.run({"ls", remote}).out, "");
    ASSERT_EQ(mounted->unmount(), 0);
    // doomed.txt never reaches the service, and first.txt arrives only under its new name.
    EXPECT_EQ(cli.run({"ls", remote}).out, "renamed.txt\n");
}

TEST_F(Mount, SyncOfAClosedFileCommitsItAtOnce)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    auto mounted = mount({"--write-back", "1h"});
    ASSERT_TRUE(mounted->ready());
    const fs::path at = *mounted / remote;
    writeFile(at / "synced.txt", "synced\n");
    writeFile(at / "waiting.txt", "waiting\n");
    // `sync FILE` opens the file for reading only; its fsync still means
    // "on the service now", while the other file waits its hour.
    std::string said;
    ASSERT_EQ(runCommand("sync " + quote(at / "synced.txt"), &said), 0) << said;
    // Only the synced file is on the service before the unmount.
    EXPECT_EQ(cli.run({"ls", remote}).out, "synced.txt\n");
    EXPECT_EQ(readFile(at / "synced.txt"), "synced\n");
    ASSERT_EQ(mounted->unmount(), 0);
    EXPECT_EQ(cli.run({"ls", remote}).out, "synced.txt\nwaiting.txt\n");
}

namespace {

// Waits until the mount's log holds `line`; false when it never came.
bool logged(const fs::path& log, const std::string& line)
{
    // Polls every 10 ms for at most 60 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readFile(log).find(line) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

TEST_F(Mount, AFileWrittenInOrderGoesUpWithTheDigestTakenWhileItWasWritten)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path log = local("mount.log");
    // Debug logging writes the digest lines that the test waits for and counts.
    auto mounted = mount({"--write-back", "1h", "--log-level", "debug", "--log-file", log.string()});
    ASSERT_TRUE(mounted->ready());
    constexpr off_t mib = 1 << 20;
    // Each step is done to a local file and to one through the mount alike;
    // `hashed` waits, on the mount, until the digest has read so far.
    using Hashed = std::function<bool(off_t)>;
    struct Case {
        std::string name;
        // How many uploads went with the digest taken while it was written.
        int fromWriter;
        std::function<bool(const fs::path&, const Hashed&)> write;
    };
    // A piece's bytes depend on its offset in MiB and its size, so pieces at different places
    // differ.
    auto piece = [](off_t size, off_t at) { return bytesOf(static_cast<size_t>(size), static_cast<unsigned>(at / mib + size)); };
    auto put = [&](int fd, off_t at, off_t size) {
        const std::string bytes = piece(size, at);
        return ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
    };
    // Writes [from, to) in 1 MiB pwrites, the last one shorter.
    auto inOrder = [&](int fd, off_t from, off_t to) {
        for (off_t at = from; at < to; at += mib)
            if (!put(fd, at, std::min(mib, to - at)))
                return false;
        return true;
    };
    auto made = [](const fs::path& file, int flags = O_WRONLY | O_CREAT | O_TRUNC) { return ::open(file.c_str(), flags, 0644); };
    auto synced = [](const fs::path& file) { return runCommand("sync " + quote(file)) == 0; };
    const Case cases[] = {
        {"written in order", 1,
         [&](const fs::path& file, const Hashed&) {
             const int fd = made(file);
             // 9 MiB + 12,345 bytes in ten writes, each starting where the last ended.
             const bool done = inOrder(fd, 0, 9 * mib + 12345);
             return ::close(fd) == 0 && done;
         }},
        {"synced while open, then appended to", 2,
         [&](const fs::path& file, const Hashed&) {
             const int fd = made(file);
             // The fsync commits the first 5 MiB as one upload, and the 2 MiB appended after it go
             // up as a second; both use the writer's digest.
             const bool done = inOrder(fd, 0, 5 * mib) && ::fsync(fd) == 0 && inOrder(fd, 5 * mib, 7 * mib);
             return ::close(fd) == 0 && done;
         }},
        {"appended to in turn through two descriptors", 1,
         [&](const fs::path& file, const Hashed&) {
             const int first = made(file);
             const int second = made(file, O_WRONLY | O_APPEND);
             const std::string bytes = piece(mib, mib);
             // The O_APPEND descriptor writes at 1 MiB, just where the first left off. The first
             // then writes at 2 MiB, so the file still grows in order.
             const bool done = put(first, 0, mib) && ::write(second, bytes.data(), bytes.size()) == mib && put(first, 2 * mib, mib);
             return ::close(second) == 0 && ::close(first) == 0 && done;
         }},
        {"emptied and written anew", 1,
         [&](const fs::path& file, const Hashed&) {
             const int fd = made(file);
             // ftruncate to 0 starts the file over, and the second pass is again in order from
             // byte 0.
             const bool done = inOrder(fd, 0, 2 * mib) && ::ftruncate(fd, 0) == 0 && inOrder(fd, 0, 3 * mib);
             return ::close(fd) == 0 && done;
         }},
        {"written back below where the digest had read", 0,
         [&](const fs::path& file, const Hashed& hashed) {
             const int fd = made(file);
             // The write at 4096 lands below the 6 MiB the digest had already read, so no upload
             // may use the writer's digest.
             const bool done = inOrder(fd, 0, 6 * mib) && hashed(6 * mib) && put(fd, 4096, 1000);
             return ::close(fd) == 0 && done;
         }},
        {"truncated after the digest had read it", 0,
         [&](const fs::path& file, const Hashed& hashed) {
             const int fd = made(file);
             // Cutting to 5 MiB after the digest read 6 MiB spoils it in the same way.
             const bool done = inOrder(fd, 0, 6 * mib) && hashed(6 * mib) && ::ftruncate(fd, 5 * mib) == 0;
             return ::close(fd) == 0 && done;
         }},
        {"closed, then opened again and appended to", 0,
         [&](const fs::path& file, const Hashed&) {
             int fd = made(file);
             const bool first = inOrder(fd, 0, 2 * mib);
             if (::close(fd) != 0 || !first)
                 return false;
             fd = made(file, O_WRONLY | O_APPEND);
             const std::string bytes = piece(mib, 2 * mib);
             // The test expects no upload to use a writer's digest once the file was closed and
             // reopened for appending.
             const bool done = ::write(fd, bytes.data(), bytes.size()) == mib;
             return ::close(fd) == 0 && done;
         }},
        {"written with a gap", 0,
         [&](const fs::path& file, const Hashed&) {
             const int fd = made(file);
             // 1 MiB at 0, then 1 MiB at 3 MiB, leaves a 2 MiB gap, so the bytes did not come in
             // order.
             const bool done = put(fd, 0, mib) && put(fd, 3 * mib, mib);
             return ::close(fd) == 0 && done;
         }},
        {"written into after it went up", 1,
         [&](const fs::path& file, const Hashed&) {
             int fd = made(file);
             const bool first = inOrder(fd, 0, 3 * mib);
             // sync uploads the first 3 MiB with the writer's digest, and the later write at 3 MiB
             // adds no second one.
             if (::close(fd) != 0 || !first || !synced(file))
                 return false;
             fd = made(file, O_WRONLY);
             const bool done = put(fd, 3 * mib, mib);
             return ::close(fd) == 0 && done;
         }},
    };
    const fs::path expected = local("expected");
    const fs::path back = local("back");
    fs::create_directories(expected);
    fs::create_directories(back);
    int file = 0;
    for (const auto& c : cases) {
        const std::string name = "file" + std::to_string(++file) + ".bin";
        const fs::path there = *mounted / remote / name;
        // The local copy gets a hashed callback that always says yes. The mount's copy waits for
        // the log line saying the digest has read the given size.
        ASSERT_TRUE(c.write(expected / name, [](off_t) { return true; })) << c.name;
        ASSERT_TRUE(c.write(there, [&](off_t size) {
            return logged(log, name + ": digest taken of the " + std::to_string(size) + " bytes written so far");
        })) << c.name;
        // sync puts the file on the service now, so the get below finds it without waiting the
        // hour.
        ASSERT_TRUE(synced(there)) << c.name;
        ASSERT_EQ(cli.run({"get", remote + "/" + name, back.string()}).status, 0) << c.name;
        // In every case the service's bytes must equal the local copy's.
        EXPECT_EQ(md5(back / name), md5(expected / name)) << c.name;
        const std::string lines = readFile(log);
        const std::string said = name + ": its digest was taken as it was written";
        int count = 0;
        // Counts every occurrence of this file's line across the whole log.
        for (auto at = lines.find(said); at != std::string::npos; at = lines.find(said, at + 1))
            ++count;
        // Only the last 4000 characters of the log are printed on failure.
        EXPECT_EQ(count, c.fromWriter) << c.name << "\n" << lines.substr(lines.size() > 4000 ? lines.size() - 4000 : 0);
    }
    EXPECT_EQ(mounted->unmount(), 0);
}

TEST_F(Mount, AVersionUploadedMeanwhileIsKeptAndTheMountsGoesBeside)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("notes.txt");
    writeFile(file, "first\n");
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);

    auto mounted = mount({"--write-back", "1h"});
    ASSERT_TRUE(mounted->ready());
    const fs::path at = *mounted / remote;
    // Written and synced while open: the next write starts from the version
    // it committed itself, which is no conflict.
    const int fd = ::open((at / "notes.txt").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "mine\n", 5), 5);
    ASSERT_EQ(::fsync(fd), 0);
    ASSERT_EQ(::write(fd, "more\n", 5), 5);
    // Another client's version arrives before the last close.
    writeFile(file, "theirs\n");
    // Another client's version lands while the descriptor is still open after its fsync.
    ASSERT_EQ(cli.run({"--yes", "put", file.string(), remote}).status, 0);
    // The close uploads "mine\nmore\n" against a service that now holds the other client's
    // version.
    ASSERT_EQ(::close(fd), 0);
    ASSERT_EQ(mounted->unmount(), 0);

    const auto listed = cli.run({"ls", remote});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const fs::path back = local("back");
    fs::create_directories(back);
    ASSERT_EQ(cli.run({"get", remote + "/notes.txt", back.string()}).status, 0);
    EXPECT_EQ(readFile(back / "notes.txt"), "theirs\n");
    // The conflict copy is expected as the first listed line, ahead of notes.txt.
    const std::string conflict = listed.out.substr(0, listed.out.find('\n'));
    ASSERT_EQ(conflict.rfind("notes (conflict ", 0), 0u) << listed.out;
    ASSERT_TRUE(conflict.ends_with(").txt")) << listed.out;
    ASSERT_EQ(cli.run({"get", remote + "/" + conflict, back.string()}).status, 0);
    // The service keeps the other client's version under the name, and the mount's bytes go beside
    // it.
    EXPECT_EQ(readFile(back / conflict), "mine\nmore\n");
}

TEST_F(Mount, LockedFilesAndReadOnlySharesRefuseWriting)
{
    CliRunner bob = signedIn("bob", "secret-b");
    const fs::path file = local("plan.txt");
    writeFile(file, "plan\n");
    // team/plan.txt allows editing but bob locks it; board/plan.txt allows no editing.
    ASSERT_EQ(bob.run({"put", "--edit-permission", "on", file.string(), "Shared Folder/team"}).status, 0);
    ASSERT_EQ(bob.run({"put", "--edit-permission", "off", file.string(), "Shared Folder/board"}).status, 0);
    ASSERT_EQ(bob.run({"lock", "Shared Folder/team/plan.txt"}).status, 0);

    // Signing alice in last makes the mount hers.
    signedIn("alice", "secret-a");
    const fs::path log = local("mount.log");
    auto mounted = mount({"--log-file", log.string()});
    ASSERT_TRUE(mounted->ready());
    for (const auto* path : {"Shared Folder/team/plan.txt", "Shared Folder/board/plan.txt"}) {
        errno = 0;
        EXPECT_LT(::open((*mounted / path).c_str(), O_WRONLY), 0) << path;
        EXPECT_EQ(errno, EACCES) << path;
        struct stat st {};
        ASSERT_EQ(::stat((*mounted / path).c_str(), &st), 0);
        // Files alice may not write show as 0444 yet still read normally.
        EXPECT_EQ(st.st_mode & 0777, 0444u) << path;
        EXPECT_EQ(readFile(*mounted / path), "plan\n");
    }
    errno = 0;
    // Creating a new file in board is refused as well.
    EXPECT_LT(::open((*mounted / "Shared Folder/board/new.txt").c_str(), O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_EQ(errno, EACCES);
    ASSERT_EQ(mounted->unmount(), 0);
    // The log names who holds the lock.
    EXPECT_NE(readFile(log).find("Shared Folder/team/plan.txt: locked by Bob B"), std::string::npos) << readFile(log);
}

TEST_F(Mount, TheLockIsAnExtendedAttribute)
{
    CliRunner bob = signedIn("bob", "secret-b");
    const fs::path file = local("agenda.txt");
    writeFile(file, "agenda\n");
    ASSERT_EQ(bob.run({"put", "--edit-permission", "on", file.string(), "Shared Folder/team"}).status, 0);

    signedIn("alice", "secret-a");
    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const std::string path = (*mounted / "Shared Folder/team/agenda.txt").string();
    char value[256] = {};
    errno = 0;
    // With no lock, getxattr gives ENODATA, as for a missing attribute.
    EXPECT_LT(::getxattr(path.c_str(), "user.tarnwick.lock", value, sizeof value), 0);
    EXPECT_EQ(errno, ENODATA);
    // The edit permission reads as one byte, '1' when on.
    EXPECT_EQ(::getxattr(path.c_str(), "user.tarnwick.editpermission", value, sizeof value), 1);
    EXPECT_EQ(value[0], '1');

    ASSERT_EQ(::setxattr(path.c_str(), "user.tarnwick.lock", "1", 1, 0), 0);
    const ssize_t size = ::getxattr(path.c_str(), "user.tarnwick.lock", value, sizeof value);
    ASSERT_GT(size, 0);
    // Reading the lock gives the holder's display name, not the "1" that was written.
    EXPECT_EQ(std::string(value, static_cast<size_t>(size)), "Alice A");
    // Bob meets Alice's lock.
    EXPECT_EQ(bob.run({"lock", "Shared Folder/team/agenda.txt"}).status, 5);

    // Writing "0" releases the lock, after which bob may lock.
    ASSERT_EQ(::setxattr(path.c_str(), "user.tarnwick.lock", "0", 1, 0), 0);
    errno = 0;
    EXPECT_LT(::getxattr(path.c_str(), "user.tarnwick.lock", value, sizeof value), 0);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(bob.run({"lock", "Shared Folder/team/agenda.txt"}).status, 0);
}

TEST_F(Mount, WhoMayEditAndTheOtherAttributesAreExtendedAttributes)
{
    CliRunner bob = signedIn("bob", "secret-b");
    const fs::path file = local("memo.txt");
    writeFile(file, "memo\n");
    ASSERT_EQ(bob.run({"put", "--edit-permission", "on", file.string(), "Shared Folder/team"}).status, 0);
    const fs::path mine = local("mine.txt");
    writeFile(mine, "mine\n");
    CliRunner alice = signedIn("alice", "secret-a");
    ASSERT_EQ(alice.run({"put", "--edit-permission", "on", mine.string(), "Shared Folder/team"}).status, 0);
    ASSERT_EQ(alice.run({"put", mine.string(), "My Folder"}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    auto attribute = [&](const std::string& path, const char* name) {
        char value[256] = {};
        const ssize_t size = ::getxattr((*mounted / path).c_str(), name, value, sizeof value);
        // Failures come back as "errno N" so they compare as text.
        return size < 0 ? "errno " + std::to_string(errno) : std::string(value, static_cast<size_t>(size));
    };
    auto set = [&](const std::string& path, const char* name, const std::string& value) {
        errno = 0;
        return ::setxattr((*mounted / path).c_str(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
    };
    const std::string enodata = "errno " + std::to_string(ENODATA);
    // The owner says who may edit; another member may not, and nothing
    // changes for it.
    EXPECT_EQ(set("Shared Folder/team/mine.txt", "user.tarnwick.editpermission", "0"), 0);
    EXPECT_EQ(attribute("Shared Folder/team/mine.txt", "user.tarnwick.editpermission"), "0");
    EXPECT_EQ(set("Shared Folder/team/memo.txt", "user.tarnwick.editpermission", "0"), EACCES);
    EXPECT_EQ(attribute("Shared Folder/team/memo.txt", "user.tarnwick.editpermission"), "1");
    struct Case {
        std::string path;
        const char* name;
        std::string value;
        int error;
    } refused[] = {
        {"Shared Folder/team/mine.txt", "user.tarnwick.editpermission", "yes", EINVAL},
        {"Shared Folder/team/mine.txt", "user.tarnwick.weblink", "https://example.invalid/", EPERM},
        {"Shared Folder/team/mine.txt", "user.tarnwick.md5", "0", EPERM},
        {"My Folder/mine.txt", "user.tarnwick.editpermission", "1", EPERM},
    };
    // A value other than 0 or 1 gives EINVAL. The web link and md5 cannot be set (EPERM), and a
    // file in My Folder has no edit permission to set.
    for (const auto& c : refused)
        EXPECT_EQ(set(c.path, c.name, c.value), c.error) << c.path << " " << c.name;
    // None of the refused writes left an attribute behind.
    for (const auto* name : {"user.tarnwick.weblink", "user.tarnwick.md5", "user.tarnwick.lock"})
        EXPECT_EQ(attribute("Shared Folder/team/mine.txt", name), enodata) << name;
    EXPECT_EQ(attribute("My Folder/mine.txt", "user.tarnwick.editpermission"), enodata);

    char names[512] = {};
    const ssize_t listed = ::listxattr((*mounted / "Shared Folder/team/mine.txt").c_str(), names, sizeof names);
    ASSERT_GT(listed, 0);
    // listxattr gives names each ended by a NUL. For this shared, unlocked file only the edit
    // permission is listed.
    EXPECT_EQ(std::string(names, static_cast<size_t>(listed)), std::string("user.tarnwick.editpermission") + '\0');
}

// ls -l asks each file for its security context and ACLs; told once that
// the file system has none, it stops asking for the rest of the folder.
TEST_F(Mount, AttributesOfOtherKindsAreNotSupportedRatherThanMissing)
{
    CliRunner alice = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(alice.run({"mkdir", remote}).status, 0);
    const fs::path file = local("plain.txt");
    writeFile(file, "plain\n");
    ASSERT_EQ(alice.run({"put", file.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    struct Case {
        std::string path;
        const char* name;
        int error;
    } cases[] = {
        {remote + "/plain.txt", "security.selinux", EOPNOTSUPP}, {remote + "/plain.txt", "system.posix_acl_access", EOPNOTSUPP},
        {remote, "system.posix_acl_default", EOPNOTSUPP},        {remote + "/plain.txt", "user.comment", EOPNOTSUPP},
        {remote + "/plain.txt", "user.tarnwick.lock", ENODATA},  {remote, "user.tarnwick.lock", ENODATA},
    };
    for (const auto& c : cases) {
        char value[64] = {};
        errno = 0;
        // Names outside user.tarnwick give EOPNOTSUPP, the answer that tells ls the file system
        // has none. A user.tarnwick name that is not set gives ENODATA, for files and folders
        // alike.
        EXPECT_LT(::getxattr((*mounted / c.path).c_str(), c.name, value, sizeof value), 0) << c.path << " " << c.name;
        EXPECT_EQ(errno, c.error) << c.path << " " << c.name;
    }
    // Listing names none, so a copy keeping attributes finds nothing to ask.
    char names[64] = {};
    // A file with no attributes lists zero bytes of names.
    EXPECT_EQ(::listxattr((*mounted / remote / "plain.txt").c_str(), names, sizeof names), 0);
}

TEST_F(Mount, WritingASharedFileHoldsTheLockUntilItsUploadWhenTheUserSaidSo)
{
    CliRunner bob = signedIn("bob", "secret-b");
    const fs::path file = local("minutes.txt");
    writeFile(file, "draft\n");
    ASSERT_EQ(bob.run({"put", "--edit-permission", "on", file.string(), "Shared Folder/team"}).status, 0);

    CliRunner alice = signedIn("alice", "secret-a");
    // autoFileLockOn makes alice's mount lock a shared file while she writes it.
    ASSERT_EQ(alice.run({"config", "set", "autoFileLockOn", "1"}).status, 0);
    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const int fd = ::open((*mounted / "Shared Folder/team/minutes.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "final\n", 6), 6);
    // While alice's write is open, bob's lock attempt fails with status 5.
    EXPECT_EQ(bob.run({"lock", "Shared Folder/team/minutes.txt"}).status, 5);
    ASSERT_EQ(::close(fd), 0);
    ASSERT_EQ(mounted->unmount(), 0);

    // After the upload the lock is gone, the append is on the service, and no conflict copy was
    // made.
    EXPECT_EQ(bob.run({"lock", "Shared Folder/team/minutes.txt"}).status, 0);
    const fs::path back = local("back.txt");
    ASSERT_EQ(bob.run({"get", "Shared Folder/team/minutes.txt", back.string()}).status, 0);
    EXPECT_EQ(readFile(back), "draft\nfinal\n");
    EXPECT_EQ(bob.run({"ls", "Shared Folder/team"}).out.find("conflict"), std::string::npos);
}

TEST_F(Mount, AKilledMountUploadsWhatWasPendingWhenMountedAgain)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path cache = local("cache");
    {
        auto mounted = mount({"--write-back", "1h", "--cache-dir", cache.string()});
        ASSERT_TRUE(mounted->ready());
        // A second mount never shares the cache folder.
        Mounted second(home_, local("mnt2"), {"--cache-dir", cache.string()});
        EXPECT_FALSE(second.ready());

        writeFile(*mounted / remote / "survivor.bin", bytesOf(200'000, 3));
        // SIGKILL ends the mount while the upload is still pending for an hour. unmount then finds
        // the process gone and detaches the point.
        mounted->process().signal(SIGKILL);
        mounted->unmount();
    }
    EXPECT_EQ(cli.run({"ls", remote}).out, "");
    // Mounted again on the same cache without the hour's delay, the pending file goes up, and
    // unmount waits for it.
    auto again = mount({"--cache-dir", cache.string()});
    ASSERT_TRUE(again.get() && again->ready());
    ASSERT_EQ(again->unmount(), 0);
    const fs::path back = local("back.bin");
    ASSERT_EQ(cli.run({"get", remote + "/survivor.bin", back.string()}).status, 0);
    EXPECT_EQ(readFile(back), bytesOf(200'000, 3));
}

TEST_F(Mount, AnEndedSessionIsSignedInAgainUnlessTheServiceRefuses)
{
    CliRunner carol = signedIn("carol", "secret-c");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(carol.run({"mkdir", remote}).status, 0);
    const fs::path log = local("mount.log");
    // Every look asks the service, so each step meets the ended key.
    auto mounted = mount({"--dir-cache-time", "0", "--log-file", log.string()});
    ASSERT_TRUE(mounted->ready());
    const fs::path at = *mounted / remote;
    writeFile(at / "before.txt", "before\n");

    // A password changed elsewhere ends every other key, the mount's too;
    // changed back, the mount's password is right again.
    CliRunner elsewhere = signedIn("carol", "secret-c");
    // Changing the password and back ends the mount's key but leaves its stored password valid.
    ASSERT_EQ(elsewhere.run({"passwd", "--stdin"}, "secret-c\ntemporary-c\n").status, 0);
    ASSERT_EQ(elsewhere.run({"passwd", "--stdin"}, "temporary-c\nsecret-c\n").status, 0);
    EXPECT_EQ(readFile(at / "before.txt"), "before\n");
    writeFile(at / "after.txt", "after\n");
    EXPECT_EQ(readFile(at / "after.txt"), "after\n");
    // The mount signs in again, and no failure shows in its log.
    EXPECT_EQ(readFile(log).find("failed"), std::string::npos) << readFile(log);
    EXPECT_NE(readFile(log).find("signed in again"), std::string::npos) << readFile(log);

    // Changed for good: the mount cannot sign in again, and says so once.
    ASSERT_EQ(elsewhere.run({"passwd", "--stdin"}, "secret-c\nchanged-c\n").status, 0);
    struct stat st {};
    errno = 0;
    EXPECT_LT(::stat((at / "before.txt").c_str(), &st), 0);
    // With the password changed for good, access fails with EACCES.
    EXPECT_EQ(errno, EACCES) << readFile(log);
    const std::string lines = readFile(log);
    const auto refused = lines.find("signing in again failed");
    ASSERT_NE(refused, std::string::npos) << lines;
    // The failed sign-in must be logged exactly once.
    EXPECT_EQ(lines.find("signing in again failed", refused + 1), std::string::npos) << lines;
    mounted->unmount();
    // The session that changed the password still lists both files on the service.
    EXPECT_EQ(elsewhere.run({"ls", remote}).out, "after.txt\nbefore.txt\n");
}

// A folder through the mount: each entry's name and size, as ls -l shows them.
std::map<std::string, std::uintmax_t> sizesIn(const fs::path& folder)
{
    std::map<std::string, std::uintmax_t> sizes;
    for (const auto& item : fs::directory_iterator(folder))
        sizes[item.path().filename().string()] = item.file_size();
    return sizes;
}

// Another client adds a file, replaces one with a longer version and
// deletes a third in `remote`, which held "grown.txt" and "gone.txt".
class ChangedElsewhere {
public:
    static void before(CliRunner& cli, const std::string& remote, const fs::path& scratch)
    {
        ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
        writeFile(scratch / "grown.txt", "short\n");
        writeFile(scratch / "gone.txt", "gone\n");
        ASSERT_EQ(cli.run({"put", (scratch / "grown.txt").string(), (scratch / "gone.txt").string(), remote}).status, 0);
    }
    static void change(CliRunner& cli, const std::string& remote, const fs::path& scratch)
    {
        writeFile(scratch / "late.txt", "late\n");
        writeFile(scratch / "grown.txt", "a longer version\n");
        ASSERT_EQ(cli.run({"--yes", "put", (scratch / "late.txt").string(), (scratch / "grown.txt").string(), remote}).status, 0);
        ASSERT_EQ(cli.run({"--yes", "rm", remote + "/gone.txt"}).status, 0);
    }
    // "gone\n" is 5 bytes and "short\n" 6; after the change, "a longer version\n" is 17 and
    // "late\n" 5.
    static std::map<std::string, std::uintmax_t> old() { return {{"gone.txt", 5}, {"grown.txt", 6}}; }
    static std::map<std::string, std::uintmax_t> changed() { return {{"grown.txt", 17}, {"late.txt", 5}}; }
};

TEST_F(Mount, ListingsAreKeptUntilSighup)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    const fs::path scratch = local("scratch");
    fs::create_directories(scratch);
    ChangedElsewhere::before(cli, remote, scratch);
    // With an hour's listing time, changes made elsewhere stay unseen until SIGHUP.
    auto mounted = mount({"--dir-cache-time", "1h"});
    ASSERT_TRUE(mounted->ready());
    const fs::path at = *mounted / remote;
    EXPECT_EQ(sizesIn(at), ChangedElsewhere::old());
    EXPECT_EQ(readFile(at / "grown.txt"), "short\n");
    ChangedElsewhere::change(cli, remote, scratch);
    // Neither the new name nor the new sizes show while the listing is kept.
    EXPECT_FALSE(fs::exists(at / "late.txt"));
    EXPECT_EQ(sizesIn(at), ChangedElsewhere::old());
    mounted->process().signal(SIGHUP);
    ASSERT_EQ(mounted->process().readLine(60), "listings forgotten");
    // The kernel forgot its copies too: the names, the sizes, the bytes.
    EXPECT_EQ(fs::file_size(at / "grown.txt"), 17U);
    EXPECT_EQ(readFile(at / "grown.txt"), "a longer version\n");
    EXPECT_EQ(sizesIn(at), ChangedElsewhere::changed());
    EXPECT_EQ(readFile(at / "late.txt"), "late\n");
    EXPECT_FALSE(fs::exists(at / "gone.txt"));
    errno = 0;
    EXPECT_LT(::open((at / "gone.txt").c_str(), O_RDONLY), 0);
    EXPECT_EQ(errno, ENOENT);
    // A name deleted elsewhere may be made anew here.
    writeFile(at / "gone.txt", "again\n");
    EXPECT_EQ(readFile(at / "gone.txt"), "again\n");
}

// How often the mount handed the folder's entries to the kernel, by its
// debug log.
size_t timesListed(const fs::path& log, const std::string& folder)
{
    std::istringstream lines(readFile(log));
    size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(folder + ": ") && line.ends_with(" entries listed for the kernel"))
            ++count;
    return count;
}

TEST_F(Mount, TheKernelListsAKeptFolderAgainItselfAndTheMountsChangesAtOnce)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    const fs::path scratch = local("scratch");
    fs::create_directories(scratch);
    ChangedElsewhere::before(cli, remote, scratch);
    const fs::path log = local("mount.log");
    auto mounted = mount({"--dir-cache-time", "1h", "--log-level", "debug", "--log-file", log.string()});
    ASSERT_TRUE(mounted->ready());
    const fs::path at = *mounted / remote;
    const std::string folder = "/" + remote;
    EXPECT_EQ(sizesIn(at), ChangedElsewhere::old());
    EXPECT_EQ(sizesIn(at), ChangedElsewhere::old());
    // Two listings but one debug line: the second came from the kernel's kept copy.
    EXPECT_EQ(timesListed(log, folder), 1U) << readFile(log);

    // The mount's own changes show at once; synced, the new file is on the
    // service before the folder is looked at again.
    ASSERT_TRUE(fs::remove(at / "gone.txt"));
    EXPECT_EQ(sizesIn(at), (std::map<std::string, std::uintmax_t>{{"grown.txt", 6}}));
    std::string said;
    ASSERT_EQ(runCommand("printf 'new\\n' > " + quote(at / "new.txt") + " && sync " + quote(at / "new.txt"), &said), 0) << said;
    EXPECT_EQ(sizesIn(at), (std::map<std::string, std::uintmax_t>{{"grown.txt", 6}, {"new.txt", 4}}));
    const size_t listed = timesListed(log, folder);
    EXPECT_EQ(sizesIn(at), (std::map<std::string, std::uintmax_t>{{"grown.txt", 6}, {"new.txt", 4}}));
    // Listing the unchanged folder again does not reach the mount.
    EXPECT_EQ(timesListed(log, folder), listed) << readFile(log);
}

TEST_F(Mount, AnotherClientsChangesShowOnceTheListingTimeHasRunOut)
{
    CliRunner cli = signedIn("alice", "secret-a");
    const std::string remote = "My Folder/" + testName();
    const fs::path scratch = local("scratch");
    fs::create_directories(scratch);
    ChangedElsewhere::before(cli, remote, scratch);
    auto mounted = mount({"--dir-cache-time", "1s"});
    ASSERT_TRUE(mounted->ready());
    const fs::path at = *mounted / remote;
    EXPECT_EQ(sizesIn(at), ChangedElsewhere::old());
    EXPECT_EQ(readFile(at / "grown.txt"), "short\n");
    ChangedElsewhere::change(cli, remote, scratch);
    // Waits out the listing's time, as the mount was told it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(fs::file_size(at / "grown.txt"), 17U);
    EXPECT_EQ(sizesIn(at), ChangedElsewhere::changed());
    EXPECT_EQ(readFile(at / "grown.txt"), "a longer version\n");
}

// The names in a folder of the mount in the order it lists them, which is
// the order cp -r reads them in.
std::vector<std::string> listedInOrder(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    return names;
}

TEST_F(Mount, AReaderOfManyFilesGetsEachAsTheServiceNowHasIt)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path tree = local("tree");
    fs::create_directories(tree);
    std::map<std::string, std::string> now;
    for (int i = 1; i <= 14; ++i) {
        // Names f01 to f14, zero-padded so they sort in number order, with sizes of 20,001 to
        // 20,014 bytes.
        const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin";
        now[name] = bytesOf(20'000 + i, i);
        writeFile(tree / name, now[name]);
    }
    ASSERT_EQ(cli.run({"put", tree.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const fs::path inside = *mounted / remote / "tree";
    const auto listed = listedInOrder(inside);
    ASSERT_EQ(listed.size(), now.size());
    // Another client replaces a file after the mount listed the folder.
    const fs::path theirs = local("theirs");
    fs::create_directories(theirs);
    // listed[4], the fifth file in reading order, is replaced after the listing, and reading it
    // must give the new version.
    const std::string replaced = listed[4];
    now[replaced] = bytesOf(30'000, 99);
    writeFile(theirs / replaced, now[replaced]);
    ASSERT_EQ(cli.run({"--yes", "put", (theirs / replaced).string(), remote + "/tree"}).status, 0);

    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Digest::MD5DigestString(readFile(inside / listed[i])), Digest::MD5DigestString(now[listed[i]])) << listed[i];
    // Written and deleted through the mount while the files after it are
    // fetched ahead of the reader.
    const std::string written = listed[9];
    now[written] = bytesOf(5'000, 77);
    // listed[9] is written and listed[10] deleted through the mount while the files after the
    // first five may already be on their way.
    writeFile(inside / written, now[written]);
    const std::string deleted = listed[10];
    ASSERT_TRUE(fs::remove(inside / deleted));
    now.erase(deleted);
    for (size_t i = 5; i < listed.size(); ++i) {
        const auto& name = listed[i];
        // The deleted file must be gone, and every other one must match its current bytes.
        if (name == deleted)
            EXPECT_FALSE(fs::exists(inside / name));
        else
            EXPECT_EQ(Digest::MD5DigestString(readFile(inside / name)), Digest::MD5DigestString(now[name])) << name;
    }
}

TEST_F(Mount, AReaderThatStopsHasOnlyABoundedStretchFetchedAheadOfIt)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path tree = local("tree");
    fs::create_directories(tree);
    // Forty files, f01 to f40, of 16,384 bytes each.
    for (int i = 1; i <= 40; ++i)
        writeFile(tree / ("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin"), bytesOf(16'384, i));
    ASSERT_EQ(cli.run({"put", tree.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const fs::path inside = *mounted / remote / "tree";
    const auto listed = listedInOrder(inside);
    ASSERT_EQ(listed.size(), 40u);
    writeFile(requests->path() / "log", "");
    // One file, or two, fetch nothing ahead; from the third in a row on,
    // the next 16 come, and no more once the reader stops.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(readFile(inside / listed[i]), readFile(tree / listed[i]));
    // SIGHUP answers once what was on its way has come.
    mounted->process().signal(SIGHUP);
    ASSERT_EQ(mounted->process().readLine(60), "listings forgotten");
    std::vector<size_t> asked;
    for (size_t i = 0; i < listed.size(); ++i)
        asked.push_back(rangesAsked(testName() + "/tree/" + listed[i]).size());
    std::vector<size_t> expected(listed.size(), 0);
    // Four files are read, each asked for once, and the 16 after them are fetched ahead, so files
    // 0 to 19 are asked for once and 20 to 39 never.
    std::fill(expected.begin(), expected.begin() + 4 + 16, 1);
    EXPECT_EQ(asked, expected);
}

TEST_F(Mount, FilesFetchedAheadAreReadWithoutWaitingForTheMount)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path tree = local("tree");
    fs::create_directories(tree);
    for (int i = 1; i <= 8; ++i)
        writeFile(tree / ("f" + std::to_string(i) + ".bin"), bytesOf(16'384 + i, i));
    ASSERT_EQ(cli.run({"put", tree.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const fs::path inside = *mounted / remote / "tree";
    const auto listed = listedInOrder(inside);
    ASSERT_EQ(listed.size(), 8u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(readFile(inside / listed[i]), readFile(tree / listed[i]));
    // The rest were fetched ahead of the reader: opened, each is the
    // kernel's to answer, so reading them needs no turn of the mount's
    // thread, here held stopped.
    std::vector<int> fds;
    for (size_t i = 3; i < listed.size(); ++i) {
        fds.push_back(::open((inside / listed[i]).c_str(), O_RDONLY));
        ASSERT_GE(fds.back(), 0) << listed[i];
    }
    // SIGSTOP freezes the mount's process, so only the kernel can answer the reads.
    mounted->process().signal(SIGSTOP);
    std::promise<std::vector<std::string>> read;
    auto answered = read.get_future();
    std::thread reader([&] {
        std::vector<std::string> got;
        for (const int fd : fds) {
            std::string bytes(32'768, '\0');
            const ssize_t count = ::pread(fd, bytes.data(), bytes.size(), 0);
            bytes.resize(count < 0 ? 0 : static_cast<size_t>(count));
            got.push_back(bytes);
        }
        read.set_value(got);
    });
    // Only a bound for the failing case, which would wait for ever.
    const bool beforeTheMountWent = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // SIGCONT comes before join, so a reader stuck on the mount is released and the test can end.
    mounted->process().signal(SIGCONT);
    reader.join();
    EXPECT_TRUE(beforeTheMountWent);
    const auto got = answered.get();
    for (size_t i = 3; i < listed.size(); ++i)
        EXPECT_EQ(Digest::MD5DigestString(got[i - 3]), Digest::MD5DigestString(readFile(tree / listed[i]))) << listed[i];
    for (const int fd : fds)
        ::close(fd);
}

TEST_F(Mount, AReaderKeepsItsVersionWhileAnotherOpensTheNewerOne)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const fs::path tree = local("tree");
    fs::create_directories(tree);
    for (int i = 1; i <= 6; ++i)
        writeFile(tree / ("f" + std::to_string(i) + ".bin"), bytesOf(20'000, i));
    // The newer version opened by itself, or fetched ahead of a program
    // reading the folder in order.
    for (const bool inOrder : {false, true}) {
        // Each round uses its own remote folder and mount, so the first round's caches cannot help
        // the second.
        const std::string remote = "My Folder/" + testName() + (inOrder ? "-in-order" : "");
        ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
        ASSERT_EQ(cli.run({"put", tree.string(), remote}).status, 0);
        auto mounted = mount();
        ASSERT_TRUE(mounted->ready());
        const fs::path inside = *mounted / remote / "tree";
        auto listed = listedInOrder(inside);
        ASSERT_EQ(listed.size(), 6u);
        // held is listed[4]; its first reader reads the older 20,000 bytes whole.
        const std::string held = listed[4];
        const std::string older = readFile(tree / held);
        const int fd = ::open((inside / held).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string bytes(32'768, '\0');
        ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(older.size()));

        const fs::path theirs = local("theirs");
        fs::create_directories(theirs);
        // The newer version is 12,000 bytes.
        const std::string newer = bytesOf(12'000, 99);
        writeFile(theirs / held, newer);
        ASSERT_EQ(cli.run({"--yes", "put", (theirs / held).string(), remote + "/tree"}).status, 0);
        // SIGHUP makes the mount list the folder anew, so it learns of the newer version.
        mounted->process().signal(SIGHUP);
        ASSERT_EQ(mounted->process().readLine(60), "listings forgotten");
        listed = listedInOrder(inside);
        // In the in-order round the four files before held are read, so held is fetched ahead
        // instead of being opened by itself.
        for (size_t i = 0; inOrder && i < 4; ++i)
            EXPECT_EQ(readFile(inside / listed[i]), readFile(tree / listed[i]));
        EXPECT_EQ(Digest::MD5DigestString(readFile(inside / held)), Digest::MD5DigestString(newer)) << inOrder;

        // The first reader reads its version on, cut at the size the
        // kernel now has, never the newer one's bytes.
        const ssize_t count = ::pread(fd, bytes.data(), bytes.size(), 0);
        ::close(fd);
        ASSERT_GT(count, 0);
        EXPECT_EQ(Digest::MD5DigestString(bytes.substr(0, static_cast<size_t>(count))),
                  Digest::MD5DigestString(older.substr(0, static_cast<size_t>(count))))
            << inOrder;
    }
}

TEST_F(Mount, AReadOfAVersionGoneFailsAndTheNextOpenReadsTheNewOne)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("one.txt");
    writeFile(file, "first version\n");
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);

    auto mounted = mount();
    ASSERT_TRUE(mounted->ready());
    const fs::path inside = *mounted / remote / "one.txt";
    ASSERT_TRUE(fs::exists(inside));
    // Shorter: the kernel keeps the size it was told for a while, and the
    // new version's end ends the read.
    writeFile(file, "later\n");
    ASSERT_EQ(cli.run({"--yes", "put", file.string(), remote}).status, 0);
    const int fd = ::open(inside.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[64];
    // The descriptor opened after the put still expects 14 bytes, and its read must fail with EIO
    // rather than pass off the new version's 6 as the whole file.
    EXPECT_EQ(::read(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);
    ::close(fd);
    // A fresh read after the failure gets the new version.
    EXPECT_EQ(readFile(inside), "later\n");
}

}  // namespace
