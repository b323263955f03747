// tarnwick-cli against the reference service over HTTPS, run as a user runs it.
#include "CliRunner.h"
#include "CliService.h"
#include "TarnwickVersion.h"

#include "local/Digest.h"
#include "platform/Localization.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the tarnwick-cli program end to end through CliRunner against one ReferenceService started
// over HTTPS for the whole suite, and judges each run only by its exit status, standard output and
// standard error. The Cli fixture seeds the service once with companies, users and a share, hands
// each test fresh application homes through configured and signedIn and fresh scratch paths
// through local, and steers the service through a rules file that setFaults rewrites and TearDown
// empties. It reads back a request log through requested. Tests name their remote folders after
// themselves so they can share the one service. md5 gives a file's digest, or the word "missing"
// when Digest yields none.
std::string md5(const fs::path& file)
{
    return Digest::fileMD5(file.string()).value_or("missing");
}

// Sets the process-wide language to English on every call before reading the text, so expected
// messages are always the English ones whatever an earlier call chose.
std::string en(const std::string& key)
{
    Localization::setLanguage("en");
    return Localization::text(key);
}

// Counts non-overlapping matches: each search resumes just past the end of the last match, so
// "aaaa" holds "aa" twice. part must not be empty, since an empty match never moves the search
// forward.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// One service for the suite; every test signs in with a home of its own and
// works in folders named after itself.
class Cli : public ::testing::Test {
protected:
    // Runs once before the first test. The fault directory is made first because the service
    // options need the rules file path, and that file is written empty so the service starts with
    // no rules. The request log is passed as extra service arguments so requested can read it
    // later.
    static void SetUpTestSuite()
    {
        ReferenceService::Options options;
        options.https = true;
        faults = new TempDir;
        options.faultsFile = (faults->path() / "rules").string();
        writeFile(options.faultsFile, "");
        options.extraArgs = {"--request-log", (faults->path() / "requests").string()};
        service = new ReferenceService(options);
        service->addCompany("acme");
        // acme gets the save-password policy that strict lacks, so signed-in acme users are signed
        // in again automatically on later runs, while strict users must give their password every
        // time.
        service->policy("acme", "x-zks-use-save-password", "1");
        // The comma and backslash in alice's password check that it reaches the server unchanged.
        service->addUser("acme", "alice", "se,cr\\et", "Alice A");
        service->addUser("acme", "bob", "secret-b", "Bob B");
        service->addUser("acme", "dave", "old,pw", "Dave D");
        service->addUser("acme", "sue", "secret-s", "Sue S");
        // sue is suspended so that her sign-in can be checked against the suspended-account
        // message.
        service->suspend("acme", "sue");
        // max is the user ExitStatusesTellWhatWentWrong signs in as its manager.
        service->addUser("acme", "max", "secret-m", "Max M", true);
        // Only alice, bob and max belong to the team share, which the lock and search tests use
        // with two users.
        service->addShare("acme", "team", {"alice", "bob", "max"});
        // A company that does not let clients keep the password.
        service->addCompany("strict");
        service->addUser("strict", "carol", "pw-c", "Carol C");
        // A company that admits registered devices only.
        service->addCompany("locked", "registered");
        // lee's company takes registered devices only, so lee's sign-in from a fresh home is
        // refused.
        service->addUser("locked", "lee", "pw-l", "Lee L");
    }

    // The service is deleted first, while the rules and request files it was given still exist.
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
        delete faults;
        faults = nullptr;
    }

    // The service is shared by every test, so a stall rule left by one test would hang the
    // requests of the next.
    void TearDown() override { setFaults(""); }

    // Replaces the whole rules file; the tests write lines of a method, an escaped path pattern
    // and an action such as stall.
    static void setFaults(const std::string& rules) { writeFile(faults->path() / "rules", rules); }
    // Whether the service has been asked for `method` `target` (a prefix).
    static bool requested(const std::string& method, const std::string& target)
    {
        // Reads the service's request log, which interruptWhen predicates poll to learn that a
        // transfer has started.
        return CliService::requestIn(faults->path() / "requests", method, target);
    }

    // A fresh application folder pointed at the service.
    CliRunner configured()
    {
        // The TempDir is kept in homes_ so the home outlives the returned runner until the fixture
        // itself is destroyed after the test.
        homes_.push_back(std::make_unique<TempDir>());
        CliRunner cli((homes_.back()->path() / "home").string());
        CliService::pointAt(cli, *service);
        return cli;
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions that
    // return void; a failed login is recorded and the runner is returned anyway.
    CliRunner signedIn(const std::string& user, const std::string& password, const std::string& company = "acme")
    {
        CliRunner cli = configured();
        // The password goes in on standard input, followed by a newline, as --password-stdin reads
        // it.
        const auto login = cli.run({"login", company, user, "--password-stdin"}, password + "\n");
        EXPECT_EQ(login.status, 0) << login.err;
        return cli;
    }

    // Each call makes its own directory, so asking twice for one name, as f.txt or slow.bin, gives
    // two distinct paths with that same file name.
    fs::path local(const std::string& name)
    {
        work_.push_back(std::make_unique<TempDir>());
        return work_.back()->path() / name;
    }

    // Gives the running test's name, used for remote folders and raw keys so tests on the shared
    // service do not collide.
    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    static inline ReferenceService* service = nullptr;
    static inline TempDir* faults = nullptr;

private:
    // Both vectors own their temporary directories and delete them only when the fixture instance
    // goes away at the end of the test.
    std::vector<std::unique_ptr<TempDir>> homes_;
    std::vector<std::unique_ptr<TempDir>> work_;
};

}  // namespace

