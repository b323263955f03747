// tarnwick-cli's paths, wildcards and listings against the reference service,
// as scripts and people type and read them.
#include "CliService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Takes a copy and returns it sorted, so a test can compare listings without caring about the
// order they were printed in.
std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A listing the service is made to send for one folder: the entries carry
// what a listing may carry, their contents are those of real files.
struct FakeEntry {
    // The strings go into the XML word for word. `extra` is raw XML added at the end of the
    // entry's Contents element; size and modified are text, and an empty modified gives an empty
    // LastModified element.
    std::string name, type, resource, size, modified, extra;
};

// Nothing is escaped on the way in, so a caller wanting a control character in a name writes the
// XML entity itself, such as &#10; for a newline. Each entry's fullpath is fullPath + "/" + the
// entry's name.
std::string listing(const std::string& folderKey, const std::string& fullPath, const std::vector<FakeEntry>& entries)
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult xmlns=\"http://tarnwick.example/storage/2012-01-01/\">"
        "<Prefix>" +
        folderKey + "</Prefix>";
    for (const auto& e : entries)
        xml += "<Contents><Name>" + e.name + "</Name><resourcename>" + e.resource + "</resourcename><Type>" + e.type + "</Type><Size>" + e.size +
               "</Size><LastModified>" + e.modified + "</LastModified><fullpath>" + fullPath + "/" + e.name +
               "</fullpath><isReadOnly>false</isReadOnly>" + e.extra + "</Contents>";
    return xml + "</ListBucketResult>";
}

// The time zone of the programs started while it lives.
class TimeZone {
public:
    // setenv changes this process's environment, and every program it starts after this inherits
    // the new zone until the destructor puts the old value back.
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
    }
    ~TimeZone()
    {
        // A TZ that was set but empty is handled the same as one that was never set: both end
        // unset.
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
    }

private:
    std::string old_;
};

class CliPaths : public ::testing::Test {
protected:
    // One service and one signed-in company are shared by every test in the suite. The share gives
    // the root listing its "Shared Folder/" and that folder its "team/" entry.
    static void SetUpTestSuite()
    {
        cli = new CliService;
        cli->service().addCompany("acme");
        cli->service().policy("acme", "x-zks-use-save-password", "1");
        cli->service().addUser("acme", "alice", "pw-a", "Alice A");
        cli->service().addShare("acme", "team", {"alice"});
    }

    static void TearDownTestSuite()
    {
        delete cli;
        cli = nullptr;
    }

    // Clears any fault rule after each test, so a faked listing installed by one test cannot
    // answer requests in the next.
    void TearDown() override { cli->setFaults(""); }

    // A folder named after the test, holding a.txt, b.txt, c.md and sub/d.txt.
    static std::string makeTree(const CliRunner& user)
    {
        // Naming the folder after the test keeps each test's tree apart in the shared service.
        const std::string remote = "My Folder/" + testName();
        EXPECT_EQ(user.run({"mkdir", remote}).status, 0);
        EXPECT_EQ(user.run({"mkdir", remote + "/sub"}).status, 0);
        std::vector<std::string> files;
        // Each file holds its own name and a newline, so "d.txt" holds "d.txt\n", 6 bytes, which
        // is the size the JSON checks expect.
        for (const char* name : {"a.txt", "b.txt", "c.md", "d.txt"}) {
            const fs::path file = cli->local(name);
            writeFile(file, std::string(name) + "\n");
            files.push_back(file.string());
        }
        // a.txt, b.txt and c.md go into the folder itself and d.txt into sub, which gives the tree
        // named above.
        EXPECT_EQ(user.run({"put", files[0], files[1], files[2], remote}).status, 0);
        EXPECT_EQ(user.run({"put", files[3], remote + "/sub"}).status, 0);
        return remote;
    }

    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so every test in the suite sees
    // the same service and users.
    static inline CliService* cli = nullptr;
};

}  // namespace

