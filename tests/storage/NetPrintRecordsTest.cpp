// How the print-list reply becomes records.
#include "protocol/XmlDocument.h"
#include "storage/StorageServiceLogic.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// The reply holds two FileInfo records. In the first, fileName and printID each appear twice; the
// later printID is empty. The records must come back in document order, and each field must take
// its first element's text, which gives "見積書.pdf" and "11112222" rather than "other.pdf" and "".
TEST(NetPrintRecords, FirstElementOfEachFieldWinsAndEveryRecordKeepsItsOrder)
{
    const XmlDocument reply(
        "<NetPrintList xmlns=\"http://tarnwick.example/storage/2012-01-01/\">"
        "<FileInfo><Key type=\"string\">k1</Key><resultCode type=\"string\">0</resultCode>"
        "<fileName type=\"string\">見積書.pdf</fileName><fileName type=\"string\">other.pdf</fileName>"
        "<printID type=\"string\">11112222</printID><printID type=\"string\"></printID></FileInfo>"
        "<FileInfo><Key type=\"string\">k2</Key><resultCode type=\"string\">3</resultCode></FileInfo>"
        "</NetPrintList>");
    // The result is checked for presence before it is indexed, because an unreadable reply gives
    // no list at all.
    const auto records = StorageServiceLogic::netPrintRecords(reply);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].stringOr("fileName", ""), "見積書.pdf");
    EXPECT_EQ((*records)[0].stringOr("printID", ""), "11112222");
    EXPECT_EQ((*records)[1].stringOr("Key", ""), "k2");
    // The second record has no fileName element, so the key is absent rather than present with an
    // empty value.
    EXPECT_FALSE((*records)[1].has("fileName"));
}

TEST(NetPrintRecords, AReplyWithoutNamespaceAndWithoutRecordsIsAnEmptyList)
{
    // A root element with no namespace attribute and no FileInfo children still parses, giving a
    // list that is present but empty.
    const XmlDocument reply("<NetPrintList/>");
    const auto records = StorageServiceLogic::netPrintRecords(reply);
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty());
    // Text that is not XML gives no list. This is how a failed parse is told apart from an empty
    // reply.
    EXPECT_FALSE(StorageServiceLogic::netPrintRecords(XmlDocument("not xml")));
}