TEST_F(Cli, SignInStoresTheSessionAndReportsRefusals)
{
    // Not signed in yet: nothing to sign in with.
    CliRunner fresh = configured();
    // A home that has never signed in fails with status 2 and says so.
    const auto none = fresh.run({"ls", "My Folder"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("not signed in"), std::string::npos);

    // A password with "," and "\" reaches the server whole.
    CliRunner cli = configured();
    const auto login = cli.run({"login", "acme", "alice", "--password-stdin"}, "se,cr\\et\n");
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_NE(login.out.find("Alice A"), std::string::npos);
    const auto who = cli.run({"whoami"});
    EXPECT_EQ(who.status, 0) << who.err;
    // rfind at position 0 returning 0 is a starts-with check, so whoami may print more after its
    // first line.
    EXPECT_EQ(who.out.rfind("alice@acme\tAlice A\n", 0), 0u) << who.out;

    struct Case {
        const char* company;
        const char* user;
        const char* password;
        int status;
        std::string said;
    } cases[] = {
        {"acme", "alice", "wrong", 16, en("message_wrong_user_or_password")},
        {"nobody", "alice", "se,cr\\et", 26, "does not know the company code \"nobody\""},
        {"acme", "sue", "secret-s", 21, en("message_account_suspended")},
        {"locked", "lee", "pw-l", 30, "sign-in refused for this device"},
    };
    // Each refusal runs in its own fresh home, so a failed sign-in never disturbs the signed-in
    // cli used below.
    for (const auto& c : cases) {
        CliRunner other = configured();
        const auto refused = other.run({"login", c.company, c.user, "--password-stdin"}, std::string(c.password) + "\n");
        EXPECT_EQ(refused.status, c.status) << c.company << " " << c.password << "\n" << refused.err;
        EXPECT_NE(refused.err.find(c.said), std::string::npos) << c.company << " " << c.password << "\n" << refused.err;
    }

    // A stored password that no longer works fails the automatic sign-in, as a wrong one.
    ASSERT_EQ(cli.run({"config", "set", "userPass", "stale"}).status, 0);
    // ls signs in again on its own with the stored password, which now fails with status 16, the
    // same status and message as a wrong password typed at login.
    const auto stale = cli.run({"ls", "My Folder"});
    EXPECT_EQ(stale.status, 16);
    EXPECT_NE(stale.err.find(en("message_wrong_user_or_password")), std::string::npos) << stale.err;

    // A server that cannot be reached is a server-address problem.
    CliRunner unreachable = configured();
    // freePort gives a port where the test expects nothing to listen, so the sign-in cannot
    // connect and reports status 13.
    ASSERT_EQ(unreachable.run({"config", "set", "serverPort", std::to_string(freePort())}).status, 0);
    const auto down = unreachable.run({"login", "acme", "alice", "--password-stdin"}, "se,cr\\et\n");
    EXPECT_EQ(down.status, 13);
    EXPECT_NE(down.err.find(en("title_server_address_setting_error")), std::string::npos) << down.err;

    // HTTPS is on by default, and a service that runs without it answers
    // no secure request: the message names the switch, and only then.
    EXPECT_NE(down.err.find("(HTTPS)"), std::string::npos) << down.err;
    // With HTTPS off the same failure must not mention the switch, which proves the hint appears
    // only when HTTPS is on.
    ASSERT_EQ(unreachable.run({"config", "set", "useHttps", "0"}).status, 0);
    const auto plain = unreachable.run({"login", "acme", "alice", "--password-stdin"}, "se,cr\\et\n");
    EXPECT_EQ(plain.status, 13);
    EXPECT_EQ(plain.err.find("(HTTPS)"), std::string::npos) << plain.err;
    // HTTPS is turned back on so the isolated run below runs with the default setting.
    ASSERT_EQ(unreachable.run({"config", "set", "useHttps", "1"}).status, 0);

    // Without any network the sign-in fails before a request is made. A
    // network namespace of its own has no interface up.
    const auto isolated = unreachable.through({"unshare", "-n"}).run({"login", "acme", "alice", "--password-stdin"}, "se,cr\\et\n");
    // When unshare itself cannot make the namespace, its error starts with "unshare:" and the case
    // is reported as skipped instead of failed, so the test goes on.
    if (isolated.err.find("unshare:") != std::string::npos)
        std::cout << "[ SKIPPED  ] no network namespace here: " << isolated.err;
    else
        EXPECT_EQ(isolated.status, 3) << isolated.err;

    // Signing out forgets the password.
    EXPECT_EQ(cli.run({"logout"}).status, 0);
    // After logout whoami fails with status 2, as it does in a home that never signed in.
    EXPECT_EQ(cli.run({"whoami"}).status, 2);
}

TEST_F(Cli, TreesAndFilesRoundTripByteForByte)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);

    const fs::path tree = local("tree");
    fs::create_directories(tree / "sub" / "empty");
    writeFile(tree / "a.txt", "alpha\n");
    writeFile(tree / ".hidden", "never uploaded");
    // The bytesOf sizes make files of 300,000 and 2,500,000 bytes, large enough that a broken byte
    // would change the digest compared later.
    writeFile(tree / "sub" / "b.bin", bytesOf(300000, 1));
    writeFile(tree / "日本語 名前.txt", "名前\n");
    const fs::path big = local("big.bin");
    writeFile(big, bytesOf(2500000, 2));

    // The hidden file stays home, named, and the upload does not read as whole.
    const auto put = cli.run({"put", tree.string(), big.string(), remote});
    // Status 2 here means the hidden file was left out, and its local path is named on standard
    // error.
    ASSERT_EQ(put.status, 2) << put.err;
    EXPECT_NE(put.err.find((tree / ".hidden").string()), std::string::npos) << put.err;

    const auto listing = cli.run({"ls", remote + "/tree"});
    // Folders list with a trailing slash; the hidden file is absent and the non-ASCII name comes
    // back as written.
    EXPECT_EQ(listing.out, "sub/\na.txt\n日本語 名前.txt\n");

    // The folder as a tree: hidden files stayed home, empty folders came along.
    const fs::path back = local("back");
    const auto get = cli.run({"get", remote + "/tree", back.string()});
    ASSERT_EQ(get.status, 0) << get.err;
    // Every uploaded file must come back with the same digest, in subfolders and under a name with
    // spaces and Japanese characters.
    for (const char* name : {"a.txt", "sub/b.bin", "日本語 名前.txt"})
        EXPECT_EQ(md5(back / name), md5(tree / name)) << name;
    EXPECT_FALSE(fs::exists(back / ".hidden"));
    EXPECT_TRUE(fs::is_directory(back / "sub" / "empty"));

    // A file to a file name, by raw key as well, and several items into a folder.
    const fs::path copy = local("copy.bin");
    ASSERT_EQ(cli.run({"get", remote + "/big.bin", copy.string()}).status, 0);
    EXPECT_EQ(md5(copy), md5(big));
    const fs::path byKey = local("key.txt");
    // The raw key starts with "/FILE/" and holds no "My Folder" part, yet it reaches the file
    // uploaded as My Folder/<test>/tree/a.txt.
    ASSERT_EQ(cli.run({"get", "/FILE/" + testName() + "/tree/a.txt", byKey.string()}).status, 0);
    EXPECT_EQ(readFile(byKey), "alpha\n");
    const fs::path items = local("items");
    fs::create_directories(items);
    // With several sources the last argument is an existing folder, and each item lands inside it
    // under its own name, the folder item as a whole tree.
    ASSERT_EQ(cli.run({"get", remote + "/big.bin", remote + "/tree", items.string()}).status, 0);
    EXPECT_EQ(md5(items / "big.bin"), md5(big));
    EXPECT_EQ(md5(items / "tree" / "sub" / "b.bin"), md5(tree / "sub" / "b.bin"));

    const auto json = cli.run({"ls", "--json", remote});
    // JSON gives the exact byte count of big.bin, 2,500,000.
    EXPECT_NE(json.out.find("\"Name\":\"big.bin\",\"Size\":2500000,"), std::string::npos) << json.out;
    const auto longListing = cli.run({"ls", "-l", remote});
    // The long listing rounds sizes: 2,500,000 / 1,048,576 is about 2.38, shown as "2.4 MB".
    EXPECT_NE(longListing.out.find("2.4 MB\t"), std::string::npos) << longListing.out;
    // After name and size come the author's display name, "-" in the column that later shows a
    // lock holder, and the permission.
    EXPECT_NE(longListing.out.find("\tAlice A\t-\tread-write\tbig.bin\n"), std::string::npos) << longListing.out;
}