TEST_F(CliPaths, PathsAndWildcardsNameWhatTheyMatch)
{
    const CliRunner alice = cli->signedIn("acme", "alice", "pw-a");
    const std::string remote = makeTree(alice);
    const std::string name = testName();
    using Lines = std::vector<std::string>;
    // `lines` must already be in ascending order, because the output is sorted before it is
    // compared; "sub/" sorts after "c.md".
    struct Case {
        std::vector<std::string> args;
        int status;
        Lines lines;
    } cases[] = {
        {{"ls"}, 0, {"My Folder/", "Shared Folder/"}},
        {{"ls", "my folder/" + name}, 0, {"a.txt", "b.txt", "c.md", "sub/"}},
        {{"ls", "MY FOLDER/" + name + "/sub/../."}, 0, {"a.txt", "b.txt", "c.md", "sub/"}},
        {{"ls", "My Folder/./" + name + "/./sub"}, 0, {"d.txt"}},
        {{"ls", "My Folder/" + name + "/../" + name + "/c.md"}, 0, {"c.md"}},
        {{"ls", "shared FOLDER"}, 0, {"team/"}},
        {{"ls", "/FILE/" + name + "/*.txt"}, 0, {"a.txt", "b.txt"}},
        {{"ls", remote + "/*.txt"}, 0, {"a.txt", "b.txt"}},
        {{"ls", remote + "/?.md"}, 0, {"c.md"}},
        {{"ls", remote + "/*"}, 0, {"a.txt", "b.txt", "c.md", "sub/"}},
        {{"ls", remote + "/s*/?.txt"}, 0, {"d.txt"}},
        // Several folders: their entries by the paths typed.
        {{"ls", remote + "/sub/", "my folder/./" + name + "/sub"}, 0, {remote + "/sub/d.txt", "my folder/./" + name + "/sub/d.txt"}},
        {{"ls", remote + "/*.pdf"}, 9, {}},
        {{"ls", remote + "/*.pdf/x"}, 9, {}},
    };
    // Every case runs in turn against the same tree, and none of them changes it.
    for (const auto& c : cases) {
        const auto run = alice.run(c.args);
        // On failure the last argument, usually the path, names the case along with the program's
        // error output.
        EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.err;
        EXPECT_EQ(sorted(linesOf(run.out)), c.lines) << c.args.back();
        // A pattern that matched nothing must be named in the error output.
        if (c.status == 9) {
            EXPECT_NE(run.err.find("*.pdf"), std::string::npos) << run.err;
        }
    }

    // A pattern that matches nothing is named, and nothing is deleted.
    const auto none = alice.run({"--yes", "rm", remote + "/a.txt", remote + "/*.pdf"});
    // One real file next to an unmatched pattern fails the whole command, and the check that
    // follows shows a.txt survived it.
    EXPECT_EQ(none.status, 9);
    EXPECT_NE(none.err.find(remote + "/*.pdf"), std::string::npos) << none.err;
    EXPECT_EQ(alice.run({"ls", remote + "/a.txt"}).out, "a.txt\n");

    // get, cp, mv and rm take the matches.
    const fs::path here = cli->local("here");
    fs::create_directories(here);
    // The pattern expands to a.txt and b.txt only, so c.md must not appear in the local folder.
    const auto get = alice.run({"get", remote + "/*.txt", here.string()});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(readFile(here / "a.txt"), "a.txt\n");
    EXPECT_EQ(readFile(here / "b.txt"), "b.txt\n");
    EXPECT_FALSE(fs::exists(here / "c.md"));
    // The trace that follows: after cp, c.md is in sub as well; mv moves b.txt into sub; by then
    // "a*" matches only a.txt. This leaves c.md and sub/ at the top, and b.txt, c.md and d.txt in
    // sub.
    ASSERT_EQ(alice.run({"--no", "cp", remote + "/*.md", remote + "/sub"}).status, 0);
    ASSERT_EQ(alice.run({"mv", remote + "/b.*", remote + "/sub"}).status, 0);
    ASSERT_EQ(alice.run({"--yes", "rm", remote + "/a*"}).status, 0);
    EXPECT_EQ(sorted(linesOf(alice.run({"ls", remote}).out)), (Lines{"c.md", "sub/"}));
    EXPECT_EQ(sorted(linesOf(alice.run({"ls", remote + "/sub"}).out)), (Lines{"b.txt", "c.md", "d.txt"}));
}

