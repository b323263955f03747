// A listing read as it streams by gives exactly the entries that reading it
// as a whole tree gives, on the odd documents as on the plain ones.
#include "model/fileInformation.h"
#include "protocol/ListingReader.h"
#include "protocol/RestStorageServiceAdaptor.h"
#include "protocol/StreamingListing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

// The namespace every listing in this file declares, taken from the adaptor so that both readers
// and the streaming listing are matched against the same value.
const char* const ns = RestStorageServiceAdaptor::serviceNamespace;

// Wraps body in an XML declaration and a ListBucketResult root in ns; an empty body gives a root
// with no entries.
std::string listing(const std::string& body)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult xmlns=\"") + ns + "\">" + body + "</ListBucketResult>";
}

// Turns each entry into its description string, so two entry lists are compared element by element
// and in order by gtest's vector equality, not by pointer.
std::vector<std::string> described(const std::vector<std::shared_ptr<fileInformation>>& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry->description());
    return out;
}

// One document with whether both readers must accept it and how many entries it adds on success;
// name becomes the gtest test name through the lambda after the case list, so each must be unique
// and made of letters and digits only.
struct ListingCase {
    const char* name;
    std::string document;
    bool readable;
    std::size_t entries;
};

class ListingReading : public ::testing::TestWithParam<ListingCase> {};

// Both readers run on the same document and must agree on acceptance, on the entries they add, and
// on whether they report an error.
TEST_P(ListingReading, StreamedGivesWhatTheTreeGives)
{
    const auto& c = GetParam();
    // Both lists start with one blank entry, so the checks below show the readers append after
    // what is there and, on a refused document, leave it as the only entry.
    std::vector<std::shared_ptr<fileInformation>> streamed(1, std::make_shared<fileInformation>());
    std::vector<std::shared_ptr<fileInformation>> tree(1, std::make_shared<fileInformation>());
    std::string streamedError;
    std::string treeError;
    EXPECT_EQ(ListingReader::read(c.document, ns, streamed, &streamedError), c.readable);
    EXPECT_EQ(ListingReader::readTree(c.document, ns, tree, &treeError), c.readable);
    // What was there before stays, and a refused document adds nothing.
    EXPECT_EQ(streamed.size(), 1 + c.entries);
    // The blank entry at index 0 is described alike in both lists, so this also checks that the
    // tree reader added the same count, in the same order.
    EXPECT_EQ(described(streamed), described(tree));
    // Only whether each reader set an error is compared; the wording is not.
    EXPECT_EQ(streamedError.empty(), treeError.empty());
}

// Every field the service sends, with names of every kind of character:
// multi-byte letters that pieces cut through, references, CDATA, spaces.
std::string everyField(int count)
{
    std::string body;
    // Each entry varies with i: i % 3 == 0 makes a folder, odd i sets isEmpty to Y, and Size is i
    // * 7919; for i = 3 that is a folder, Y and 23757. The number n ends the name and several
    // other fields, so every entry's description differs.
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        body += "<Contents><Name>\xc3\xa9t\xc3\xa9 \xe6\x96\x87\xf0\x9f\x93\x81 &lt;&amp;&gt;&quot;&apos;&#x9;&#233;<![CDATA[<]]]]><![CDATA[>]]>\n " +
                n + ".txt</Name><resourcename>/FILE/" + n + "</resourcename><folderid>f" + n +
                "</folderid><fatherid>p</fatherid><author>a</author>"
                "<deviceid>d</deviceid><Type>" +
                (i % 3 ? "file" : "folder") + "</Type><Size>" + std::to_string(i * 7919) +
                "</Size>"
                "<LastModified>Sun, 13 Dec 2026 21:00:00 GMT</LastModified><isEmpty>" +
                (i % 2 ? "Y" : "n") +
                "</isEmpty><isowner>1</isowner>"
                "<editpermission>" +
                n + "</editpermission><timestamp>17" + n + "</timestamp><fullpath>/x/" + n +
                "</fullpath>"
                "<ownername>o</ownername><creationdate>c</creationdate><owner>w</owner><authorname>an</authorname><offlineflg>2</offlineflg>"
                "<expiretime>-3</expiretime><isReadOnly>t</isReadOnly><lockUserId>u" +
                n +
                "</lockUserId><lockUserName>ln</lockUserName>"
                "<lockStartTime>ls</lockStartTime><actionType>at</actionType><actionFileType>af</actionFileType><actionProgress>50"
                "</actionProgress><actionSrc>as</actionSrc><actionDest>ad</actionDest><isManager>1</isManager></Contents>\n";
    }
    // With count 0 the body is empty and the listing has no entries.
    return body;
}