TEST_F(Cli, OverwriteQuestionsAreAnsweredBothWays)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path first = local("f.txt");
    writeFile(first, "first version\n");
    ASSERT_EQ(cli.run({"put", first.string(), remote}).status, 0);

    // local makes a second directory, so this is another file also named f.txt and it uploads over
    // the first.
    const fs::path second = local("f.txt");
    writeFile(second, "second version, longer\n");
    // --no answers the replace question with no, so the first version must still be on the server.
    const auto declined = cli.run({"--no", "put", second.string(), remote});
    // Keeping the file is an answer, not a failure.
    EXPECT_EQ(declined.status, 0);
    EXPECT_NE(declined.err.find("kept " + remote + "/f.txt, not replaced"), std::string::npos) << declined.err;
    const fs::path check = local("check.txt");
    ASSERT_EQ(cli.run({"get", remote + "/f.txt", check.string()}).status, 0);
    EXPECT_EQ(readFile(check), "first version\n");

    EXPECT_EQ(cli.run({"--yes", "put", second.string(), remote}).status, 0);
    // The local file exists now: no keeps it, yes replaces it.
    EXPECT_EQ(cli.run({"--no", "get", remote + "/f.txt", check.string()}).status, 0);
    EXPECT_EQ(readFile(check), "first version\n");
    EXPECT_EQ(cli.run({"--yes", "get", remote + "/f.txt", check.string()}).status, 0);
    EXPECT_EQ(readFile(check), "second version, longer\n");
    // Nothing half-written is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(check.parent_path()), fs::directory_iterator()), 1);
}