TEST_F(CliPaths, ANameWithWildcardCharactersIsTakenExactlyFirst)
{
    const CliRunner alice = cli->signedIn("acme", "alice", "pw-a");
    const std::string remote = makeTree(alice);
    const std::string name = testName();
    ASSERT_EQ(alice.run({"mkdir", remote + "/odd"}).status, 0);
    // Other clients may give names the window refuses: "a*.txt" is a.txt on
    // the wire, "ab.txt" is b.txt.
    const std::string xml =
        listing("/FOLDER/" + name + "/odd", "/" + name + "/odd",
                {{"a*.txt", "file", "/FILE/" + name + "/a.txt", "6", "", ""}, {"ab.txt", "file", "/FILE/" + name + "/b.txt", "6", "", ""}});
    // From here on, requests for the odd folder get the faked listing in place of the service's
    // real one.
    cli->setFaults("GET ^/FOLDER/" + name + "/odd$ status 200 " + xml + "\n");

    // Given "-" as the destination, the file's contents go to standard output. The name "a*.txt"
    // exists exactly, so only that entry is fetched, and its data is a.txt's.
    const auto exact = alice.run({"get", remote + "/odd/a*.txt", "-"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(exact.out, "a.txt\n");
    // Taken as a pattern, "a?.txt" matches both faked names, because "*" and "b" are each one
    // character.
    EXPECT_EQ(sorted(linesOf(alice.run({"ls", remote + "/odd/a?.txt"}).out)), (std::vector<std::string>{"a*.txt", "ab.txt"}));
    // No faked name fits "a?b.txt", so this gives the same status 9 as any unmatched pattern.
    EXPECT_EQ(alice.run({"ls", remote + "/odd/a?b.txt"}).status, 9);
}

TEST_F(CliPaths, SeveralPathsAndMissingParents)
{
    const CliRunner alice = cli->signedIn("acme", "alice", "pw-a");
    const std::string remote = "My Folder/" + testName();
    ASSERT_EQ(alice.run({"mkdir", remote}).status, 0);

    // mkdir takes several paths in one run, and both folders are created.
    EXPECT_EQ(alice.run({"mkdir", remote + "/one", remote + "/two"}).status, 0);
    // With -p, the missing three and x are made on the way to y, and the folder that already
    // exists is accepted.
    const auto parents = alice.run({"mkdir", "-p", remote + "/three/x/y", remote + "/one"});
    EXPECT_EQ(parents.status, 0) << parents.err;
    EXPECT_EQ(alice.run({"ls", remote + "/three/x"}).out, "y/\n");
    // Without -p an existing folder is an error; with it, a file in the way is.
    EXPECT_NE(alice.run({"mkdir", remote + "/one"}).status, 0);
    const fs::path file = cli->local("f.txt");
    writeFile(file, "f\n");
    ASSERT_EQ(alice.run({"put", file.string(), remote}).status, 0);
    // With -p, a file where a folder is needed fails the command, and the error names that file.
    const auto blocked = alice.run({"mkdir", "-p", remote + "/f.txt/z"});
    EXPECT_NE(blocked.status, 0);
    EXPECT_NE(blocked.err.find("f.txt"), std::string::npos) << blocked.err;

    // Every path is found before anything goes.
    const auto missing = alice.run({"--yes", "rm", remote + "/one", remote + "/nothing"});
    // One missing path fails the whole rm with status 9 and names it; the next line shows "one"
    // was left in place.
    EXPECT_EQ(missing.status, 9);
    EXPECT_NE(missing.err.find(remote + "/nothing"), std::string::npos) << missing.err;
    EXPECT_EQ(alice.run({"ls", remote + "/one"}).status, 0);
    ASSERT_EQ(alice.run({"--yes", "rm", remote + "/one", remote + "/two", remote + "/f.txt"}).status, 0);
    // Only "three" remains after the rm that follows, which removes one, two and the file.
    EXPECT_EQ(alice.run({"ls", remote}).out, "three/\n");

    // get without a destination writes into the current folder.
    const fs::path here = cli->local("here");
    fs::create_directories(here);
    ASSERT_EQ(alice.run({"put", file.string(), remote}).status, 0);
    // in() changes only the program's working folder, so a get with no destination lands in
    // "here".
    const auto get = alice.in(here.string()).run({"get", remote + "/f.txt"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(readFile(here / "f.txt"), "f\n");
}

TEST_F(CliPaths, ListingsSortRecurseAndShowExactSizes)
{
    const CliRunner alice = cli->signedIn("acme", "alice", "pw-a");
    const std::string remote = makeTree(alice);
    const std::string name = testName();
    using Lines = std::vector<std::string>;

    // -R prints entries below sub relative to the listed folder, as "sub/d.txt".
    const auto recursive = alice.run({"ls", "-R", remote});
    ASSERT_EQ(recursive.status, 0) << recursive.err;
    EXPECT_EQ(sorted(linesOf(recursive.out)), (Lines{"a.txt", "b.txt", "c.md", "sub/", "sub/d.txt"}));

    ASSERT_EQ(alice.run({"mkdir", remote + "/fake"}).status, 0);
    const std::string file = "/FILE/" + name + "/a.txt";
    // All four faked entries share one file key, so only the names, sizes, times and kinds come
    // from the listing. From newest to oldest they run a.txt, b.txt, c, d.txt; by size they run
    // 2048, 10, 1 and the folder's 0.
    cli->setFaults("GET ^/FOLDER/" + name + "/fake$ status 200 " +
                   listing("/FOLDER/" + name + "/fake", "/" + name + "/fake",
                           {{"b.txt", "file", file, "2048", "Tue, 01 Dec 2026 10:00:00 GMT", ""},
                            {"a.txt", "file", file, "10", "Wed, 02 Dec 2026 10:00:00 GMT", ""},
                            {"c", "folder", "/FOLDER/" + name + "/sub", "0", "Mon, 30 Nov 2026 10:00:00 GMT", ""},
                            {"d.txt", "file", file, "1", "Sun, 29 Nov 2026 10:00:00 GMT", ""}}) +
                   "\n");
    const std::string fake = remote + "/fake";
    // Unlike the path cases, `lines` here is compared in the order printed, since that order is
    // what each case checks.
    struct Case {
        std::vector<std::string> args;
        Lines lines;
    } cases[] = {
        {{"ls", "--sort", "name", fake}, {"a.txt", "b.txt", "c/", "d.txt"}},
        {{"ls", "--sort=size", fake}, {"b.txt", "a.txt", "d.txt", "c/"}},
        {{"ls", "--sort", "time", fake}, {"a.txt", "b.txt", "c/", "d.txt"}},
        {{"ls", "-r", "--sort", "time", fake}, {"d.txt", "c/", "b.txt", "a.txt"}},
        {{"ls", "-r", "--sort", "name", fake}, {"d.txt", "c/", "b.txt", "a.txt"}},
        // Switches run together as in ls.
        {{"ls", "-ra", "--sort", "name", fake}, {"d.txt", "c/", "b.txt", "a.txt"}},
    };
    for (const auto& c : cases) {
        const auto run = alice.run(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        // The second argument names the case when a comparison fails, because the first is always
        // "ls".
        EXPECT_EQ(linesOf(run.out), c.lines) << c.args[1];
    }
    const auto together = alice.run({"ls", "-rz", fake});
    // An unknown letter in a group of switches is rejected with status 64, and the error quotes
    // the whole group as typed.
    EXPECT_EQ(together.status, 64);
    EXPECT_NE(together.err.find("'-rz'"), std::string::npos) << together.err;
    const auto badSort = alice.run({"ls", "--sort", "colour", fake});
    EXPECT_EQ(badSort.status, 64);
    EXPECT_NE(badSort.err.find("colour"), std::string::npos) << badSort.err;

    // The long form says what its columns are; --bytes gives sizes whole.
    const auto longForm = linesOf(alice.run({"ls", "-l", "--sort", "name", fake}).out);
    // One header line plus one line for each of the four entries.
    ASSERT_EQ(longForm.size(), 5u);
    EXPECT_EQ(longForm[0], "kind\tsize\tmodified\towner\tlocked by\taccess\tname");
    // The kind in the user's language (the runner speaks English).
    EXPECT_EQ(longForm[2].rfind("Memo\t2.0 KB\t", 0), 0u) << longForm[2];
    const auto bytes = linesOf(alice.run({"ls", "-l", "--bytes", "--sort", "name", fake}).out);
    ASSERT_EQ(bytes.size(), 5u);
    // With --bytes the same entries show 2048 and 10 whole, the two sizes that would otherwise be
    // scaled.
    EXPECT_NE(bytes[2].find("\t2048\t"), std::string::npos) << bytes[2];
    EXPECT_NE(bytes[1].find("\t10\t"), std::string::npos) << bytes[1];
}

TEST_F(CliPaths, JsonIsOneArrayOfDocumentedFields)
{
    // The programs started in this test see UTC+9, so 10:00 GMT is expected as 19:00+09:00, and
    // 23:30 GMT as 08:30+09:00 on the next day.
    const TimeZone tokyo("JST-9");
    const CliRunner alice = cli->signedIn("acme", "alice", "pw-a");
    const std::string remote = makeTree(alice);
    const std::string name = testName();
    ASSERT_EQ(alice.run({"mkdir", remote + "/fake"}).status, 0);
    ASSERT_EQ(alice.run({"mkdir", remote + "/empty"}).status, 0);
    const std::string file = "/FILE/" + name + "/a.txt";
    // Raw XML added to b.txt's entry. ownername, authorname (with &quot; entities), lockUserName
    // and an editpermission of 1 are expected back as Owner, an UpdatedBy with escaped quotes,
    // LockedBy and "EditPermission":true.
    const std::string locked =
        "<owner>alice</owner><ownername>Alice A</ownername><author>bob</author><authorname>Bob &quot;B&quot;</authorname>"
        "<lockUserId>bob</lockUserId><lockUserName>Bob B</lockUserName><editpermission>1</editpermission>"
        "<isowner>1</isowner><actionProgress>50</actionProgress>";
    cli->setFaults("GET ^/FOLDER/" + name + "/fake$ status 200 " +
                   listing("/FOLDER/" + name + "/fake", "/" + name + "/fake",
                           {{"b.txt", "file", file, "2048", "Tue, 01 Dec 2026 10:00:00 GMT", locked},
                            {"c", "folder", "/FOLDER/" + name + "/sub", "0", "", "<owner>alice</owner>"},
                            {"two&#10;lines\\.pdf", "file", file, "5", "Sun, 29 Nov 2026 23:30:00 GMT", ""}}) +
                   "\n");
    const std::string path = "My Folder/" + name + "/fake/";
    const auto listed = alice.run({"ls", "--json", "--sort", "name", remote + "/fake"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The array opens with "[" on a line of its own, puts one object on each line with a comma
    // after every one but the last, and closes with "]".
    EXPECT_EQ(
        listed.out,
        "[\n"
        "{\"Path\":\"" +
            path +
            "b.txt\",\"Name\":\"b.txt\",\"Size\":2048,\"ModTime\":\"2026-12-01T19:00:00+09:00\",\"IsDir\":false,"
            "\"Kind\":\"memo\",\"Owner\":\"Alice A\",\"UpdatedBy\":\"Bob \\\"B\\\"\",\"LockedBy\":\"Bob "
            "B\",\"EditPermission\":true,\"ReadOnly\":false},\n"
            "{\"Path\":\"" +
            path +
            "c\",\"Name\":\"c\",\"Size\":0,\"ModTime\":null,\"IsDir\":true,"
            "\"Kind\":\"folder\",\"Owner\":\"alice\",\"UpdatedBy\":null,\"LockedBy\":null,\"EditPermission\":false,\"ReadOnly\":false},\n"
            "{\"Path\":\"" +
            path +
            "two\\u000alines\\\\.pdf\",\"Name\":\"two\\u000alines\\\\.pdf\",\"Size\":5,\"ModTime\":\"2026-11-30T08:30:00+09:00\","
            "\"IsDir\":false,\"Kind\":\"pdf\",\"Owner\":null,\"UpdatedBy\":null,\"LockedBy\":null,\"EditPermission\":false,\"ReadOnly\":false}\n"
            "]\n");

    // An empty folder is still one array: "[]" on a single line.
    EXPECT_EQ(alice.run({"ls", "--json", remote + "/empty"}).out, "[]\n");
    // A recursive listing is still one array, with nested entries given by their full path;
    // d.txt's size is 6 because of its contents.
    const auto recursive = alice.run({"ls", "--json", "-R", "--sort", "name", remote});
    const auto lines = linesOf(recursive.out);
    ASSERT_GE(lines.size(), 3u) << recursive.out;
    EXPECT_EQ(lines.front(), "[");
    EXPECT_EQ(lines.back(), "]");
    EXPECT_NE(recursive.out.find("{\"Path\":\"My Folder/" + name + "/sub/d.txt\",\"Name\":\"d.txt\",\"Size\":6,"), std::string::npos)
        << recursive.out;
    const auto roots = alice.run({"ls", "--json"});
    // Four lines: the two brackets and the two root folders.
    EXPECT_EQ(linesOf(roots.out).size(), 4u) << roots.out;
    EXPECT_NE(roots.out.find("{\"Path\":\"Shared Folder\",\"Name\":\"Shared Folder\","), std::string::npos) << roots.out;

    const auto found = alice.run({"search", "--json", remote, "d.t"});
    ASSERT_EQ(found.status, 0) << found.err;
    // Three lines: the brackets and the single match, d.txt.
    EXPECT_EQ(linesOf(found.out).size(), 3u) << found.out;
    EXPECT_EQ(found.out.rfind("[\n{\"Path\":\"My Folder/" + name + "/sub/d.txt\",\"Name\":\"d.txt\",\"Size\":6,", 0), 0u) << found.out;
    EXPECT_EQ(alice.run({"search", "--json", remote, "nothing-like-it"}).out, "[]\n");
    // Whatever bytes a server sends, the line stays valid JSON.
    cli->setFaults("GET ^/SEARCH/" + name +
                   "[?] status 200 0,\"Tue, 01 Dec 2026 10:00:00 GMT\",\"bad\xFFname \"\"q\"\".txt\",5,file,bob,"
                   "Bob B,,/" +
                   name + "/bad.txt,alice,Alice A,1,/FILE/" + name + "/bad.txt,0,x\n");
    const auto odd = alice.run({"search", "--json", remote, "bad"});
    ASSERT_EQ(odd.status, 0) << odd.err;
    EXPECT_EQ(odd.out,
              "[\n{\"Path\":\"My Folder/" + name +
                  "/bad.txt\",\"Name\":\"bad\uFFFDname \\\"q\\\".txt\",\"Size\":5,"
                  "\"ModTime\":\"2026-12-01T19:00:00+09:00\",\"IsDir\":false,\"Kind\":\"memo\",\"Owner\":\"Alice A\",\"UpdatedBy\":\"Bob B\","
                  "\"LockedBy\":null,\"EditPermission\":false,\"ReadOnly\":false}\n]\n");
    // The fault rule is cleared here so that the next command reaches the real service.
    cli->setFaults("");
    EXPECT_EQ(alice.run({"prints", "--json"}).out, "[]\n");

    const auto who = alice.run({"whoami", "--json"});
    ASSERT_EQ(who.status, 0) << who.err;
    EXPECT_EQ(who.out.rfind("{\"User\":\"alice\",\"Company\":\"acme\",\"FullName\":\"Alice A\",\"UsedBytes\":", 0), 0u) << who.out;

    // The object never carries the session's keys.
    const auto shown = alice.run({"config", "show", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::string config = shown.out;
    // The object's fields start with the sign-in server's address, and the assertions after this
    // check that the keys listed are absent while userPass shows only "(set)".
    EXPECT_EQ(config.rfind("{\"serverIP\":\"127.0.0.1\",\"serverPort\":", 0), 0u) << config;
    for (const char* hidden : {"authorization", "userKey", "oldPass", "theNewPass"})
        EXPECT_EQ(config.find(hidden), std::string::npos) << hidden << "\n" << config;
    EXPECT_NE(config.find("\"userPass\":\"(set)\""), std::string::npos) << config;
}
