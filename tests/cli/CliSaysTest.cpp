// What tarnwick-cli says: reasons, listings, words of the user's language.
#include "CliService.h"

#include "cli/CommandHelp.h"
#include "cli/DisplayWidth.h"

#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sys/stat.h>

using namespace std::chrono_literals;

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Fixture for the suite: one CliService and its reference service are made once and kept for every
// test, so tests keep their data apart by naming folders and local files after the running test.
class CliSays : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Created with new and destroyed in TearDownTestSuite. It is held in a static so the
        // lambda passed to interruptWhen in the progress test can reach it without a capture.
        shared = new CliService;
        // Points into shared and is not owned here; it is cleared in TearDownTestSuite together
        // with shared.
        service = &shared->service();
        service->addCompany("acme");
        // This policy is set on acme, locked and tightening but not on strict; the piped-shell
        // test depends on strict lacking it.
        service->policy("acme", "x-zks-use-save-password", "1");
        service->addUser("acme", "alice", "pw-a", "Alice A");
        service->addUser("acme", "bob", "pw-b", "Bob B");
        service->addUser("acme", "dan", "pw-d", "Dan D");
        // The first list is the read-write members and the second the read-only ones. The first
        // test expects alice to have read-write and bob read-only, and dan later writes a lock
        // into this share.
        service->addShare("acme", "team", {"alice", "dan"}, {"bob"});
        service->addCompany("locked", "registered");
        service->policy("locked", "x-zks-use-save-password", "1");
        service->addUser("locked", "lee", "pw-l", "Lee L");
        // A company that starts to admit registered devices only.
        service->addCompany("tightening");
        service->policy("tightening", "x-zks-use-save-password", "1");
        service->addUser("tightening", "tim", "pw-t", "Tim T");
        // A company that does not let clients keep the password.
        service->addCompany("strict");
        // No policy call is made for strict, unlike the other companies.
        service->addUser("strict", "carol", "pw-c", "Carol C");
    }

    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
        service = nullptr;
    }

    // Clears any fault rules after each test, including one that an ASSERT cut short before its
    // own setFaults("") ran, so faults do not reach the next test.
    void TearDown() override { shared->setFaults(""); }

    static void setFaults(const std::string& rules) { shared->setFaults(rules); }

    // Returns a runner that is configured but not signed in. With trustCertificate false,
    // caCertificatePath is emptied, which the sign-in test expects to be refused with status 28.
    // The EXPECT records a failure but still returns the runner.
    CliRunner configured(bool trustCertificate = true)
    {
        CliRunner cli = shared->configured();
        if (!trustCertificate) {
            EXPECT_EQ(cli.run({"config", "set", "caCertificatePath", ""}).status, 0);
        }
        return cli;
    }

    // Each call gives a new runner signed in as that user, so one test can act as several users.
    CliRunner signedIn(const std::string& company, const std::string& user, const std::string& password)
    {
        return shared->signedIn(company, user, password);
    }

    // Writes content to a path that shared picks for the name. Calling it again with the same name
    // overwrites the file, which lets a test offer a changed version of a file it already
    // uploaded.
    fs::path local(const std::string& name, const std::string& content = "some bytes")
    {
        const fs::path file = shared->local(name);
        writeFile(file, content);
        return file;
    }

    // Name of the running test, used in remote folder names and local paths so tests sharing the
    // service do not collide.
    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // Lives from SetUpTestSuite to TearDownTestSuite.
    static inline CliService* shared = nullptr;
    static inline ReferenceService* service = nullptr;
};

// A member writes into a top-level share; a read-only member does not.
TEST_F(CliSays, LongListingSaysWhetherTheUserMayWriteIntoAShare)
{
    struct Case {
        const char* user;
        const char* password;
        const char* language;
        const char* access;
    };
    // Each expected string is a tab, then the access column, then a tab and the share name. This
    // way the match hits that column on the team row, not a word found elsewhere.
    for (const Case& c : {Case{"alice", "pw-a", "en", "\tread-write\tteam"}, Case{"bob", "pw-b", "en", "\tread-only\tteam"},
                          Case{"alice", "pw-a", "ja", "\t読み書き\tteam"}, Case{"bob", "pw-b", "ja", "\t読み取り専用\tteam"}}) {
        // Listing "Shared Folder" itself shows the top-level shares with their access for this
        // user.
        const auto listing = signedIn("acme", c.user, c.password).speaking(c.language).run({"ls", "-l", "Shared Folder"});
        ASSERT_EQ(listing.status, 0) << listing.err;
        EXPECT_NE(listing.out.find(c.access), std::string::npos) << c.user << " in " << c.language << ": " << listing.out;
    }
    // The access shown as read-write must hold in practice: alice's upload into the share
    // succeeds.
    EXPECT_EQ(signedIn("acme", "alice", "pw-a").run({"put", "--edit-permission", "off", local("a.txt").string(), "Shared Folder/team"}).status, 0);
}

