/*
 * Unit tests for RequestPath's static functions. resolve maps a storage prefix to a PathTarget
 * with shared and lock flags and a normalised path, and decodeSegments applies one further
 * decoding. addressReadings and headerReadings list the targets an address or a header may mean,
 * choose picks one of them, and shareOf names a target's share.
 */
#include "server/RequestPath.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Prefixing s: or u: lets a whole list of readings be compared in one EXPECT with a readable
// failure message.
std::vector<std::string> paths(const std::vector<PathTarget>& readings)
{
    std::vector<std::string> out;
    for (const auto& r : readings)
        out.push_back((r.shared ? "s:" : "u:") + r.path);
    return out;
}

TEST(RequestPathTest, ResolvesPrefixesAndNormalises)
{
    // The \x01 case is split into two literals, because \x01b would be read as a single hex
    // escape.
    struct Case {
        const char* path;
        bool ok;
        bool shared;
        bool lock;
        const char* normal;
    } cases[] = {
        {"/FILE/a/b.txt", true, false, false, "/a/b.txt"},
        {"/FOLDER", true, false, false, ""},
        {"/SHAREFOLDER/Team//x/./y/", true, true, false, "/Team/x/y"},
        {"/SHAREFILE/Team/../Secret/p", true, true, false, "/Secret/p"},
        {"/SHAREFILE/../../x", true, true, false, "/x"},
        {"/LOCKSHAREFILE/Team/f", true, true, true, "/Team/f"},
        {"/LOCKFILE/f", true, false, true, "/f"},
        {"/FILEX/a", false, false, false, ""},
        {"/Other/a", false, false, false, ""},
        {"/FILE/a\x01"
         "b",
         false, false, false, ""},
        {"/FILE/a%2E%2E", true, false, false, "/a%2E%2E"},
    };
    // As traced in the table, a .. past the root stops at the root, so /SHAREFILE/../../x gives
    // /x, and %2E%2E is left escaped.
    for (const auto& c : cases) {
        auto t = RequestPath::resolve(c.path);
        ASSERT_EQ(t.has_value(), c.ok) << c.path;
        if (!t)
            continue;
        EXPECT_EQ(t->shared, c.shared) << c.path;
        EXPECT_EQ(t->lock, c.lock) << c.path;
        EXPECT_EQ(t->path, c.normal) << c.path;
    }
}

TEST(RequestPathTest, SecondDecodingStaysInsideItsSegment)
{
    struct Case {
        const char* path;
        const char* decoded;  // nullptr: refused or unchanged
    } cases[] = {
        {"/FILE/My%20Doc", "/FILE/My Doc"},
        {"/FILE/100%25.txt", "/FILE/100%.txt"},
        {"/FILE/a%252Fb", "/FILE/a%2Fb"},
        {"/FILE/a%2Eb", "/FILE/a.b"},
        {"/FILE/plain", nullptr},
        {"/SHAREFILE/Team/%2E%2E/Secret", nullptr},
        {"/SHAREFILE/Team/%2e%2E/Secret", nullptr},
        {"/SHAREFILE/Team/%2E/x", nullptr},
        {"/SHAREFILE/Team%2F..%2FSecret", nullptr},
        {"/SHAREFILE/Team/%2E%2E%2FSecret", nullptr},
        {"/FILE/a%0Ab", nullptr},
        {"/FILE/a%00b", nullptr},
        {"/FILE/a%7Fb", nullptr},
    };
    // nullopt stands both for a refusal (a decoding that would make a slash, a dot segment or a
    // control character) and for nothing to decode, as with /FILE/plain.
    for (const auto& c : cases) {
        auto d = RequestPath::decodeSegments(c.path);
        if (!c.decoded) {
            EXPECT_FALSE(d.has_value()) << c.path << " -> " << d.value_or("");
            continue;
        }
        ASSERT_TRUE(d.has_value()) << c.path;
        EXPECT_EQ(*d, c.decoded) << c.path;
    }
}

TEST(RequestPathTest, ReadingsOfAddressesAndHeaders)
{
    using V = std::vector<std::string>;
    // The literal reading comes first and the decoded one follows. The shared case keeps only its
    // literal reading, because decoding it would make a dot segment.
    EXPECT_EQ(paths(RequestPath::addressReadings("/FILE/a%20b")), (V{"u:/a%20b", "u:/a b"}));
    EXPECT_EQ(paths(RequestPath::addressReadings("/SHAREFILE/Team/%2E%2E/Secret/p")), (V{"s:/Team/%2E%2E/Secret/p"}));
    EXPECT_EQ(paths(RequestPath::addressReadings("/nothing")), V{});
    EXPECT_EQ(paths(RequestPath::headerReadings("/FILE/src-1.txt")), (V{"u:/src-1.txt"}));
    // The header does not start with a prefix as given, so only its once-decoded form
    // /FOLDER/old-1.d reads, and that form has nothing left to decode.
    EXPECT_EQ(paths(RequestPath::headerReadings("%2FFOLDER%2Fold%2D1%2Ed")), (V{"u:/old-1.d"}));
    EXPECT_EQ(paths(RequestPath::headerReadings("%2FFILE%2FMy%2520Doc")), (V{"u:/My%20Doc", "u:/My Doc"}));
    EXPECT_EQ(paths(RequestPath::headerReadings("/FILE/100%41.txt")), (V{"u:/100%41.txt", "u:/100A.txt"}));
    // The first decoding of a header shapes the path; the second never does.
    EXPECT_EQ(paths(RequestPath::headerReadings("%2FSHAREFILE%2FTeam%2F%252E%252E%2FSecret%2Fp")), (V{"s:/Team/%2E%2E/Secret/p"}));
    // Decoding once turns %2E%2E into .., which resolve then folds, so /Secret/p follows the
    // literal reading.
    EXPECT_EQ(paths(RequestPath::headerReadings("/SHAREFILE/Team/%2E%2E/Secret/p")), (V{"s:/Team/%2E%2E/Secret/p", "s:/Secret/p"}));
}

TEST(RequestPathTest, ChoosesTheFirstReadingThatNamesSomething)
{
    auto readings = RequestPath::addressReadings("/FILE/a%20b");
    auto names = [](const std::string& wanted) { return [wanted](const PathTarget& t) { return t.path == wanted; }; };
    // If no reading satisfies the predicate, the first reading is returned, as with /zzz; an empty
    // list gives nullopt.
    EXPECT_EQ(RequestPath::choose(readings, names("/a b"))->path, "/a b");
    EXPECT_EQ(RequestPath::choose(readings, names("/a%20b"))->path, "/a%20b");
    EXPECT_EQ(RequestPath::choose(readings, names("/zzz"))->path, "/a%20b");
    EXPECT_FALSE(RequestPath::choose({}, names("/a")).has_value());
}

TEST(RequestPathTest, ShareOfATarget)
{
    // The share is the first segment of a shared path, and an empty path or an unshared target
    // gives an empty name.
    EXPECT_EQ(RequestPath::shareOf({true, false, "/Team/x/y"}), "Team");
    EXPECT_EQ(RequestPath::shareOf({true, false, "/Team"}), "Team");
    EXPECT_EQ(RequestPath::shareOf({true, false, ""}), "");
    EXPECT_EQ(RequestPath::shareOf({false, false, "/Team/x"}), "");
}

}  // namespace
}  // namespace tarnwick