// A file named in decomposed Unicode beside its composed twin is the same
// name: the upload asks before replacing it instead of making a look-alike,
// and the decomposed name typed reaches it.
TEST_F(Cli, ADecomposedNameIsTheComposedEntry)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    const std::string remote = "My Folder/" + testName();
    // The composed and the decomposed spellings of the same three-character name, both ending in
    // ".txt".
    const std::string composed = "\u30AC\u30AE\u30B0.txt";
    const std::string decomposed = "\u30AB\u3099\u30AD\u3099\u30AF\u3099.txt";
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path first = local(composed);
    writeFile(first, "composed\n");
    ASSERT_EQ(cli.run({"put", first.string(), remote}).status, 0);
    const fs::path second = local(decomposed);
    writeFile(second, "decomposed, newer\n");

    // Declining keeps the single composed entry; no second look-alike entry appears.
    EXPECT_EQ(cli.run({"--no", "put", second.string(), remote}).status, 0);
    EXPECT_EQ(cli.run({"ls", remote}).out, composed + "\n");
    // Replacing with --yes also leaves the composed name, now with the decomposed file's contents.
    EXPECT_EQ(cli.run({"--yes", "put", second.string(), remote}).status, 0);
    EXPECT_EQ(cli.run({"ls", remote}).out, composed + "\n");

    const fs::path check = local("check.txt");
    // The name typed in its decomposed form still finds the entry stored in composed form.
    ASSERT_EQ(cli.run({"get", remote + "/" + decomposed, check.string()}).status, 0);
    EXPECT_EQ(readFile(check), "decomposed, newer\n");
}

TEST_F(Cli, SelectionCopyAsksOnceForTheNamesThatExist)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    const std::string source = "My Folder/" + testName() + "-src";
    const std::string target = "My Folder/" + testName() + "-dst";
    ASSERT_EQ(cli.run({"mkdir", source}).status, 0);
    ASSERT_EQ(cli.run({"mkdir", target}).status, 0);
    // One put with three files and then the folder, so a single run uploads all of them.
    std::vector<std::string> put{"put"};
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        const fs::path file = local(name);
        writeFile(file, std::string("new ") + name);
        put.push_back(file.string());
    }
    put.push_back(source);
    ASSERT_EQ(cli.run(put).status, 0);
    // Only b.txt already exists in the target, holding different contents, so exactly one name
    // collides.
    const fs::path old = local("b.txt");
    writeFile(old, "old b");
    ASSERT_EQ(cli.run({"put", old.string(), target}).status, 0);

    // -v shows the questions --yes answers.
    const auto copied = cli.run({"--yes", "-v", "cp", source + "/a.txt", source + "/b.txt", source + "/c.txt", target});
    // --yes answers every question and -v writes them to standard error.
    EXPECT_EQ(copied.status, 0) << copied.err;
    // The question text appears once for the whole selection, and only b.txt is named in it.
    EXPECT_EQ(occurrences(copied.err, en("message_question_file_exist_update")), 1u) << copied.err;
    EXPECT_NE(copied.err.find("Replace " + target + "/b.txt?"), std::string::npos) << copied.err;
    EXPECT_EQ(cli.run({"ls", target}).out, "a.txt\nb.txt\nc.txt\n");
    const fs::path b = local("b-back.txt");
    ASSERT_EQ(cli.run({"get", target + "/b.txt", b.string()}).status, 0);
    // The copy replaced the old b: its contents are "new " followed by the file name.
    EXPECT_EQ(readFile(b), "new b.txt");

    // Moving one back over an existing name and declining keeps both, and
    // is the user's answer, not a failure.
    const auto kept = cli.run({"--no", "mv", target + "/a.txt", source});
    // Declining the move ends with status 0 and a "kept" note for the name in the source folder.
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("kept " + source + "/a.txt, not replaced"), std::string::npos) << kept.err;
    // The declined move left a.txt in the target, so nothing was moved.
    EXPECT_EQ(cli.run({"ls", target}).out, "a.txt\nb.txt\nc.txt\n");
}

TEST_F(Cli, LocksOfOthersRefuseDeleteAndNameTheHolder)
{
    CliRunner alice = signedIn("alice", "se,cr\\et");
    CliRunner bob = signedIn("bob", "secret-b");
    const std::string folder = "Shared Folder/team/" + testName();
    ASSERT_EQ(alice.run({"mkdir", folder}).status, 0);
    ASSERT_EQ(alice.run({"mkdir", folder + "/inner"}).status, 0);
    const fs::path file = local("x.txt");
    writeFile(file, "locked content");
    // The file goes up with edit permission on, so bob can lock it.
    ASSERT_EQ(alice.run({"put", "--edit-permission", "on", file.string(), folder + "/inner"}).status, 0);
    const auto locked = bob.run({"lock", folder + "/inner/x.txt"});
    ASSERT_EQ(locked.status, 0) << locked.err;

    // Deleting the tree fails with status 29 while bob's lock is held, and nothing in it is
    // removed, as the listing below shows.
    const auto removal = alice.run({"--yes", "rm", folder});
    EXPECT_EQ(removal.status, 29) << removal.err;
    EXPECT_EQ(alice.run({"ls", folder + "/inner"}).out, "x.txt\n");

    const auto conflict = alice.run({"lock", folder + "/inner/x.txt"});
    // Locking a file someone else holds fails with status 5, and the message names the holder by
    // display name.
    EXPECT_EQ(conflict.status, 5);
    EXPECT_NE(conflict.err.find("Bob B"), std::string::npos) << conflict.err;
    // The long listing shows the holder's display name in its own tab-separated column.
    EXPECT_NE(alice.run({"ls", "-l", folder + "/inner"}).out.find("\tBob B\t"), std::string::npos);

    ASSERT_EQ(bob.run({"unlock", folder + "/inner/x.txt"}).status, 0);
    // Without an answer nothing is deleted; with one the tree goes.
    EXPECT_EQ(alice.run({"rm", folder}).status, 4);
    EXPECT_EQ(alice.run({"--yes", "rm", folder}).status, 0);
    // Once the tree is gone, listing it fails with status 9, the status for a missing folder.
    EXPECT_EQ(alice.run({"ls", folder}).status, 9);
}