TEST_F(CliSays, LongListingNamesKindsInTheUsersLanguage)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    // put takes any number of local files, with the remote target folder last.
    ASSERT_EQ(cli.run({"put", local("letter.docx").string(), local("notes.xyz").string(), folder}).status, 0);
    ASSERT_EQ(cli.run({"mkdir", folder + "/inner"}).status, 0);
    struct Case {
        const char* language;
        std::vector<std::string> lines;
    };
    // Expected lines: the header row, then the kind column for letter.docx, notes.xyz and the
    // inner folder. Each kind string ends with a tab so it matches only the whole column value.
    const Case cases[] = {
        {"en", {"kind\tsize\tmodified\towner\tlocked by\taccess\tname\n", "Word\t", "Unknown\t", "Folder\t"}},
        {"ja", {"種類\tサイズ\t更新日時\t所有者\tロック中\tアクセス\t名前\n", "ワード\t", "不明\t", "フォルダ\t"}},
    };
    for (const auto& c : cases) {
        const auto listing = cli.speaking(c.language).run({"ls", "-l", folder});
        ASSERT_EQ(listing.status, 0) << listing.err;
        for (const auto& line : c.lines)
            EXPECT_NE(("\n" + listing.out).find("\n" + line), std::string::npos) << c.language << ": " << line << " in " << listing.out;
    }
}

// A file kept when the question is answered "no" is told in the user's
// language.
TEST_F(CliSays, KeptFilesAreToldInTheUsersLanguage)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    ASSERT_EQ(cli.run({"put", local("notes.xyz", "first\n").string(), folder}).status, 0);
    const std::string shown = folder + "/notes.xyz";
    struct Case {
        const char* language;
        std::string line;
    };
    const Case cases[] = {
        {"en", "tarnwick-cli: kept " + shown + ", not replaced"},
        {"zh-Hans", "tarnwick-cli: 保留了 " + shown + "，未替换"},
    };
    for (const auto& c : cases) {
        // --no answers the replace question with no. The command is still expected to succeed, and
        // the notice goes to stderr. The second case meets the same remote file, because the first
        // case kept it.
        const auto kept = cli.speaking(c.language).run({"--no", "put", local("notes.xyz", "other notes\n").string(), folder});
        EXPECT_EQ(kept.status, 0) << kept.err;
        EXPECT_NE(kept.err.find(c.line), std::string::npos) << c.language << ": " << kept.err;
    }
}

// A dry run's summary and a deletion answered "no" are told in the user's
// language, and one file reads as one file.
TEST_F(CliSays, DryRunsAndKeptDeletionsAreToldInTheUsersLanguage)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    ASSERT_EQ(cli.run({"put", local("notes.xyz", "first\n").string(), folder}).status, 0);
    // one.txt is never uploaded, so the put dry run counts it as 1 file to send and 0 to replace.
    // The singular "file" and "folder" are part of what is checked.
    const std::string one = local("one.txt", "one\n").string();
    struct Case {
        const char* language;
        std::vector<std::string> command;
        std::string said;
    };
    // The Japanese kept-deletion line names the folder by its Japanese root name rather than "My
    // Folder", so it is built from testName() rather than from folder.
    const Case cases[] = {
        {"en", {"put", "--dry-run", one, folder}, "dry run: 0 folders to make, 1 file to send, 0 to replace, 0 unchanged; nothing was changed\n"},
        {"en", {"mkdir", "--dry-run", folder + "/a"}, "dry run: 1 folder to make; nothing was changed\n"},
        {"en", {"rm", "--dry-run", folder + "/notes.xyz"}, "dry run: 1 to delete; nothing was changed\n"},
        {"en", {"--no", "rm", folder + "/notes.xyz"}, "tarnwick-cli: kept " + folder + "/notes.xyz, not deleted"},
        {"ja",
         {"put", "--dry-run", one, folder},
         "ドライラン：作成するフォルダー 0 件、送信するファイル 1 件、置き換え 0 件、変更なし 0 件。何も変更していません。\n"},
        {"ja", {"rm", "--dry-run", folder + "/notes.xyz"}, "ドライラン：削除 1 件。何も変更していません。\n"},
        {"ja", {"--no", "rm", folder + "/notes.xyz"}, "tarnwick-cli: マイフォルダ/" + testName() + "/notes.xyz は削除せずに残しました"},
        {"zh-Hans", {"mkdir", "--dry-run", folder + "/a"}, "试运行：要创建的文件夹 1 个；未做任何更改。\n"},
    };
    for (const auto& c : cases) {
        const auto told = cli.speaking(c.language).run(c.command);
        EXPECT_EQ(told.status, 0) << told.err;
        // Summaries and kept notices are looked for in stdout and stderr joined, so the check does
        // not depend on which stream carries which line.
        EXPECT_NE((told.out + told.err).find(c.said), std::string::npos) << c.language << ": " << told.out << told.err;
    }
    // The mkdir dry run for folder/a must leave no "a" entry behind.
    EXPECT_EQ(cli.run({"ls", folder}).out.find("a\n"), std::string::npos) << "a dry run made a folder";
}

