// tarnwick-cli where a careless policy, a hostile listing or a hidden name
// could mislead the user: what it keeps, what it prints and what it says.
#include "CliRunner.h"
#include "CliService.h"

#include "support/Process.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// The value "config show --all" prints for a field.
std::string shown(const CliRunner& cli, const std::string& field)
{
    // Looks for a line of the form "field = value" and returns what follows the 3 characters " =
    // ": "userPass = (set)" gives "(set)". "(missing)" means no such line, which is kept apart
    // from an empty value.
    for (const auto& line : linesOf(cli.run({"config", "show", "--all"}).out))
        if (line.rfind(field + " = ", 0) == 0)
            return line.substr(field.size() + 3);
    return "(missing)";
}

class CliSafety : public ::testing::Test {
protected:
    // This suite runs its own HTTPS service, with a rules file that starts empty. It has two
    // companies whose save-password policies are "1" and "0", each with one user.
    static void SetUpTestSuite()
    {
        ReferenceService::Options options;
        options.https = true;
        faults = new TempDir;
        options.faultsFile = (faults->path() / "rules").string();
        writeFile(options.faultsFile, "");
        service = new ReferenceService(options);
        service->addCompany("acme");
        service->policy("acme", "x-zks-use-save-password", "1");
        service->addUser("acme", "alice", "pw-a", "Alice A");
        service->addCompany("nosave");
        service->policy("nosave", "x-zks-use-save-password", "0");
        service->addUser("nosave", "nina", "pw-n", "Nina N");
    }

    // The service is deleted before the folder that holds its rules file.
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
        delete faults;
        faults = nullptr;
    }

    // Emptying the rules file after each test stops a faked listing from reaching the next test.
    void TearDown() override { writeFile(faults->path() / "rules", ""); }

    // Each runner gets a fresh home that homes_ keeps alive for the rest of the test, so settings
    // never carry over from one runner to the next; pointAt is what makes the runner use this
    // suite's service.
    CliRunner configured()
    {
        homes_.push_back(std::make_unique<TempDir>());
        CliRunner cli((homes_.back()->path() / "home").string());
        CliService::pointAt(cli, *service);
        return cli;
    }

    // The password goes in on standard input. A failed sign-in is reported, but the test still
    // gets its runner back.
    CliRunner signedIn(const std::string& company, const std::string& user, const std::string& password)
    {
        CliRunner cli = configured();
        const auto login = cli.run({"login", company, user, "--password-stdin"}, password + "\n");
        EXPECT_EQ(login.status, 0) << login.err;
        return cli;
    }

    // Every configuration file below the newest home, as one text.
    std::string savedConfiguration() const
    {
        std::string all;
        for (const auto& item : fs::recursive_directory_iterator(homes_.back()->path()))
            if (item.path().filename() == "ConfigInfo.xml")
                all += readFile(item.path());
        return all;
    }

    // A new temporary folder for each call, so two calls with the same name never collide.
    fs::path local(const std::string& name)
    {
        work_.push_back(std::make_unique<TempDir>());
        return work_.back()->path() / name;
    }

    // What another client does: a folder made with the session's key.
    static int makeFolderElsewhere(const std::string& authorization, const std::string& key)
    {
        // Sends a POST with the folder type header and the session's Authorization to the storage
        // URL plus the key. The pipeline ends in grep -qx 200, which succeeds only when curl
        // printed exactly 200, and callers expect 0.
        return runCommand("curl -s -o /dev/null -w '%{http_code}' --cacert " + ReferenceService::shellQuote(service->certFile()) +
                          " -X POST -H 'x-zks-app-type: folder' -H 'X-Device-Id: elsewhere' -H " +
                          ReferenceService::shellQuote("Authorization: " + authorization) + " " +
                          ReferenceService::shellQuote(service->storageURL() + key) + " | grep -qx 200");
    }

    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    static inline ReferenceService* service = nullptr;
    static inline TempDir* faults = nullptr;