TEST_F(Cli, PublishedLinkDownloadsWithItsPassword)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("shared.bin");
    writeFile(file, bytesOf(70000, 3));
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);

    // A validity of zero days is refused with status 2.
    EXPECT_EQ(cli.run({"publish", remote + "/shared.bin", "--days", "0"}).status, 2);
    const auto published = cli.run({"publish", remote + "/shared.bin", "--days", "3", "--count", "2"});
    ASSERT_EQ(published.status, 0) << published.err;
    // Reads one "name<TAB>value" line of the publish output and returns the value, or an empty
    // string when the name is missing. When no newline follows, find returns npos and the huge
    // length makes substr take the rest of the output.
    auto field = [&](const std::string& name) {
        const size_t at = published.out.find(name + "\t");
        if (at == std::string::npos)
            return std::string();
        const size_t start = at + name.size() + 1;
        return published.out.substr(start, published.out.find('\n', start) - start);
    };
    const std::string url = field("url");
    const std::string password = field("password");
    ASSERT_EQ(url.rfind("https://127.0.0.1:" + std::to_string(service->authPort()) + "/", 0), 0u) << published.out;
    ASSERT_FALSE(password.empty());
    // In the user's language, with the time zone; Japanese as it always was.
    const std::string until = field("valid until");
    // The English form is date, time, then a zone written in capitals, digits, plus or minus.
    EXPECT_TRUE(std::regex_match(until, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2} [A-Z+0-9-]+)"))) << until;
    // speaking("ja") runs the same command in Japanese, where the date is written with year,
    // month, day, hour and minute marks and no time zone.
    const auto japanese = cli.speaking("ja").run({"publish", remote + "/shared.bin", "--days", "3", "--count", "2"});
    EXPECT_TRUE(std::regex_search(japanese.out, std::regex(R"(valid until\t\d{4}年\d{2}月\d{2}日 \d{2}時\d{2}分\n)"))) << japanese.out;

    const fs::path fetched = local("fetched.bin");
    // curl trusts the service's certificate and with -f turns an HTTP error into a non-zero
    // status; the password goes in the query string.
    const std::string curl = "curl -sf --cacert '" + service->certFile() + "' -o '" + fetched.string() + "' '" + url + "?password=" + password + "'";
    ASSERT_EQ(std::system(curl.c_str()), 0) << curl;
    EXPECT_EQ(md5(fetched), md5(file));
}

TEST_F(Cli, PrintsAreRegisteredListedAndDeleted)
{
    CliRunner cli = signedIn("bob", "secret-b");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("page.pdf");
    writeFile(file, "%PDF-1.4 not much of a document");
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);

    // A print password with a non-digit is refused with status 2 and the digits-only message.
    const auto badPassword = cli.run({"print", remote + "/page.pdf", "--password", "12a4"});
    EXPECT_EQ(badPassword.status, 2);
    EXPECT_NE(badPassword.err.find(en("message_please_set_password_num")), std::string::npos);
    const auto registered = cli.run({"print", remote + "/page.pdf", "--password", "0000", "--days", "2"});
    ASSERT_EQ(registered.status, 0) << registered.err;
    EXPECT_NE(registered.err.find(en("message_file_print_login_success")), std::string::npos) << registered.err;

    const auto list = cli.run({"prints"});
    ASSERT_EQ(list.status, 0);
    ASSERT_NE(list.out.find("\tpage.pdf\t"), std::string::npos) << list.out;
    // The key is the first tab-separated field of the first line of the listing.
    const std::string key = list.out.substr(0, list.out.find('\t'));
    EXPECT_NE(cli.run({"prints", "--json"}).out.find("\"Key\":\"" + key + "\""), std::string::npos);
    EXPECT_EQ(cli.run({"print-delete", key}).status, 0);
    // After the delete, the key is nowhere in the listing.
    EXPECT_EQ(cli.run({"prints"}).out.find(key), std::string::npos);
}

TEST_F(Cli, SearchFindsByNameAndByAuthor)
{
    CliRunner alice = signedIn("alice", "se,cr\\et");
    CliRunner bob = signedIn("bob", "secret-b");
    const std::string folder = "Shared Folder/team/" + testName();
    ASSERT_EQ(alice.run({"mkdir", folder}).status, 0);
    // The "&" and the spaces in the name check that the keyword reaches the search as typed.
    const fs::path mine = local("needle & thread.txt");
    writeFile(mine, "alice's");
    const fs::path theirs = local("haystack.txt");
    writeFile(theirs, "bob's");
    // Both users upload with edit permission off into the one shared folder, so each file has a
    // different author.
    ASSERT_EQ(alice.run({"put", "--edit-permission", "off", mine.string(), folder}).status, 0);
    ASSERT_EQ(bob.run({"put", "--edit-permission", "off", theirs.string(), folder}).status, 0);

    const auto byName = alice.run({"search", folder, "needle & thread"});
    ASSERT_EQ(byName.status, 0) << byName.err;
    // Search prints full remote paths, one per line, and here finds only alice's file.
    EXPECT_EQ(byName.out, "Shared Folder/team/" + testName() + "/needle & thread.txt\n");
    // --author matches the uploader's user name, so "bob" finds only his file.
    const auto byAuthor = alice.run({"search", "--author", folder, "bob"});
    ASSERT_EQ(byAuthor.status, 0);
    EXPECT_EQ(byAuthor.out, "Shared Folder/team/" + testName() + "/haystack.txt\n");
    // JSON results show the updater by display name.
    EXPECT_NE(alice.run({"search", "--json", folder, "hay"}).out.find("\"UpdatedBy\":\"Bob B\""), std::string::npos);
}

