// The command line's own pieces: labels, words, JSON, paths and answers.
#include "cli/EntryFormat.h"
#include "cli/EntryJson.h"
#include "cli/RemoteWildcard.h"
#include "storage/RemainingTime.h"
#include "cli/RemotePath.h"
#include "app/Questions.h"
#include "cli/Terminal.h"
#include "cli/TerminalQuestionPresenter.h"
#include "cli/TransferProgress.h"
#include "engine/CloudServiceCommand.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tarnwick;
using namespace std::chrono_literals;

TEST(RemainingTimeLabel, ExtrapolatesTheRateOverTheKeptSamples)
{
    // The language is global state, so each test that sets it puts it back to "" at its end.
    Localization::setLanguage("ja");
    struct Case {
        double fraction, elapsed, gained;
        const char* label;
    } cases[] = {
        {0.3, 10, 0.1, "30.0%  残り時間 01分10秒"},
        {0.5, 10, 0, "50.0%  残り時間 99時間59分59秒"},
        {0.1, 10, 0.001, "10.0%  残り時間 02時間30分00秒"},
        {0.99, 1, 0.5, "99.0%  残り時間 00秒"},
        // A fraction that went back gives no negative time.
        {0.2, 5, -0.1, "20.0%  残り時間 00秒"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemainingTime::label(c.fraction, c.elapsed, c.gained), c.label) << c.fraction;
    Localization::setLanguage("");
}

// The same arithmetic as above; only the words and their order change with the language.
TEST(RemainingTimeLabel, SpeaksTheUsersLanguage)
{
    struct Case {
        const char* language;
        double fraction, elapsed, gained;
        const char* label;
    } cases[] = {
        {"en", 0.3, 10, 0.1, "30.0%  01 min 10 s left"},
        {"en", 0.5, 10, 0, "50.0%  99 h 59 min 59 s left"},
        {"en", 0.99, 1, 0.5, "99.0%  00 s left"},
        {"zh-Hans", 0.1, 10, 0.001, "10.0%  剩余时间 02小时30分00秒"},
    };
    for (const auto& c : cases) {
        Localization::setLanguage(c.language);
        EXPECT_EQ(RemainingTime::label(c.fraction, c.elapsed, c.gained), c.label) << c.language;
    }
    Localization::setLanguage("");
}

// The first call has no earlier sample, so only the percentage shows. The call at 500 ms is not
// kept as a sample. At 10 s the gain is measured from the 0.2 sample: 0.1 over 10 s gives the same
// 70 s as above. A fraction of 0 drops the history, so the call at 12 s again has nothing to
// extrapolate from.
TEST(RemainingTimeLabel, SamplesOncePerSecondAndForgetsAtZero)
{
    Localization::setLanguage("ja");
    RemainingTime history;
    const auto start = RemainingTime::Clock::now();
    EXPECT_EQ(history.update(0.2, start), "20.0%");
    // Less than a second later: no new sample, still only the percentage.
    EXPECT_EQ(history.update(0.25, start + 500ms), "25.0%");
    EXPECT_EQ(history.update(0.3, start + 10s), "30.0%  残り時間 01分10秒");
    EXPECT_EQ(history.update(0, start + 11s), "0.0%");
    EXPECT_EQ(history.update(0.5, start + 12s), "50.0%");
    Localization::setLanguage("");
}

// The total is 1000 bytes. The finished command counts its 300 in full and the running one counts
// 100 × 0.5 = 50, giving 350 / 1000 = 0.35. The waiting command, even with its progress of 1.5,
// adds only to the total.
TEST(TransferFraction, CountsFinishedCommandsWholeAndRunningOnesByProgress)
{
    auto finished = std::make_shared<CloudServiceCommand>();
    finished->totleFileSize = 300;
    finished->commandRes = 2;
    auto running = std::make_shared<CloudServiceCommand>();
    running->totleFileSize = 100;
    running->progress = 0.5f;
    auto waiting = std::make_shared<CloudServiceCommand>();
    waiting->totleFileSize = 600;
    waiting->progress = 1.5f;
    // Summed in single precision, as the window does.
    EXPECT_NEAR(TransferProgress::fraction({finished, running, waiting}), 0.35, 1e-6);
    // An empty list gives 0 rather than dividing by a zero total.
    EXPECT_EQ(TransferProgress::fraction({}), 0.0);
}

// Single and double quotes group words, and a backslash escapes the next character. '' stays an
// empty word, a blank line gives no words, and an unclosed quote gives nullopt instead of a guess.
TEST(ShellWords, SplitLikeAShell)
{
    using Words = std::vector<std::string>;
    struct Case {
        const char* line;
        std::optional<Words> words;
    } cases[] = {
        {"ls -l  'My Folder/a b'", Words{"ls", "-l", "My Folder/a b"}},
        {"get \"My Folder/say \\\"hi\\\"\" out", Words{"get", "My Folder/say \"hi\"", "out"}},
        {"rm My\\ Folder/x", Words{"rm", "My Folder/x"}},
        {"put ''", Words{"put", ""}},
        {"   ", Words{}},
        {"ls 'open", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Terminal::splitWords(c.line), c.words) << c.line;
}

TEST(EntryJson, StaysValidWhateverTheServerSent)
{
    EXPECT_EQ(EntryFormat::quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    // Valid UTF-8 passes through unchanged.
    EXPECT_EQ(EntryFormat::quote("名前"), "\"名前\"");
    // A lone continuation byte, a cut sequence and an overlong form.
    EXPECT_EQ(EntryFormat::quote("x\x80y\xE3\x81z\xC0\xAF"), "\"x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\"");

    // The /FILE/ key is shown under the My Folder root word. Fields that were never set come out
    // as null or false.
    fileInformation entry;
    entry.setDisplayName("a.txt");
    entry.setUk("/FILE/docs/a.txt");
    entry.setFileSize(12);
    entry.setIndexColumnAt(3);
    entry.setActionProgress("50");
    // The documented fields only; the window's bookkeeping never shows.
    EXPECT_EQ(EntryJson::of(entry, "alice"),
              "{\"Path\":\"My Folder/docs/a.txt\",\"Name\":\"a.txt\",\"Size\":12,\"ModTime\":null,\"IsDir\":false,\"Kind\":\"memo\","
              "\"Owner\":null,\"UpdatedBy\":null,\"LockedBy\":null,\"EditPermission\":false,\"ReadOnly\":false}");
}

// Root type 1 covers the My Folder words and the /FOLDER and /FILE forms; 6 covers the shared
// ones. Empty components and "." are dropped, and ".." removes the previous component but never
// goes above the root, so "/FILE/a/../../b" keeps only "b".
TEST(RemotePathWords, NameTheRootTheWindowJumpsTo)
{
    using Parts = std::vector<std::string>;
    struct Case {
        const char* path;
        int root;
        Parts parts;
    } cases[] = {
        {"My Folder/Docs/a.txt", 1, {"Docs", "a.txt"}},
        {"マイフォルダ", 1, {}},
        {"Shared Folder/team/", 6, {"team"}},
        {"共有フォルダ//team/x", 6, {"team", "x"}},
        {"/FOLDER/Docs", 1, {"Docs"}},
        {"/FILE/Docs/a.txt", 1, {"Docs", "a.txt"}},
        {"/SHAREFILE/team/a.txt", 6, {"team", "a.txt"}},
        {"/SHAREFOLDER", 6, {}},
        // Root words in any case and language, "." and ".." as a shell takes them.
        {"my folder/a/./b/../c", 1, {"a", "c"}},
        {"SHARED FOLDER/..", 6, {}},
        {"/FILE/a/../../b", 1, {"b"}},
        {"我的文件夹/x", 1, {"x"}},
        {"共享文件夹", 6, {}},
    };
    for (const auto& c : cases) {
        const auto parsed = RemotePath::parse(c.path);
        ASSERT_TRUE(parsed) << c.path;
        EXPECT_EQ(parsed->rootType, c.root) << c.path;
        EXPECT_EQ(parsed->components, c.parts) << c.path;
    }
    // An unknown root word, an empty path, a bare "/" and a path without a root are refused.
    for (const char* other : {"Other/x", "", "/", "/NETPRINT/x", "relative/path"})
        EXPECT_FALSE(RemotePath::parse(other)) << other;
}

TEST(RemoteWildcardMatch, StarsAndQuestionMarksAsInAShell)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"?.txt", "ab.txt", false},
        {"a?c", "abc", true},
        {"*", "anything at all", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"**x", "x", true},
        // "?" is one character, however many bytes it takes.
        {"?.txt", "名.txt", true},
        {"名?", "名前", true},
        // Composed and decomposed forms match alike.
        {"caf\u00E9*", "cafe\u0301s", true},
        // A hidden name only where the pattern asks for one.
        {"*", ".hidden", false},
        {".*", ".hidden", true},
        {"literal", "literal", true},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteWildcard::matches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    // Only * and ? make a pattern; brackets are taken literally.
    EXPECT_TRUE(RemoteWildcard::isPattern("a*"));
    EXPECT_TRUE(RemoteWildcard::isPattern("a?"));
    EXPECT_FALSE(RemoteWildcard::isPattern("a[b]"));
}

// A name typed in decomposed Unicode (as some systems write file names)
// reaches the entry stored composed, and the other way round; an entry of
// exactly the typed name wins over its look-alike.
TEST(RemotePathWords, NamesAreMatchedExactlyFirstThenInComposedForm)
{
    // The decomposed forms use combining marks (U+3099 and U+0301) after the base letters, so each
    // pair looks alike but differs in bytes.
    const std::string composed = "\u30AC\u30AE\u30B0.txt";
    const std::string decomposed = "\u30AB\u3099\u30AD\u3099\u30AF\u3099.txt";
    const std::string composedE = "caf\u00E9";
    const std::string decomposedE = "cafe\u0301";
    using Names = std::vector<std::string>;
    struct Case {
        Names children;
        std::string typed;
        int found;  // index into children, -1 for none
    } cases[] = {
        {{composed}, composed, 0},
        {{composed}, decomposed, 0},
        {{decomposed}, composed, 0},
        {{"a.txt", composed, decomposed}, decomposed, 2},
        {{"a.txt", composed, decomposed}, composed, 1},
        {{decomposedE}, composedE, 0},
        {{composed}, "\u30AC\u30AE.txt", -1},
        {{"A.txt"}, "a.txt", -1},
        // Bytes that are no UTF-8 match only themselves.
        {{"x\xFFy"}, "x\xFFy", 0},
        {{"x\xFF"}, "x\xFE", -1},
        {{"cafe\xCC"}, "caf\xC3", -1},
    };
    // Each case builds a fresh folder. The expected match is compared by pointer, so it must be
    // that very child, not just an equal name.
    for (const auto& c : cases) {
        fileInformation folder;
        for (const auto& name : c.children) {
            auto child = std::make_shared<fileInformation>();
            child->setDisplayName(name);
            folder.childrens().push_back(child);
        }
        const auto match = RemotePath::childNamed(folder, c.typed);
        if (c.found < 0)
            EXPECT_FALSE(match) << c.typed;
        else
            EXPECT_EQ(match, folder.childrens()[static_cast<size_t>(c.found)]) << c.typed;
    }
}

// --yes and --no choose buttons by meaning, not by position. For the delete question, "yes" is
// button 1 (delete) and "no" is button 0 (cancel). Ask mode with no terminal returns -1.
TEST(TerminalQuestions, AnswerForScriptsAndReadPeople)
{
    Localization::setLanguage("en");
    std::ostringstream out;
    using Mode = TerminalQuestionPresenter::Mode;
    const Question overwrite{"message_question_file_exist_update", "", {"alert_yes", "alert_no"}, ""};
    const Question remove{"a.txt", "message_question_null_folder_delete", {"alert_cancel", "menu_file_delete"}, ""};
    const Question permission{"can_other_edit_message", "", {"alert_yes", "alert_no", "alert_cancel"}, ""};
    struct Case {
        Mode mode;
        const Question* question;
        int answer;
    } cases[] = {
        {Mode::yes, &overwrite, 0},  {Mode::no, &overwrite, 1},  {Mode::yes, &remove, 1},     {Mode::no, &remove, 0},
        {Mode::yes, &permission, 0}, {Mode::no, &permission, 1}, {Mode::ask, &overwrite, -1},
    };
    for (const auto& c : cases) {
        // No terminal, and the reader never yields a line.
        TerminalQuestionPresenter presenter(c.mode, false, out, [] { return std::optional<std::string>(); });
        bool all = false;
        EXPECT_EQ(presenter.ask(*c.question, all), c.answer) << c.question->title;
    }

    // A person answers by number or by the start of a button's text; a
    // reply that fits no button is asked again.
    std::vector<std::string> replies{"maybe", "2"};
    // The scripted reader hands out one reply per call and gives nullopt once the list is empty,
    // which stands for end of input.
    TerminalQuestionPresenter person(Mode::ask, true, out, [&replies]() -> std::optional<std::string> {
        if (replies.empty())
            return std::nullopt;
        auto reply = replies.front();
        replies.erase(replies.begin());
        return reply;
    });
    bool all = false;
    // "maybe" fits no button and is asked again; "2" is counted from 1, so it picks button index
    // 1.
    EXPECT_EQ(person.ask(overwrite, all), 1);
    replies = {"y"};
    EXPECT_EQ(person.ask(overwrite, all), 0);
    replies = {};
    // With no reply left the answer is -1, not a default.
    EXPECT_EQ(person.ask(overwrite, all), -1);

    // An empty line gives the default answer, never the one that deletes or replaces.
    for (const auto& [question, answer] : {std::pair{Questions::replace("a.txt"), 1}, {Questions::deleteEntry("a.txt"), 0}}) {
        // An empty line takes the safe button: 1 (no) for replace, 0 (cancel) for delete.
        replies = {""};
        EXPECT_EQ(person.ask(question, all), answer) << question.title;
    }
}

// y/yes/n/no and each button's own word are understood in any language and
// any case; a reply that fits two buttons is asked again.
TEST(TerminalQuestions, UnderstandTheUsualWordsWhateverTheLanguage)
{
    std::ostringstream out;
    std::vector<std::string> replies;
    // Same scripted reader as above, shared by every case.
    TerminalQuestionPresenter person(TerminalQuestionPresenter::Mode::ask, true, out, [&replies]() -> std::optional<std::string> {
        if (replies.empty())
            return std::nullopt;
        auto reply = replies.front();
        replies.erase(replies.begin());
        return reply;
    });
    const Question replace = Questions::replaceNamed("My Folder/a.txt");
    const Question remove = Questions::deleteEntry("a.txt");
    const Question permission = Questions::editPermission();
    struct Case {
        const Question* question;
        const char* reply;
        int answer;
    } cases[] = {
        {&replace, "y", 0},     {&replace, "YES", 0},  {&replace, "n", 1},     {&replace, "No", 1},   {&remove, "y", 1},
        {&remove, "yes", 1},    {&remove, "d", 1},     {&remove, "Delete", 1}, {&remove, "n", 0},     {&remove, "NO", 0},
        {&remove, "cancel", 0}, {&permission, "n", 1}, {&permission, "c", 2},  {&permission, "y", 0}, {&replace, "whatever", -1},
    };
    // Each reply is checked under both languages, so the English words work even when the buttons
    // are in Japanese.
    for (const char* language : {"ja", "en"}) {
        Localization::setLanguage(language);
        for (const auto& c : cases) {
            replies = {c.reply};
            bool all = false;
            EXPECT_EQ(person.ask(*c.question, all), c.answer) << language << " " << c.reply;
        }
    }
    Localization::setLanguage("");
}

// The question names the file; answered by --yes or --no it is not echoed
// unless asked for with -v.
TEST(TerminalQuestions, AnsweredByFlagTheyStayQuietUnlessVerbose)
{
    Localization::setLanguage("en");
    // In both runs the answer is 0. Only the echoed question text depends on verbose.
    for (const bool verbose : {false, true}) {
        std::ostringstream out;
        TerminalQuestionPresenter presenter(TerminalQuestionPresenter::Mode::yes, false, out, [] { return std::optional<std::string>(); });
        presenter.setVerbose(verbose);
        bool all = false;
        EXPECT_EQ(presenter.ask(Questions::replaceNamed("My Folder/a.txt"), all), 0);
        EXPECT_EQ(out.str().find("Replace My Folder/a.txt?") != std::string::npos, verbose) << out.str();
    }
    Localization::setLanguage("");
}