private:
    // The temporary folders live as long as the fixture does, and the fixture is created anew for
    // each test.
    std::vector<std::unique_ptr<TempDir>> homes_;
    std::vector<std::unique_ptr<TempDir>> work_;
};

}  // namespace

TEST_F(CliSafety, ThePasswordReachesTheFileOnlyWhereTheCompanyAllowsIt)
{
    struct Case {
        const char* company;
        const char* user;
        const char* password;
        bool kept;
    } cases[] = {
        {"acme", "alice", "pw-a", true},
        {"nosave", "nina", "pw-n", false},
    };
    for (const auto& c : cases) {
        CliRunner cli = signedIn(c.company, c.user, c.password);
        const std::string saved = savedConfiguration();
        ASSERT_NE(saved.find("<savePasswordServer type=\"integer\">" + std::string(c.kept ? "1" : "0")), std::string::npos) << saved;
        // True when no empty userPass element is present, which must match whether the company
        // lets the password be kept.
        EXPECT_EQ(saved.find("<userPass type=\"string\"/>") == std::string::npos, c.kept) << c.company << "\n" << saved;
        EXPECT_EQ(shown(cli, "userPass"), c.kept ? "(set)" : "") << c.company;
    }

    // Where the password is not kept, each run asks for it, and a password
    // change compares with the one given for this run.
    CliRunner cli = signedIn("nosave", "nina", "pw-n");
    // The input is three lines, and here the middle one does not match the password this run gave;
    // the expected failure is status 2.
    const auto wrong = cli.run({"passwd", "--stdin"}, "pw-n\nnot-it\npw-n2\n");
    EXPECT_EQ(wrong.status, 2) << wrong.err;
    const auto changed = cli.run({"passwd", "--stdin"}, "pw-n\npw-n\npw-n2\n");
    ASSERT_EQ(changed.status, 0) << changed.err;
    // Even after the change, the file still holds an empty password.
    EXPECT_NE(savedConfiguration().find("<userPass type=\"string\"/>"), std::string::npos);
    // The run is answered with the new password, which shows the change reached the service.
    EXPECT_EQ(cli.run({"whoami"}, "pw-n2\n").status, 0);
    // This sets the password back to the one the suite started with.
    EXPECT_EQ(cli.run({"passwd", "--stdin"}, "pw-n2\npw-n2\npw-n\n").status, 0);
}

TEST_F(CliSafety, SigningOutForgetsTheSessionKeys)
{
    struct Case {
        const char* how;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"a run of its own", {"logout"}, ""},
        {"inside a shell session", {"shell"}, "whoami\nlogout\n"},
    };
    // Each way of signing out starts from a fresh sign-in that has keys, and must leave all three
    // fields empty.
    for (const auto& c : cases) {
        CliRunner cli = signedIn("acme", "alice", "pw-a");
        ASSERT_NE(shown(cli, "authorization"), "") << c.how;
        ASSERT_NE(shown(cli, "userKey"), "") << c.how;
        const auto out = cli.run(c.args, c.input);
        EXPECT_EQ(out.status, 0) << c.how << "\n" << out.err;
        EXPECT_EQ(shown(cli, "authorization"), "") << c.how;
        EXPECT_EQ(shown(cli, "userKey"), "") << c.how;
        EXPECT_EQ(shown(cli, "userPass"), "") << c.how;
        const std::string saved = savedConfiguration();
        // The file keeps an empty authorization element rather than dropping it.
        EXPECT_NE(saved.find("<authorization type=\"string\"/>"), std::string::npos) << c.how;
    }
}