// Files a folder download would fetch over are counted in its dry-run summary.
TEST_F(CliSays, GetDryRunCountsTheFilesItWouldReplace)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    const fs::path same = local("same.txt", "same\n");
    // Three files go up. After the local preparation below, notes.xyz differs, same.txt matches
    // and new.txt is absent locally, which gives the expected 1 to fetch, 1 to replace and 1
    // unchanged.
    ASSERT_EQ(cli.run({"put", local("notes.xyz", "first\n").string(), same.string(), local("new.txt", "new\n").string(), folder}).status, 0);
    // Getting the folder into back places its contents under back/testName(), so the local copies
    // are prepared there.
    const fs::path back = shared->local("back-" + testName());
    fs::create_directories(back / testName());
    writeFile(back / testName() / "notes.xyz", "changed here\n");
    // Unchanged means the same size and time: the copy takes the time the
    // upload kept, whatever second the machine has reached meanwhile.
    writeFile(back / testName() / "same.txt", "same\n");
    // Gives the local copy the modification time of the uploaded source file, so size and time
    // both match.
    fs::last_write_time(back / testName() / "same.txt", fs::last_write_time(same));
    const auto told = cli.run({"--yes", "get", "--dry-run", folder, back.string()});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_NE(told.out.find("replace " + (back / testName() / "notes.xyz").string()), std::string::npos) << told.out;
    EXPECT_NE(told.out.find("dry run: 1 file to fetch, 1 to replace, 1 unchanged; nothing was changed\n"), std::string::npos) << told.out;
    // The dry run left the local file that it counted as a replacement untouched.
    EXPECT_EQ(readFile(back / testName() / "notes.xyz"), "changed here\n");
}

// The lines of a dry run say in the user's language what would happen to
// each file; only the command words at their start stay as they are.
TEST_F(CliSays, DryRunLinesAreToldInTheUsersLanguage)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    const std::string name = testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    const fs::path tree = shared->local(name);
    fs::create_directories(tree);
    writeFile(tree / "notes.xyz", "first\n");
    // Uploading the local directory tree (named after the test) creates folder/name/notes.xyz
    // remotely.
    ASSERT_EQ(cli.run({"put", tree.string(), folder}).status, 0);
    // extra.txt is put both in folder and in folder/name, so the cp case below replaces
    // folder/name/extra.txt with folder/extra.txt.
    for (const auto& into : {folder, folder + "/" + name})
        ASSERT_EQ(cli.run({"put", local("extra.txt", "extra\n").string(), into}).status, 0);
    // Changing the local copy after the upload makes the put cases see a file to replace rather
    // than an unchanged one.
    writeFile(tree / "notes.xyz", "changed here\n");
    // A named pipe in the tree is something the upload cannot read as a file; the cases expect it
    // reported as not uploaded.
    ASSERT_EQ(mkfifo((tree / "pipe").c_str(), 0600), 0);
    // Where the folder would come down, a folder stands in the file's way.
    const fs::path back = shared->local("back");
    // A directory sits where the download would write notes.xyz.
    fs::create_directories(back / name / "notes.xyz");

    const std::string shown = folder + "/" + name + "/notes.xyz";
    const std::string pipe = (tree / "pipe").string();
    const std::string inTheWay = (back / name / "notes.xyz").string();
    const std::string copied = folder + "/extra.txt";
    struct Case {
        const char* language;
        std::vector<std::string> command;
        std::string said;
    };
    // Without --yes or --no the replace is shown with "(after asking)", with --yes as a plain
    // replace, and with --no as keep.
    const Case cases[] = {
        {"en", {"put", "--dry-run", tree.string(), folder}, "\nreplace " + shown + " (after asking)\n"},
        {"en", {"--yes", "put", "--dry-run", tree.string(), folder}, "\nreplace " + shown + "\n"},
        {"en", {"--no", "put", "--dry-run", tree.string(), folder}, "\nkeep " + shown + "\n"},
        {"en", {"--yes", "put", "--dry-run", tree.string(), folder}, "tarnwick-cli: " + pipe + ": cannot be read, would not be uploaded\n"},
        {"en",
         {"get", "--dry-run", folder + "/" + name, back.string()},
         "tarnwick-cli: " + inTheWay + ": something other than a file is in the way, not fetched\n"},
        {"en", {"get", "--dry-run", shown, "-"}, "\nget notes.xyz to standard output\n"},
        {"en", {"rm", "--dry-run", folder + "/" + name}, "\nrm " + folder + "/" + name + " (the folder and all it holds)\n"},
        {"en", {"--yes", "cp", "--dry-run", copied, folder + "/" + name}, "\nreplace " + folder + "/" + name + "/extra.txt with " + copied + "\n"},
        {"ja", {"put", "--dry-run", tree.string(), folder}, "\n" + shown + " を置き換え（確認のうえ）\n"},
        {"ja", {"--yes", "put", "--dry-run", tree.string(), folder}, "\n" + shown + " を置き換え\n"},
        {"ja", {"--no", "put", "--dry-run", tree.string(), folder}, "\n" + shown + " は置き換えずに残す\n"},
        {"ja", {"--yes", "put", "--dry-run", tree.string(), folder}, "tarnwick-cli: " + pipe + "：読み取れないため、アップロードしません。\n"},
        {"ja",
         {"get", "--dry-run", folder + "/" + name, back.string()},
         "tarnwick-cli: " + inTheWay + "：ファイルではないものがあるため、取得しません。\n"},
        {"ja", {"get", "--dry-run", shown, "-"}, "\nget notes.xyz を標準出力へ\n"},
        {"ja", {"rm", "--dry-run", folder + "/" + name}, "（フォルダーと中身すべて）\n"},
        {"ja",
         {"--yes", "cp", "--dry-run", copied, folder + "/" + name},
         "\n" + folder + "/" + name + "/extra.txt を マイフォルダ/" + name + "/extra.txt で置き換え\n"},
    };
    for (const auto& c : cases) {
        const auto told = cli.speaking(c.language).run(c.command);
        // The leading "\n" lets expected lines that start with "\n" match the first output line
        // too.
        EXPECT_NE(("\n" + told.out + told.err).find(c.said), std::string::npos) << c.language << ": " << told.out << told.err;
    }
    // The dry runs left the remote notes.xyz with its first content.
    EXPECT_EQ(cli.run({"get", shown, "-"}).out, "first\n") << "a dry run sent the file";
    // Without a dry run a file that cannot be read is told too.
    const auto sent = cli.speaking("ja").run({"--yes", "put", tree.string(), folder});
    EXPECT_EQ(sent.status, 2) << sent.err;
    EXPECT_NE(sent.err.find("tarnwick-cli: " + pipe + "：読み取れないため、アップロードしませんでした。\n"), std::string::npos) << sent.err;
}