// One small entry with an empty lockUserId element; the cases use it twice side by side, wrapped
// in other elements, and cut short.
const std::string plain =
    "<Contents><Name>a.txt</Name><resourcename>/FILE/a.txt</resourcename><Type>file</Type><Size>12</Size>"
    "<timestamp>17</timestamp><isReadOnly>true</isReadOnly><lockUserId></lockUserId></Contents>";

// Every case runs through both parameterised tests in this file. A refused document adds no
// entries even when complete entries come before the break, as in BrokenAfterEntries; nested
// Contents count as their own entry; Contents or names in another namespace do not. Utf16 gives
// its length, 10, because the literal holds zero bytes that would end a plain string. The lambda
// names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Documents, ListingReading,
    ::testing::Values(
        ListingCase{"Plain", listing(plain + plain), true, 2}, ListingCase{"Empty", listing(""), true, 0},
        ListingCase{"FirstOfANameCounts", listing("<Contents><Name>first</Name><Name>second</Name></Contents>"), true, 1},
        ListingCase{"TextAroundCommentsCdataAndReferences",
                    listing("<Contents><Name>a<!-- no -->b<![CDATA[<c>]]>&amp;&#x41;<?pi x?></Name><Size> 5</Size></Contents>"), true, 1},
        ListingCase{"NestedContentsAndTextOfNestedElements",
                    listing("<Contents><Name>x<Contents><Name>y</Name><Size>3</Size></Contents>z</Name><Type>folder</Type></Contents>"), true, 2},
        ListingCase{
            "ContentsOfAnotherNamespaceAreNoEntries",
            listing("<o:Contents xmlns:o=\"urn:other\"><Name>n</Name></o:Contents><Contents><o:Name xmlns:o=\"urn:other\">m</o:Name></Contents>"),
            true, 1},
        ListingCase{"DeepContents", listing("<Group><Inner>" + plain + "</Inner></Group>"), true, 1},
        ListingCase{"BrokenAfterEntries", listing(plain + plain + "<Contents><Name>cut"), false, 0},
        ListingCase{"UndeclaredEntity", listing("<Contents><Name>&undeclared;</Name></Contents>"), false, 0},
        ListingCase{"DeclaredEntity",
                    "<?xml version=\"1.0\"?><!DOCTYPE ListBucketResult [<!ENTITY who \"alice\">]><ListBucketResult xmlns=\"" + std::string(ns) +
                        "\"><Contents><Name>&who;.txt</Name></Contents></ListBucketResult>",
                    true, 1},
        ListingCase{"NotXml", "not a listing", false, 0}, ListingCase{"Nothing", "", false, 0},
        ListingCase{"EveryFieldAndCharacter", listing(everyField(60)), true, 60},
        ListingCase{"ExternalTypeDeclaration",
                    "<!DOCTYPE ListBucketResult SYSTEM \"listing.dtd\"><ListBucketResult xmlns=\"" + std::string(ns) +
                        "\"><Contents><Name>n</Name></Contents></ListBucketResult>",
                    true, 1},
        ListingCase{"CutInsideAName", listing(plain).substr(0, 120), false, 0},
        ListingCase{"TwoRoots", listing(plain) + "<ListBucketResult/>", false, 0},
        ListingCase{"Latin1",
                    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ListBucketResult xmlns=\"" + std::string(ns) +
                        "\"><Contents><Name>caf\xe9</Name></Contents></ListBucketResult>",
                    true, 1},
        ListingCase{"BytesTheirEncodingCannotConvert",
                    "<?xml version=\"1.0\" encoding=\"UTF-7\"?><ListBucketResult xmlns=\"" + std::string(ns) +
                        "\"><Contents><Name>a\xb1</Name></Contents></ListBucketResult>",
                    false, 0},
        ListingCase{"Utf16", std::string("\xff\xfe<\0a\0/\0>\0", 10), true, 0},
        ListingCase{"ServiceFixture",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult xmlns=\"http://tarnwick.example/storage/2012-01-01/\"><Contents>"
                    "<Name>a.txt</Name><Type>file</Type><Size>12</Size><isReadOnly>Y</isReadOnly></Contents><Contents><Name>d</Name><Type>folder"
                    "</Type></Contents></ListBucketResult>",
                    true, 2}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// Pushed as it arrives, in pieces of any size, a document gives exactly what
// it gives read in one piece; one that cannot be read so gives nothing, and
// the whole document read in one piece then says what it holds.
TEST_P(ListingReading, PushedInPiecesGivesWhatOnePieceGives)
{
    // The reference is readStreaming on the whole document; every pushed run below must accept or
    // refuse it the same way and give the same entries.
    const auto& c = GetParam();
    std::vector<std::shared_ptr<fileInformation>> whole;
    // Streamed::read is the only outcome that counts as accepted; whole starts empty and keeps
    // what that read gave.
    const bool streamed = ListingReader::readStreaming(c.document, ns, whole, nullptr) == ListingReader::Streamed::read;
    // Upper bounds on the piece length: size + 1 always gives the whole document as one piece,
    // because the draw is capped by what is left, and 1 gives single bytes; the rest give random
    // cuts.
    std::vector<std::size_t> largest{c.document.size() + 1, 1, 2, 3, 7, 64, 4096};
    // Eight seeds give eight different cuttings for the random bounds; after seed 1 the first two
    // bounds are dropped, since they cut the same way for every seed.
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        for (std::size_t bound : largest) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", pieces up to " + std::to_string(bound));
            // A fresh StreamingListing for each run, so nothing pushed in one run carries into the
            // next.
            StreamingListing pushed(ns);
            std::uniform_int_distribution<std::size_t> length(1, bound);
            // For an empty document the loop does not run and end is called with nothing pushed,
            // which the Nothing case expects to be refused.
            for (std::size_t at = 0; at < c.document.size();) {
                // The min keeps the last piece inside the document: with size 10, at 8 and a draw
                // of 5, the piece is 2 bytes.
                const std::size_t piece = std::min(length(random), c.document.size() - at);
                pushed.push(std::string_view(c.document).substr(at, piece));
                at += piece;
            }
            // One blank entry first, so end must append after it; it is erased before comparing
            // with whole, which started empty.
            std::vector<std::shared_ptr<fileInformation>> entries(1, std::make_shared<fileInformation>());
            // ASSERT stops this run at the first mismatch in acceptance, before the entry checks
            // that would then mean nothing.
            ASSERT_EQ(pushed.end(entries), streamed);
            entries.erase(entries.begin());
            if (streamed)
                EXPECT_EQ(described(entries), described(whole));
            else
                EXPECT_TRUE(entries.empty());
        }
        // One piece and 1-byte pieces are the same whatever the seed.
        if (seed == 1)
            largest.erase(largest.begin(), largest.begin() + 2);
    }
}

// Checks real field values from the streaming reader, which the description comparisons above do
// not show.
TEST(ListingReader, StreamedEntriesCarryTheirFields)
{
    std::vector<std::shared_ptr<fileInformation>> entries;
    std::string error;
    // Read as it streams, with no tree behind it.
    ASSERT_EQ(ListingReader::readStreaming(listing("<Contents><Name>a<![CDATA[&]]>b</Name><Size>12</Size><Type>folder</Type></Contents>"), ns,
                                           entries, &error),
              ListingReader::Streamed::read);
    // One Contents element gives exactly one entry.
    ASSERT_EQ(entries.size(), 1u);
    // CDATA text joins the text around it, and its ampersand is taken literally, not as a
    // reference.
    EXPECT_EQ(entries[0]->displayName(), "a&b");
    // Size text 12 is read as the number 12.
    EXPECT_EQ(entries[0]->fileSize(), 12u);
    // Type folder is read as fileType 1.
    EXPECT_EQ(entries[0]->fileType(), 1u);
}

}  // namespace