TEST_F(Cli, PasswordChangeChecksItsInputAndSignsInWithTheNewOne)
{
    CliRunner cli = signedIn("dave", "old,pw");
    // Standard input gives the current password and then the new one, one per line.
    const auto wrong = cli.run({"passwd", "--stdin"}, "not-it\nnew\n");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find(en("message_wrong_current_password")), std::string::npos);
    // A new password with a leading space is refused with status 2.
    const auto blank = cli.run({"passwd", "--stdin"}, "old,pw\n new\n");
    EXPECT_EQ(blank.status, 2);
    EXPECT_NE(blank.err.find(en("message_password_space_have")), std::string::npos);

    // The new password holds a backslash and a comma, which must survive as typed.
    const auto changed = cli.run({"passwd", "--stdin"}, "old,pw\nnew\\pw,2\n");
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_NE(changed.err.find(en("message_password_changed")), std::string::npos);
    // The stored session follows the change, so whoami still works in this home.
    EXPECT_EQ(cli.run({"whoami"}).status, 0);
    CliRunner again = configured();
    // A fresh home signs in with the new password, so the server has it.
    EXPECT_EQ(again.run({"login", "acme", "dave", "--password-stdin"}, "new\\pw,2\n").status, 0);
}

TEST_F(Cli, RenameTakesTheTypedNameAndNewFolderFollowsTheWindowsRules)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    ASSERT_EQ(cli.run({"mkdir", remote + "/Docs"}).status, 0);
    const fs::path file = local("a.txt");
    writeFile(file, "a");
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);

    // The name typed is the name used, extension and all; the window's
    // rule that a file keeps its type stays in the window.
    EXPECT_EQ(cli.run({"rename", remote + "/a.txt", "new.md"}).status, 0);
    EXPECT_EQ(cli.run({"rename", remote + "/new.md", "report"}).status, 0);
    EXPECT_EQ(cli.run({"rename", remote + "/Docs", "Docs.old"}).status, 0);
    // The typed names are used as given: a.txt became new.md and then report with no extension,
    // and the folder got a dotted name.
    EXPECT_EQ(cli.run({"ls", remote}).out, "Docs.old/\nreport\n");

    // A colon is refused with status 2 and the message about characters not allowed in file or
    // folder names.
    const auto bad = cli.run({"mkdir", remote + "/a:b"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(en("message_word_can_not_use_for_file_folder_name")), std::string::npos) << bad.err;
    // Making a folder that already exists fails with status 5.
    EXPECT_EQ(cli.run({"mkdir", remote + "/Docs.old"}).status, 5);
    // A slash in the new name is refused with status 2.
    EXPECT_EQ(cli.run({"rename", remote + "/Docs.old", "bad/name"}).status, 2);
}

TEST_F(Cli, CtrlCStopsATransferAndKeepsWhatWasThere)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("slow.bin");
    writeFile(file, bytesOf(3000000, 4));
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);

    // The download stalls; the first Ctrl-C ends it with 4.
    setFaults("GET /FILE/" + testName() + "/slow\\.bin stall\n");
    // A distinct local slow.bin that already holds the user's data, so the interrupted download
    // must leave it untouched.
    const fs::path target = local("slow.bin");
    writeFile(target, "what the user had");
    // The predicate is polled until the request log shows the stalled GET; only then is Ctrl-C
    // sent, so the interruption hits a transfer already under way.
    const auto stopped = cli.interruptWhen({"--yes", "get", remote + "/slow.bin", target.string()},
                                           [] { return requested("GET", "/FILE/" + testName() + "/slow.bin"); });
    EXPECT_EQ(stopped.status, 4) << stopped.err;
    EXPECT_EQ(readFile(target), "what the user had");
    // The target's directory still holds only that one file, so no partial download was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

    // An upload that stalls stops the same way.
    setFaults("POST /FILE/" + testName() + "/second\\.bin stall\nPUT /FILE/" + testName() + "/second\\.bin stall\n");
    const fs::path second = local("second.bin");
    writeFile(second, bytesOf(2000000, 5));
    const std::string sent = "/FILE/" + testName() + "/second.bin";
    // Either method may carry the upload, so the interrupt waits for whichever the log shows
    // first.
    EXPECT_EQ(cli.interruptWhen({"put", second.string(), remote}, [&sent] { return requested("POST", sent) || requested("PUT", sent); }).status, 4);

    // The rules are cleared here instead of waiting for TearDown, so the listing below is not
    // stalled.
    setFaults("");
    // The interrupted upload left no second.bin on the server.
    EXPECT_EQ(cli.run({"ls", remote}).out, "slow.bin\n");

    // A prompt outlasts the first Ctrl-C; the second quits.
    CliRunner strict = signedIn("carol", "pw-c", "strict");
    // strict keeps no password, so ls waits at a password prompt; there the first Ctrl-C does not
    // end the run, and status 130 comes only after the second.
    EXPECT_EQ(strict.interrupt({"ls", "My Folder"}, 300ms, 1ms).status, 130);
}