// The list of print registrations gives its dates in local time, as ls -l
// does, not as the service's HTTP dates.
TEST_F(CliSays, PrintRegistrationsAreDatedInLocalTime)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    ASSERT_EQ(cli.run({"put", local("page.pdf", "%PDF-1.4 a page").string(), folder}).status, 0);
    ASSERT_EQ(cli.run({"print", folder + "/page.pdf"}).status, 0);
    const auto listed = cli.run({"prints"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Requires the row for page.pdf to have a tab-free column and then two timestamps of the form
    // YYYY-MM-DD HH:MM ending the line. A date in HTTP form would not match.
    const std::regex dated(R"(\tpage\.pdf\t[^\t]+\t\d{4}-\d{2}-\d{2} \d{2}:\d{2}\t\d{4}-\d{2}-\d{2} \d{2}:\d{2}\n)");
    EXPECT_TRUE(std::regex_search(listed.out, dated)) << listed.out;
}

// The commonest path errors are told in the user's language.
TEST_F(CliSays, PathErrorsAreToldInTheUsersLanguage)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    ASSERT_EQ(cli.run({"put", local("a.txt").string(), local("b.txt").string(), folder}).status, 0);
    const std::string file = local("c.txt").string();
    struct Case {
        const char* language;
        std::vector<std::string> command;
        std::string said;
    };
    const Case cases[] = {
        {"en", {"mkdir", folder + "/missing/x"}, "tarnwick-cli: " + folder + "/missing/x: the folder it goes into was not found"},
        {"ja", {"mkdir", folder + "/missing/x"}, "tarnwick-cli: " + folder + "/missing/x：入れ先のフォルダーが見つかりません。"},
        {"en", {"rm", "Shared Folder/team"}, "tarnwick-cli: Shared Folder/team cannot be deleted"},
        {"zh-Hans", {"rm", "Shared Folder/team"}, "tarnwick-cli: 共享文件夹/team 无法删除"},
        {"ja", {"ls", "Nowhere/x"}, "tarnwick-cli: Nowhere/x：パスは「マイフォルダ/」、「共有フォルダ/」またはサーバー上のキーで始めてください。"},
        {"en", {"get", folder + "/*.txt", "-"}, "tarnwick-cli: only one file can be written to standard output"},
        {"ja", {"get", folder + "/*.txt", "-"}, "tarnwick-cli: 標準出力に書き出せるファイルは 1 つだけです。"},
        {"ja", {"get", folder + "/*.txt", file}, "tarnwick-cli: " + file + " はフォルダーではありません。"},
        {"zh-Hans", {"put", file, file, folder + "/a.txt"}, "tarnwick-cli: " + folder + "/a.txt：不是可以放入文件的文件夹"},
    };
    for (const auto& c : cases) {
        const auto told = cli.speaking(c.language).run(c.command);
        // Every case is an error, so each must end with a non-zero status as well as the expected
        // message.
        EXPECT_NE(told.status, 0) << c.language << ": " << c.command[0];
        EXPECT_NE(told.err.find(c.said), std::string::npos) << c.language << ": " << told.err;
    }
}

