// A listing read as it streams by gives exactly the entries that reading it
// as a whole tree gives, on the odd documents as on the plain ones.
#include "model/fileInformation.h"
#include "protocol/ListingReader.h"
#include "protocol/RestStorageServiceAdaptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

const char* const ns = RestStorageServiceAdaptor::serviceNamespace;

std::string listing(const std::string& body)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult xmlns=\"") + ns + "\">" + body + "</ListBucketResult>";
}

std::vector<std::string> described(const std::vector<std::shared_ptr<fileInformation>>& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry->description());
    return out;
}

struct ListingCase {
    const char* name;
    std::string document;
    bool readable;
    std::size_t entries;
};

class ListingReading : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingReading, StreamedGivesWhatTheTreeGives)
{
    const auto& c = GetParam();
    std::vector<std::shared_ptr<fileInformation>> streamed(1, std::make_shared<fileInformation>());
    std::vector<std::shared_ptr<fileInformation>> tree(1, std::make_shared<fileInformation>());
    std::string streamedError;
    std::string treeError;
    EXPECT_EQ(ListingReader::read(c.document, ns, streamed, &streamedError), c.readable);
    EXPECT_EQ(ListingReader::readTree(c.document, ns, tree, &treeError), c.readable);
    // What was there before stays, and a refused document adds nothing.
    EXPECT_EQ(streamed.size(), 1 + c.entries);
    EXPECT_EQ(described(streamed), described(tree));
    EXPECT_EQ(streamedError.empty(), treeError.empty());
}

const std::string plain =
    "<Contents><Name>a.txt</Name><resourcename>/FILE/a.txt</resourcename><Type>file</Type><Size>12</Size>"
    "<timestamp>17</timestamp><isReadOnly>true</isReadOnly><lockUserId></lockUserId></Contents>";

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
        ListingCase{"NotXml", "not a listing", false, 0}, ListingCase{"Nothing", "", false, 0}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

TEST(ListingReader, StreamedEntriesCarryTheirFields)
{
    std::vector<std::shared_ptr<fileInformation>> entries;
    std::string error;
    // Read as it streams, with no tree behind it.
    ASSERT_EQ(ListingReader::readStreaming(listing("<Contents><Name>a<![CDATA[&]]>b</Name><Size>12</Size><Type>folder</Type></Contents>"), ns,
                                           entries, &error),
              ListingReader::Streamed::read);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->displayName(), "a&b");
    EXPECT_EQ(entries[0]->fileSize(), 12u);
    EXPECT_EQ(entries[0]->fileType(), 1u);
}

}  // namespace