TEST_F(Cli, TransfersDrawAProgressBarOnATerminal)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("bar.bin");
    writeFile(file, bytesOf(1500000, 6));
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);

    // script(1) gives the command a terminal; the words have no blanks.
    const fs::path copy = local("bar-copy.bin");
    // sh joins the words with spaces into script's command, so no word may hold a blank; that is
    // why the file is named by raw key instead of a path under "My Folder".
    const auto drawn =
        cli.through({"sh", "-c", "exec script -qefc \"$0 $*\" /dev/null"}).run({"get", "/FILE/" + testName() + "/bar.bin", copy.string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err << drawn.out;
    // At 100% the bar is 30 '#' characters wide.
    EXPECT_NE(drawn.out.find("[" + std::string(30, '#') + "] 100.0%"), std::string::npos) << drawn.out;
    EXPECT_EQ(md5(copy), md5(file));
    // Without a terminal nothing is drawn.
    const auto plain = cli.run({"--yes", "get", remote + "/bar.bin", copy.string()});
    EXPECT_EQ(plain.err.find("100.0%"), std::string::npos);
}

TEST_F(Cli, ShellKeepsOneSessionWhereThePasswordMayNotBeKept)
{
    CliRunner cli = signedIn("carol", "pw-c", "strict");
    // Each run needs the password, from the terminal or standard input.
    EXPECT_EQ(cli.run({"ls", "My Folder"}).status, 2);
    EXPECT_EQ(cli.run({"ls", "My Folder"}, "pw-c\n").status, 0);

    // The first input line is the password, and each later line is a command, quoted with double
    // or single quotes.
    const auto shell =
        cli.run({"shell", "--password-stdin"}, "pw-c\nmkdir \"My Folder/from shell\"\nls 'My Folder'\nls \"My Folder/missing\"\nwhoami\n");
    // The commands after the failed one still run; the session ends with its status.
    EXPECT_EQ(shell.status, 9) << shell.err;
    // The mkdir and the listing ran before the failing ls, and whoami ran after it.
    EXPECT_NE(shell.out.find("from shell/\n"), std::string::npos) << shell.out;
    EXPECT_NE(shell.out.find("carol@strict\tCarol C\n"), std::string::npos);
    // The failed command's status is reported inline on standard error.
    EXPECT_NE(shell.err.find("(exit 9)"), std::string::npos) << shell.err;
}

TEST_F(Cli, ExitStatusesTellWhatWentWrong)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    // Status 64 marks usage errors; status 2 covers refused paths and local files that do not
    // exist.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"ls", "My Folder/no such folder"}, 9},
        {{"ls", "Other/x"}, 2},
        {{"frobnicate"}, 64},
        {{"get", "My Folder/Memo", "My Folder/Photos", "/nonexistent/dir"}, 2},
        {{"chmod", "maybe", "My Folder/Memo"}, 64},
        {{"put", "/nonexistent/file", "My Folder"}, 2},
        // The roots and the top-level shared folders are not entries one
        // may delete or rename, nor is the shared root a place for folders.
        {{"--yes", "rm", "My Folder"}, 2},
        {{"--yes", "rm", "Shared Folder/team"}, 2},
        {{"rename", "Shared Folder", "x"}, 2},
        {{"mkdir", "Shared Folder/new"}, 2},
    };
    for (const auto& c : cases) {
        const auto run = cli.run(c.args);
        // A failure names the command and its last argument, enough to tell the cases apart.
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back() << "\n" << run.err;
    }
    // The failed get left Memo in place, so the cases above changed nothing.
    EXPECT_NE(cli.run({"ls", "My Folder"}).out.find("Memo/"), std::string::npos);
    EXPECT_EQ(cli.run({"ls", "Shared Folder"}).out, "team/\n");

    // A manager may delete inside a shared folder, but not the folder itself.
    CliRunner manager = signedIn("max", "secret-m");
    // Even a manager gets status 2 for the top-level shared folder, while a folder made inside it
    // can be deleted.
    EXPECT_EQ(manager.run({"--yes", "rm", "Shared Folder/team"}).status, 2);
    ASSERT_EQ(manager.run({"mkdir", "Shared Folder/team/" + testName()}).status, 0);
    EXPECT_EQ(manager.run({"--yes", "rm", "Shared Folder/team/" + testName()}).status, 0);
    // The shared root still holds only the team folder.
    EXPECT_EQ(cli.run({"ls", "Shared Folder"}).out, "team/\n");
}

TEST_F(Cli, OptionsTakeTheFormsPeopleExpect)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path file = local("a.txt");
    writeFile(file, "alpha\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        // The cases run in order and build on each other: the put makes a.txt, -n keeps it, the
        // listing confirms it, and -y removes it.
        std::string out;  // a part of standard output, or of standard error when the status is not 0
    } cases[] = {
        {{"--version"}, 0, std::string("tarnwick-cli ") + TarnwickVersion::number + "\n"},
        {{"put", "--edit-permission=off", file.string(), remote}, 0, ""},
        {{"--transfers=2", "ls", remote}, 0, "a.txt\n"},
        {{"ls", "-l", "--", remote}, 0, "a.txt"},
        {{"ls", "--", "-l"}, 2, "a path starts with"},
        {{"ls", "--frob", remote}, 64, "unknown option '--frob'"},
        {{"ls", "--frob=1", remote}, 64, "unknown option '--frob'"},
        {{"-n", "rm", remote + "/a.txt"}, -1, ""},
        {{"ls", remote}, 0, "a.txt\n"},
        {{"-y", "rm", remote + "/a.txt"}, 0, ""},
    };
    for (const auto& c : cases) {
        const auto run = cli.run(c.args);
        // 1 % size picks the second word, or the first again for a one-word case, so "--version"
        // is labelled "--version --version".
        const std::string label = c.args[0] + " " + c.args[1 % c.args.size()];
        if (c.status < 0) {
            // Declined: whatever it reports, it is understood.
            EXPECT_NE(run.status, 64) << label << "\n" << run.err;
            continue;
        }
        EXPECT_EQ(run.status, c.status) << label << "\n" << run.err;
        EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.out), std::string::npos) << label << "\n" << run.out << run.err;
    }
    // The last case's -y rm removed the file, so the folder lists empty.
    EXPECT_EQ(cli.run({"ls", remote}).out, "");
}