// A line that is still an English sentence: three lowercase words in a row,
// once the program's own name, option names and command words are left out.
bool readsAsEnglish(const std::string& line)
{
    // Looks for three runs of two or more lowercase ASCII letters joined by single spaces. The run
    // may not start right after a hyphen, word character or quote, nor end at a hyphen or word
    // character, so option names and hyphenated words do not count. "the server reported" matches;
    // "--sort name" does not.
    static const std::regex words(R"((^|[^-\w"'])[a-z]{2,} [a-z]{2,} [a-z]{2,}($|[^-\w]))");
    // Greedily swallows the program name and every space-separated lowercase or hyphenated word
    // after it. "tarnwick-cli ls -l folder" becomes just "X" before the English check.
    static const std::regex commands(R"(tarnwick-cli( [a-z-]+)*)");
    return std::regex_search(std::regex_replace(line, commands, "X"), words);
}

// Sign-in, a failed command of a shell, the reasons of failures, option
// errors, names refused for being hidden, and the help are told in the
// user's language: no English sentence is left, and the words a reader
// looks for are there.
TEST_F(CliSays, TheLastEnglishLinesAreToldInTheUsersLanguage)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    ASSERT_EQ(cli.run({"put", local("plan.txt").string(), folder}).status, 0);
    // A local file whose name starts with ".", used by the hidden-name cases.
    const std::string hidden = local(".secret").string();
    const std::string mountPoint = shared->local("mnt").string();
    struct Case {
        std::vector<std::string> command;
        std::string input;
        std::string ja;
        std::string zh;
    };
    // Each command is run in Japanese and in Simplified Chinese, with input fed to stdin where it
    // is given. Each language has a phrase that must appear in stdout plus stderr.
    const std::vector<Case> cases = {
        {{"login", "acme", "alice", "--password-stdin"}, "pw-a\n", "Alice A（alice@acme）としてサインインしました", "已登录为 Alice A（alice@acme）"},
        {{"whoami"}, "", "\n使用容量\t", "\n存储空间\t"},
        {{"shell"}, "ls '" + folder + "/none'\n", "（終了ステータス 9）", "（退出状态 9）"},
        {{"ls", "--sort", "bogus", folder}, "", "--sort は name、size、time のいずれか", "--sort 只接受 name、size 或 time"},
        {{"ls", "--sort"}, "", "--sort には値が必要です", "--sort 需要一个值"},
        {{"ls", "--bogus", folder}, "", "「--bogus」というオプションはありません", "没有“--bogus”这个选项"},
        {{"--transfers", "x", "ls", folder}, "", "--transfers には 1 以上の整数", "--transfers 需要不小于 1 的整数"},
        {{"print", folder + "/plan.txt", "--days", "0"}, "", "--days には 1 以上の整数", "--days 需要不小于 1 的整数"},
        {{"put", "--edit-permission", "maybe", hidden, folder},
         "",
         "--edit-permission：「maybe」は解釈できません",
         "--edit-permission：无法理解“maybe”"},
        {{"chmod", "maybe", folder + "/plan.txt"}, "", "chmod：「maybe」は解釈できません", "chmod：无法理解“maybe”"},
        {{"lock", folder}, "", "ロックできるのはファイルだけです", "只有文件可以锁定"},
        {{"print", folder}, "", "はファイルではありません", "不是文件"},
        {{"mkdir", "--dry-run", folder}, "", "：すでに存在します", "：已存在"},
        {{"config", "set", "useHttps", "maybe"}, "", "useHttps には 0 か 1 を指定してください", "useHttps 只接受 0 或 1"},
        {{"config", "get", "serverPortt"}, "", "serverPortt という設定項目はありません。serverPort のことですか?", "没有名为 serverPortt 的配置字段"},
        {{"device", "save", "bad"}, "", "bad はクライアントが作る形", "bad 不是客户端生成的格式"},
        {{"mount", mountPoint, "--cache-mode", "bogus"}, "", "--cache-mode：「bogus」は解釈できません", "--cache-mode：无法理解“bogus”"},
        {{"mount", mountPoint, "--cache-max-size", "12Q"}, "", "「12Q」は解釈できません", "无法理解“12Q”"},
        {{"mount", mountPoint, "--write-back", "soon"}, "", "「soon」は解釈できません", "无法理解“soon”"},
        {{"mount", mountPoint, "--log-file"}, "", "--log-file には値が必要です", "--log-file 需要一个值"},
        {{"mount"}, "", "マウントポイントを 1 つ指定してください", "需要指定一个挂载点"},
        {{"put", hidden, folder}, "", "「.」で始まる名前はどの一覧にも表示されない", "以“.”开头的名称不会出现在任何列表中"},
        {{"mkdir", folder + "/.hidden"}, "", "フォルダーを作成しませんでした", "未创建文件夹"},
        {{"--help"}, "", "終了ステータス", "退出状态"},
        {{"help", "get"}, "", "ダウンロード", "下载"},
        {{"mount", "--help"}, "", "キャッシュ", "缓存"},
    };
    for (const auto& c : cases) {
        // The pair's second member is a std::string taken from the case, while the language is a
        // literal.
        for (const auto& [language, phrase] : {std::pair{"ja", c.ja}, std::pair{"zh-Hans", c.zh}}) {
            const auto told = cli.speaking(language).run(c.command, c.input);
            const std::string said = told.out + told.err;
            EXPECT_NE(said.find(phrase), std::string::npos) << language << ": " << c.command[0] << "\n" << said;
            // Besides the phrase, no output line may still read as an English sentence.
            for (const auto& line : linesOf(said))
                EXPECT_FALSE(readsAsEnglish(line)) << language << ": " << c.command[0] << ": " << line;
        }
    }
    // A failure no message of its own explains is told by its status.
    setFaults("GET /FOLDER/" + testName() + " status 500\n");
    for (const auto& [language, phrase] : {std::pair{"ja", "tarnwick-cli: ls：サーバーがエラーを返しました（終了ステータス 19）"},
                                           std::pair{"zh-Hans", "tarnwick-cli: ls：服务器报告了错误（退出状态 19）"}}) {
        const auto told = cli.speaking(language).run({"ls", folder});
        // Such a failure is expected to end with status 19 and a generic server-error line naming
        // the command.
        EXPECT_EQ(told.status, 19) << language;
        EXPECT_NE(told.err.find(phrase), std::string::npos) << language << ": " << told.err;
        for (const auto& line : linesOf(told.err))
            EXPECT_FALSE(readsAsEnglish(line)) << language << ": " << line;
    }
    // Cleared before the help loop so help runs meet no faults.
    setFaults("");
    // Every command's own help, too.
    for (const char* command :
         {"config", "login", "logout", "whoami", "passwd", "ls",      "get",   "put",    "mkdir",        "rm",     "mount", "rename", "cp",
          "mv",     "lock",  "unlock", "chmod",  "search", "publish", "print", "prints", "print-delete", "device", "shell", "help"}) {
        for (const char* language : {"ja", "zh-Hans"}) {
            const auto help = cli.speaking(language).run({"help", command});
            EXPECT_EQ(help.status, 0) << command;
            for (const auto& line : linesOf(help.out))
                EXPECT_FALSE(readsAsEnglish(line)) << language << ": " << command << ": " << line;
        }
    }
    // A dry run does not offer to make a folder that is there.
    const auto again = cli.run({"mkdir", "--dry-run", folder});
    EXPECT_EQ(again.status, 5) << again.out;
    EXPECT_EQ(again.out, "");
    // The English texts stay what they were.
    EXPECT_NE(cli.run({"ls", "--bogus", folder}).err.find("tarnwick-cli: ls: unknown option '--bogus'\nusage: tarnwick-cli ls "), std::string::npos);
    EXPECT_NE(cli.run({"help", "get"}).out.find("Downloads files and folders."), std::string::npos);
}