TEST_F(CliSafety, FailuresSayWhy)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    ASSERT_EQ(cli.run({"mkdir", remote + "/Newer"}).status, 0);

    CliRunner noSignIn = configured();
    // Port 1 makes the sign-in fail to connect, and the error must name the server and port it
    // tried.
    ASSERT_EQ(noSignIn.run({"config", "set", "loginServerPort", "1"}).status, 0);
    // A file the service will not take under its name: the failure names it.
    const fs::path refused = local("tab\tname.txt");
    writeFile(refused, "refused\n");
    struct Case {
        const CliRunner* cli;
        std::vector<std::string> args;
        std::string input;
        const char* said;
    } cases[] = {
        {&noSignIn, {"login", "acme", "alice", "--password-stdin"}, "pw-a\n", "sign-in server 127.0.0.1:1"},
        {&cli, {"lock", remote + "/Newer"}, "", "is a folder"},
        {&cli, {"unlock", remote + "/Newer"}, "", "is a folder"},
        {&cli, {"put", refused.string(), remote}, "", "tab\\tname.txt: "},
    };
    // Every case must fail, with the expected words in its error output.
    for (const auto& c : cases) {
        const auto run = c.cli->run(c.args, c.input);
        EXPECT_NE(run.status, 0) << c.args[0];
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args[0] << ": " << run.err;
    }
}

TEST_F(CliSafety, HostileNamesPrintOnOneLineAndFolderDownloadsNameWhatTheyLeaveOut)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string name = testName();
    const std::string remote = "My Folder/" + name;
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    ASSERT_EQ(cli.run({"mkdir", remote + "/fake"}).status, 0);
    const fs::path file = local("ok.txt");
    writeFile(file, "fine\n");
    ASSERT_EQ(cli.run({"put", file.string(), remote}).status, 0);

    // A listing of "fake" that a hostile server could send; every file in it
    // is ok.txt on the wire.
    auto contents = [&](const std::string& shownName, const char* type) {
        // Folder entries point at a folder key under fake, and file entries at ok.txt. Every entry
        // has the same fullpath, so only the Name element differs between them.
        return "<Contents><Name>" + shownName + "</Name><resourcename>" +
               (std::string(type) == "folder" ? "/FOLDER/" + name + "/fake/x" : "/FILE/" + name + "/ok.txt") + "</resourcename><Type>" + type +
               "</Type><Size>5</Size><fullpath>/" + name + "/fake/x</fullpath><isReadOnly>false</isReadOnly><isowner>1</isowner></Contents>";
    };
    // The six names are a newline, a tab with a carriage return, a slash, a leading slash, "..",
    // and a plain name.
    const std::string listing =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult xmlns=\"http://tarnwick.example/storage/2012-01-01/\">"
        "<Name>fake</Name><Prefix>/FOLDER/" +
        name + "/fake</Prefix>" + contents("two&#10;lines.txt", "file") + contents("tab&#9;cr&#13;.txt", "file") + contents("a/b", "file") +
        contents("/abs.txt", "file") + contents("..", "folder") + contents("ok.txt", "file") + "</ListBucketResult>";
    writeFile(faults->path() / "rules", "GET ^/FOLDER/" + name + "/fake$ status 200 " + listing + "\n");

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"ls", remote + "/fake"}, {"/abs.txt", "a/b", "ok.txt", "tab\\tcr\\r.txt", "two\\nlines.txt"}},
        {{"ls", "-a", remote + "/fake"}, {"../", "/abs.txt", "a/b", "ok.txt", "tab\\tcr\\r.txt", "two\\nlines.txt"}},
    };
    // Control characters print as \n, \t and \r, so each entry stays on one line. ".." shows only
    // with -a, and then as "../".
    for (const auto& c : cases) {
        const auto run = cli.run(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        auto lines = linesOf(run.out);
        std::sort(lines.begin(), lines.end());
        auto expected = c.lines;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected) << run.out;
    }
    // JSON keeps the names whole, with the escapes JSON has.
    const auto json = cli.run({"ls", "--json", remote + "/fake"});
    // Seven lines: the two brackets and five entries, since ".." is left out without -a.
    EXPECT_EQ(linesOf(json.out).size(), 7u) << json.out;
    EXPECT_NE(json.out.find("\"Name\":\"two\\u000alines.txt\""), std::string::npos) << json.out;
    // One line an entry under the header.
    const auto longListing = cli.run({"ls", "-l", remote + "/fake"});
    // Six lines: the header and the same five entries.
    EXPECT_EQ(linesOf(longListing.out).size(), 6u) << longListing.out;

    // The folder download writes what is safe and names every entry it leaves out.
    const fs::path back = local("back");
    // The download as a whole fails, naming a/b, /abs.txt and ".." as skipped, while ok.txt and
    // the name with a newline are written with ok.txt's contents. Nothing lands beside the target
    // folder.
    const auto get = cli.run({"get", remote + "/fake", back.string()});
    EXPECT_NE(get.status, 0) << get.err;
    for (const char* skipped : {"\"a/b\"", "\"/abs.txt\"", "\"..\""})
        EXPECT_NE(get.err.find(std::string("skipped ") + skipped), std::string::npos) << skipped << "\n" << get.err;
    EXPECT_EQ(readFile(back / "ok.txt"), "fine\n");
    EXPECT_EQ(readFile(back / "two\nlines.txt"), "fine\n");
    EXPECT_FALSE(fs::exists(back.parent_path() / "abs.txt"));
}