TEST_F(Cli, EveryCommandExplainsItselfOnStandardOutput)
{
    // A home that never signed in, since help must work without a session.
    CliRunner cli = configured();
    struct Case {
        const char* command;
        std::vector<std::string> words;  // what its help must explain
    } cases[] = {
        {"config", {"show", "set FIELD VALUE"}},
        {"login", {"COMPANY USER", "--password-stdin"}},
        {"logout", {}},
        {"whoami", {}},
        {"passwd", {"--stdin"}},
        {"ls", {"-l", "-a", "--json", "PATH"}},
        {"get", {"DEST", "\"-\""}},
        {"put", {"--edit-permission on|off", "LOCAL", "FOLDER"}},
        {"mkdir", {"PATH"}},
        {"rm", {"PATH"}},
        {"rename", {"NEWNAME"}},
        {"cp", {"SRC", "FOLDER", "[--checksum]"}},
        {"mv", {"SRC", "FOLDER", "[--checksum]"}},
        {"lock", {"PATH"}},
        {"unlock", {"PATH"}},
        {"chmod", {"on|off", "\n  on ", "\n  off "}},
        {"search", {"--author", "--json", "KEYWORD"}},
        {"publish", {"--days N", "--count N"}},
        {"print", {"--password NNNN", "--days N"}},
        {"prints", {"--json"}},
        {"print-delete", {"KEY"}},
        {"device", {"show", "new", "save ID", "not saved"}},
        {"shell", {"--stop-on-error"}},
    };
    for (const auto& c : cases) {
        const auto help = cli.run({c.command, "--help"});
        EXPECT_EQ(help.status, 0) << c.command << "\n" << help.err;
        // Help goes to standard output alone; nothing may reach standard error.
        EXPECT_EQ(help.err, "") << c.command;
        EXPECT_NE(help.out.find(std::string("usage: tarnwick-cli ") + c.command), std::string::npos) << help.out;
        for (const auto& word : c.words)
            EXPECT_NE(help.out.find(word), std::string::npos) << c.command << " lacks " << word << "\n" << help.out;
        const auto asked = cli.run({"help", c.command});
        EXPECT_EQ(asked.status, 0) << c.command;
        // "help COMMAND" must print exactly what "COMMAND --help" prints.
        EXPECT_EQ(asked.out, help.out) << c.command;
    }
    EXPECT_EQ(cli.run({"help", "--help"}).out, cli.run({"help", "help"}).out);
    // Only a command that takes a remote path tells how one is written.
    for (const char* command : {"config", "login", "passwd", "device", "prints", "print-delete", "help"})
        EXPECT_EQ(cli.run({command, "--help"}).out.find("\nPATH: "), std::string::npos) << command;
    for (const char* command : {"ls", "get", "put", "cp", "search", "print"})
        EXPECT_NE(cli.run({command, "--help"}).out.find("\nPATH: "), std::string::npos) << command;
    // The overview names the exit statuses.
    const auto overview = cli.run({"--help"});
    EXPECT_EQ(overview.status, 0);
    // Each exit status is listed on its own indented line of the overview.
    for (const char* line : {"\n  0 ", "\n  64 ", "\n  74 "})
        EXPECT_NE(overview.out.find(line), std::string::npos) << line << "\n" << overview.out;
}

TEST_F(Cli, UsageErrorsHaveAnExitStatusOfTheirOwn)
{
    CliRunner cli = signedIn("alice", "se,cr\\et");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"frobnicate"}, {"chmod", "maybe", "My Folder"}, {"rename", "My Folder"}, {"--transfers", "none", "ls", "My Folder"}}) {
        const auto run = cli.run(args);
        // Each run fails with status 64 and a usage line, whether the command, an option value or
        // the argument count is wrong.
        EXPECT_EQ(run.status, 64) << args[0] << "\n" << run.err;
        EXPECT_NE(run.err.find("usage: tarnwick-cli"), std::string::npos) << run.err;
    }
    // The usage a mistake prints names every option the command takes.
    for (const char* command : {"cp", "mv"}) {
        const auto run = cli.run({command, "My Folder"});
        EXPECT_EQ(run.status, 64) << command;
        // The usage cp and mv print on a mistake includes their optional --checksum.
        EXPECT_NE(run.err.find("[--checksum]"), std::string::npos) << run.err;
    }
    // Within a shell a typo costs one line, and the session ends with its status.
    const auto shell = cli.run({"shell"}, "lss\nwhoami\n");
    // The typo's status 64 becomes the session's status even though whoami ran after it.
    EXPECT_EQ(shell.status, 64);
    EXPECT_NE(shell.err.find("unknown command 'lss'; type help\n"), std::string::npos) << shell.err;
    // Inside the shell the typo gets a one-line hint and no usage text.
    EXPECT_EQ(shell.err.find("usage:"), std::string::npos) << shell.err;
    EXPECT_NE(shell.out.find("alice@acme"), std::string::npos);
}