// Every line of the overview, of each command's help and of a usage error
// fits a terminal of 80 columns in every language, so none wraps mid-word.
TEST_F(CliSays, EveryHelpLineFitsAnEightyColumnTerminal)
{
    const CliRunner cli = configured();
    // Starts with the overview and one usage error, then adds each command's help from
    // CommandHelp::all().
    std::vector<std::vector<std::string>> asked = {{"--help"}, {"ls", "--bogus"}};
    for (const auto& command : tarnwick::CommandHelp::all())
        asked.push_back({"help", command.name});
    for (const char* language : {"en", "ja", "zh-Hans"}) {
        for (const auto& args : asked) {
            const auto help = cli.speaking(language).run(args);
            // Some output is required, so a case that printed nothing cannot pass by default.
            EXPECT_NE(help.out + help.err, "") << language << ": " << args.back();
            for (const auto& line : linesOf(help.out + help.err))
                EXPECT_LE(tarnwick::DisplayWidth::of(line), 80u) << language << ": " << args.back() << ": " << line;
        }
    }
}

// passwd asks for the passwords on the terminal in the user's language.
TEST_F(CliSays, PasswdAsksInTheUsersLanguage)
{
    const CliRunner cli = signedIn("acme", "dan", "pw-d");
    struct Case {
        const char* language;
        std::vector<std::string> prompts;
    };
    for (const Case& c : {Case{"ja", {"現在のパスワード: ", "新しいパスワード: ", "新しいパスワード（確認）: "}},
                          Case{"zh-Hans", {"当前密码：", "新密码：", "再次输入新密码："}}}) {
        // Each question is answered with an empty line, which changes nothing.
        std::vector<std::pair<std::string, std::string>> replies;
        for (const auto& prompt : c.prompts)
            replies.emplace_back(prompt, "\n");
        const auto asked = cli.speaking(c.language).atTerminal({"passwd"}, replies);
        // The empty answers make passwd fail with status 2, so dan's password stays pw-d for the
        // lock test, which signs in as dan.
        EXPECT_EQ(asked.status, 2) << c.language << ": " << asked.out;
        for (const auto& prompt : c.prompts)
            EXPECT_NE(asked.out.find(prompt), std::string::npos) << c.language << ": " << asked.out;
        // The English word "password" must not appear in the localized prompts.
        EXPECT_EQ(asked.out.find("password"), std::string::npos) << c.language << ": " << asked.out;
    }
    // dan is still signed in after the refused change.
    EXPECT_EQ(cli.run({"whoami"}).status, 0);
}

// A server that fails while the folder is looked up is told as such, not as
// a folder that is missing.
TEST_F(CliSays, AServerErrorIsNotToldAsAMissingEntry)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    ASSERT_EQ(cli.run({"put", local("plan.txt").string(), folder}).status, 0);
    // Every GET on a /FOLDER path fails, including the lookup of the parent or the file's folder
    // that mkdir and rename make first.
    setFaults("GET /FOLDER status 500\n");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"mkdir", folder + "/new"}, std::vector<std::string>{"rename", folder + "/plan.txt", "other.txt"}}) {
        const auto told = cli.run(command);
        EXPECT_EQ(told.status, 19) << command[0];
        EXPECT_NE(told.err.find("the server reported an error (exit 19)"), std::string::npos) << command[0] << ": " << told.err;
        // The server failure must not be reported as a missing folder or file.
        EXPECT_EQ(told.err.find("not found"), std::string::npos) << command[0] << ": " << told.err;
    }
    setFaults("");
    // After the faults are cleared, the folder still holds only plan.txt, so neither command
    // changed anything.
    EXPECT_EQ(cli.run({"ls", folder}).out, "plan.txt\n");
}