TEST_F(CliSafety, HiddenNamesAreRefusedNamedOrReachable)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string name = testName();
    const std::string remote = "My Folder/" + name;
    ASSERT_EQ(cli.run({"mkdir", remote}).status, 0);
    const fs::path dotfile = local(".dotfile");
    writeFile(dotfile, "secret\n");
    const fs::path plain = local("plain.txt");
    writeFile(plain, "plain\n");
    ASSERT_EQ(cli.run({"put", plain.string(), remote}).status, 0);

    // Each case must fail with status 2 and say "hidden", a dotfile listed among other files
    // included. The next check shows only plain.txt exists afterwards, even with -a.
    struct Case {
        std::vector<std::string> args;
    } refused[] = {
        {{"put", dotfile.string(), remote}},
        {{"put", plain.string(), dotfile.string(), remote}},
        {{"mkdir", remote + "/.hidden"}},
        {{"rename", remote + "/plain.txt", ".plain"}},
    };
    for (const auto& c : refused) {
        const auto run = cli.run(c.args);
        EXPECT_EQ(run.status, 2) << c.args[0] << " " << c.args[1];
        EXPECT_NE(run.err.find("hidden"), std::string::npos) << run.err;
    }
    EXPECT_EQ(cli.run({"ls", "-a", remote}).out, "plain.txt\n");

    // A folder goes up without its hidden entries, each of them named.
    const fs::path tree = local("tree");
    fs::create_directories(tree / ".git");
    writeFile(tree / ".git" / "config", "[core]\n");
    writeFile(tree / ".env", "KEY=1\n");
    writeFile(tree / "visible.txt", "seen\n");
    const auto put = cli.run({"put", tree.string(), remote});
    EXPECT_NE(put.status, 0);
    EXPECT_NE(put.err.find((tree / ".env").string()), std::string::npos) << put.err;
    EXPECT_NE(put.err.find((tree / ".git").string()), std::string::npos) << put.err;
    EXPECT_EQ(cli.run({"ls", remote + "/tree"}).out, "visible.txt\n");

    // Hidden entries made by another client: listed with -a, reached by path, removable.
    ASSERT_EQ(makeFolderElsewhere(shown(cli, "authorization"), "/FOLDER/" + name + "/.elsewhere"), 0);
    EXPECT_EQ(cli.run({"ls", remote}).out, "tree/\nplain.txt\n");
    // The expected order puts the folders first, with .elsewhere/ ahead of tree/, and the file
    // last; without -a, the hidden folder is left out.
    EXPECT_EQ(cli.run({"ls", "-a", remote}).out, ".elsewhere/\ntree/\nplain.txt\n");
    EXPECT_EQ(cli.run({"ls", remote + "/.elsewhere"}).status, 0);
    // A hidden entry can still be removed by giving its path, and afterwards -a lists only the
    // rest.
    const auto removed = cli.run({"--yes", "rm", remote + "/.elsewhere"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(cli.run({"ls", "-a", remote}).out, "tree/\nplain.txt\n");
}