TEST_F(CliSays, SignInRefusalsSayTheServicesReason)
{
    const auto unknown = configured().run({"login", "nosuchco", "alice", "--password-stdin"}, "pw-a\n");
    // An unknown company code is refused with status 26, and the service's reason quotes the code.
    EXPECT_EQ(unknown.status, 26);
    EXPECT_NE(unknown.err.find("does not know the company code \"nosuchco\""), std::string::npos) << unknown.err;

    const auto untrusted = configured(false).run({"login", "acme", "alice", "--password-stdin"}, "pw-a\n");
    // With no CA certificate configured, sign-in fails with status 28 and hints at the config
    // command that sets one.
    EXPECT_EQ(untrusted.status, 28);
    EXPECT_NE(untrusted.err.find("config set caCertificatePath FILE"), std::string::npos) << untrusted.err;

    // Signed in while any device was admitted; the next command's sign-in
    // meets the new rule.
    CliRunner cli = signedIn("tightening", "tim", "pw-t");
    // admin returns whether the reference service accepted the command. From here on, tightening
    // admits registered devices only.
    ASSERT_TRUE(service->admin({"device-policy", "tightening", "registered"}));
    const auto refused = cli.run({"ls", "My Folder"});
    EXPECT_EQ(refused.status, 30);
    EXPECT_NE(refused.err.find("sign-in refused for this device"), std::string::npos) << refused.err;
    // The refusal must be told as a device refusal, not as the generic server-talk error.
    EXPECT_EQ(refused.err.find("An error occurred while talking to the server"), std::string::npos) << refused.err;

    // The hints after a refusal and a new device's name are in the user's
    // language too.
    const auto japanese = cli.speaking("ja").run({"ls", "My Folder"});
    EXPECT_EQ(japanese.status, 30);
    EXPECT_NE(japanese.err.find("この端末（"), std::string::npos) << japanese.err;
    CliRunner fresh = configured();
    // Port 1 is used so that login cannot reach the service, which the test expects to end with
    // status 13.
    ASSERT_EQ(fresh.run({"config", "set", "serverPort", "1"}).status, 0);
    const auto unreachable = fresh.speaking("ja").run({"login", "acme", "alice", "--password-stdin"}, "pw-a\n");
    EXPECT_EQ(unreachable.status, 13);
    EXPECT_NE(unreachable.err.find("この端末の識別子を"), std::string::npos) << unreachable.err;
    EXPECT_NE(unreachable.err.find("サーバーのアドレスは"), std::string::npos) << unreachable.err;
    // Each case runs on a fresh, not signed-in runner in Japanese: one command that needs a
    // sign-in, and one unknown command.
    const struct {
        std::vector<std::string> command;
        std::string said;
    } told[] = {
        {{"ls", "My Folder"}, "サインインしていません"},
        {{"lss"}, "「lss」というコマンドはありません"},
    };
    for (const auto& c : told) {
        const auto run = configured().speaking("ja").run(c.command);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

TEST_F(CliSays, ALockNamesItsHolderAndKeepsTheFile)
{
    CliRunner alice = signedIn("acme", "alice", "pw-a");
    // The folder is inside the team share, where both alice and dan have write access.
    const std::string folder = "Shared Folder/team/" + testName();
    ASSERT_EQ(alice.run({"mkdir", folder}).status, 0);
    // Turns edit permission on so dan can take a lock on alice's file.
    ASSERT_EQ(alice.run({"put", "--edit-permission", "on", local("plan.txt", "first").string(), folder}).status, 0);
    ASSERT_EQ(signedIn("acme", "dan", "pw-d").run({"lock", folder + "/plan.txt"}).status, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"rename", folder + "/plan.txt", "other.txt"},
        {"--yes", "rm", folder + "/plan.txt"},
        {"--yes", "put", "--edit-permission", "on", local("plan.txt", "second").string(), folder},
    };
    for (const auto& command : commands) {
        const auto run = alice.run(command);
        // Each of rename, rm and a replacing put is refused with status 5, naming the holder by
        // full name.
        EXPECT_EQ(run.status, 5) << command[0] << ": " << run.err;
        EXPECT_NE(run.err.find("Dan D has locked this file."), std::string::npos) << command[0] << ": " << run.err;
    }
    const auto content = alice.run({"get", folder + "/plan.txt", "-"});
    // The refused replace left the first content in place.
    EXPECT_EQ(content.out, "first");
}

TEST_F(CliSays, AMissingFolderFileOrPrintIsNamedForWhatItIs)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    struct Case {
        std::vector<std::string> command;
        std::string says;
    };
    // The deepest missing ancestor is named as a folder, even through a trailing slash or in a
    // rename. A missing leaf is named as a file, and a print number as a print registration.
    const Case cases[] = {
        {{"ls", folder + "/none/deeper/a.txt"}, "No such folder: " + folder + "/none\n"},
        {{"get", folder + "/none.txt", "-"}, "No such file: " + folder + "/none.txt\n"},
        {{"ls", folder + "/none/"}, "No such folder: " + folder + "/none\n"},
        {{"rename", folder + "/gone/a.txt", "b.txt"}, "No such folder: " + folder + "/gone\n"},
        {{"print-delete", "99999"}, "No such print registration: 99999\n"},
    };
    for (const auto& c : cases) {
        const auto run = cli.run(c.command);
        // Every missing-entry case ends with status 9, and none may fall back to the service's
        // generic text.
        EXPECT_EQ(run.status, 9) << c.command[0];
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.command[0] << ": " << run.err;
        EXPECT_EQ(run.err.find("The file does not exist"), std::string::npos) << run.err;
    }
}

TEST_F(CliSays, APipedShellNeverTakesACommandForThePassword)
{
    CliRunner cli = signedIn("strict", "carol", "pw-c");
    // The first piped line "whoami" must not be taken as a password. The shell refuses with status
    // 2, points to --password-stdin, and runs nothing.
    const auto refused = cli.run({"shell"}, "whoami\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("shell --password-stdin"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");

    // With --password-stdin the first line is the password and the rest are commands, so whoami
    // prints carol@strict.
    const auto given = cli.run({"shell", "--password-stdin"}, "pw-c\nwhoami\n");
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_NE(given.out.find("carol@strict"), std::string::npos) << given.out;
}

TEST_F(CliSays, ShellCommandsTakePathsFromTheCurrentFolder)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    const fs::path file = local("note.txt", "in sub");
    // Trace: pwd prints folder; put . lands in sub; after cd .., ls sub prints note.txt. cd ../..
    // from My Folder/name fails. A bare cd goes to My Folder, so pwd prints "My Folder", and ls
    // name/sub prints renamed.txt.
    const std::string script = "mkdir '" + folder + "'\ncd '" + folder + "'\npwd\nmkdir sub\ncd sub\nput '" + file.string() +
                               "' .\ncd ..\nls sub\nrename sub/note.txt renamed.txt\ncd ../..\ncd\npwd\nls " + testName() + "/sub\n";
    const auto shell = cli.run({"shell"}, script);
    // "cd ../.." would climb above My Folder: it fails, the session goes on.
    EXPECT_EQ(shell.status, 2) << shell.err;
    EXPECT_NE(shell.err.find("../..: above the root folder"), std::string::npos) << shell.err;
    EXPECT_EQ(shell.out, folder + "\nnote.txt\nMy Folder\nrenamed.txt\n") << shell.err;
    EXPECT_EQ(cli.run({"get", folder + "/sub/renamed.txt", "-"}).out, "in sub");
}

TEST_F(CliSays, YesGivenBeforeShellAnswersItsQuestions)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    ASSERT_EQ(cli.run({"put", local("gone.txt").string(), folder}).status, 0);
    // The --yes given before shell answers the rm confirmation inside it, so the file is deleted.
    const auto shell = cli.run({"--yes", "shell"}, "rm '" + folder + "/gone.txt'\n");
    EXPECT_EQ(shell.status, 0) << shell.err;
    EXPECT_EQ(cli.run({"ls", folder}).out, "");
}

TEST_F(CliSays, ProgressNamesTheFileAndEndsWithWhatHappened)
{
    CliRunner cli = signedIn("acme", "alice", "pw-a");
    const std::string folder = "My Folder/" + testName();
    ASSERT_EQ(cli.run({"mkdir", folder}).status, 0);
    // 3,000,000 bytes is 3000000 / 1048576 ≈ 2.86, shown as "2.9 MB" below.
    ASSERT_EQ(cli.run({"put", local("big.bin", std::string(3000000, 'b')).string(), folder}).status, 0);
    const fs::path target = local("copy.bin");

    const auto done = cli.run({"--yes", "--progress", "get", folder + "/big.bin", target.string()});
    ASSERT_EQ(done.status, 0) << done.err;
    // A finished transfer shows a full bar of 30 '#' marks at 100.0% and names the file with its
    // count and size.
    EXPECT_NE(done.err.find("[" + std::string(30, '#') + "] 100.0%"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("big.bin  1 of 1  ·  2.9 MB of 2.9 MB"), std::string::npos) << done.err;
    // With the progress flags repeated, the last one given (--no-progress) wins, so no bar is
    // drawn.
    EXPECT_EQ(cli.run({"--yes", "--no-progress", "--progress", "--no-progress", "get", folder + "/big.bin", target.string()}).err.find("["),
              std::string::npos);

    // A local copy of the same size and time would be left as it is.
    fs::remove(target);
    // The service stops answering before the end; the user stops the transfer
    // once it has begun, however long finding the file took.
    setFaults("GET /FOLDER/" + testName() + " delay 1600 times=1\nGET /FILE/" + testName() + "/big\\.bin stall\n");
    // Forgets earlier requests so the predicate below sees only this run's fetch.
    shared->forgetRequests();
    // The interrupt is sent only once the file itself has been requested, so the slow folder
    // lookup cannot make the stop land before the transfer begins.
    const auto stopped = cli.interruptWhen({"--yes", "--progress", "get", folder + "/big.bin", target.string()},
                                           [] { return shared->requested("GET", "/FILE/" + testName() + "/big.bin"); });
    // The interrupted transfer ends with status 4, showing where it stopped, and never reports
    // 100.
    EXPECT_EQ(stopped.status, 4) << stopped.err;
    EXPECT_NE(stopped.err.find("] stopped at 0%"), std::string::npos) << stopped.err;
    EXPECT_EQ(stopped.err.find("100"), std::string::npos) << stopped.err;

    // One failure, one try more: one line says so and the transfer goes on.
    fs::remove(target);
    // Only the first fetch fails, so with one retry allowed the download completes.
    setFaults("GET /FILE/" + testName() + "/big\\.bin status 500 times=1\n");
    const auto retried = cli.run({"--yes", "--retries", "1", "--progress", "get", folder + "/big.bin", target.string()});
    EXPECT_EQ(retried.status, 0) << retried.err;
    // The retry notice returns to the start of the line with "\r", clears the rest of the line
    // with the ANSI erase sequence, and ends with a newline so it stays visible.
    EXPECT_NE(retried.err.find("\rretrying big.bin in 1 s: the server reported an error\033[K\n"), std::string::npos) << retried.err;

    fs::remove(target);
    // Every fetch fails and no retries are allowed, so the bar ends in "failed" and never reaches
    // 100.
    setFaults("GET /FILE/" + testName() + "/big\\.bin status 500\n");
    const auto failed = cli.run({"--yes", "--retries", "0", "--progress", "get", folder + "/big.bin", target.string()});
    EXPECT_NE(failed.status, 0);
    EXPECT_NE(failed.err.find("] failed"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find("100"), std::string::npos) << failed.err;
}

}  // namespace
