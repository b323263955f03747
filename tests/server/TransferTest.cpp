/*
 * Exercises uploads and downloads end to end: chunked uploads with resumable offsets, range reads,
 * digest checks, version timestamps, conditional GETs, empty files with metadata headers,
 * thumbnails and quotas. uploadUrl and range build the query and the x-zks-file-write-range header
 * that every upload chunk carries. A GET naming the content's md5 reports the committed offset.
 * Listings from /FOLDER show a file only once its upload is complete.
 */
#include "ServiceFixture.h"

namespace tarnwick::test {
namespace {

using TransferTest = ServiceFixture;

std::string uploadUrl(const std::string& base, const std::string& path, const std::string& content)
{
    // For content "abc" this yields the base and path followed by "?md5=" plus the digest of "abc"
    // and "&size=3".
    return base + path + "?md5=" + CurlPeer::md5(content) + "&size=" + std::to_string(content.size());
}

std::string range(size_t a, size_t b)
{
    // Both ends are inclusive: range(0, (1 << 20) - 1) gives "0-1048575".
    return "x-zks-file-write-range: " + std::to_string(a) + "-" + std::to_string(b);
}

TEST_F(TransferTest, ChunkedUploadBecomesVisibleOnlyWhenCompleteAndDownloadsByRanges)
{
    // 2,500,000 bytes make three chunks: 0-1048575, 1048576-2097151 and 2097152-2499999.
    std::string content = pattern(2'500'000);
    std::string url = uploadUrl(storage(), "/FILE/Memo/data.bin", content);
    EXPECT_EQ(peer().send("POST", url, content.substr(0, 1 << 20), {range(0, (1 << 20) - 1)}).status, 200);
    EXPECT_EQ(element(peer().get(storage() + "/FILE/Memo/data.bin?md5=" + CurlPeer::md5(content)).body, "offset"), "1048576");
    // A partly uploaded file can be neither downloaded nor seen in a listing.
    EXPECT_EQ(peer().get(storage() + "/FILE/Memo/data.bin").status, 404);
    EXPECT_EQ(peer().get(storage() + "/FOLDER/Memo").body.find("data.bin"), std::string::npos);

    // 2 << 20 = 2,097,152 skips the second chunk. The service answers 416 and reports the offset
    // it expected.
    CurlReply wrongOffset = peer().send("POST", url, content.substr(2 << 20), {range(2 << 20, content.size() - 1)});
    EXPECT_EQ(wrongOffset.status, 416);
    EXPECT_EQ(wrongOffset.header("X-Zks-Offset-In-Database"), "1048576");

    EXPECT_EQ(peer().upload(storage(), "/FILE/Memo/data.bin", content).status, 200);
    EXPECT_EQ(CurlPeer::md5(peer().download(storage(), "/FILE/Memo/data.bin")), CurlPeer::md5(content));
    std::string listing = peer().get(storage() + "/FOLDER/Memo").body;
    // element reads the first Name in the listing, which is the folder's own name.
    EXPECT_EQ(element(listing, "Name"), "Memo");
    EXPECT_NE(listing.find("<Name>data.bin</Name>"), std::string::npos);
    EXPECT_NE(listing.find("<Size>2500000</Size>"), std::string::npos);
}

// Header to send, with the expected status and body.
struct RangeCase {
    const char* header;
    int status;
    const char* body;
};

TEST_F(TransferTest, RangesAreAnsweredFromTheFile)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/abc.txt", "abcdefghij").status, 200);
    // On the 10-byte file "abcdefghij": 2-4 gives "cde"; an end past the file is clipped; the form
    // without "bytes=" is accepted; "7-" runs to the end; "-2" gives the last two bytes; a start
    // of 10, past the last index 9, gets 416; and no range header gets 200 with the whole file.
    const RangeCase cases[] = {
        {"range: bytes=2-4", 206, "cde"},  {"range: bytes=0-1048575", 206, "abcdefghij"},
        {"range: 3-5", 206, "def"},        {"range: bytes=7-", 206, "hij"},
        {"range: bytes=-2", 206, "ij"},    {"range: bytes=10-20", 416, ""},
        {"x-other: 1", 200, "abcdefghij"},
    };
    for (const auto& c : cases) {
        CurlReply r = peer().get(storage() + "/FILE/abc.txt", {c.header});
        EXPECT_EQ(r.status, c.status) << c.header;
        EXPECT_EQ(r.body, c.body) << c.header;
    }
}

TEST_F(TransferTest, ChangedContentStartsOverAndAWrongDigestCommitsNothing)
{
    std::string first = pattern(1'500'000, 1), second = pattern(1'500'000, 2);
    ASSERT_EQ(peer().send("POST", uploadUrl(storage(), "/FILE/doc.bin", first), first.substr(0, 1 << 20), {range(0, (1 << 20) - 1)}).status, 200);
    // The same path with other content has nothing stored yet.
    EXPECT_EQ(element(peer().get(storage() + "/FILE/doc.bin?md5=" + CurlPeer::md5(second)).body, "offset"), "0");
    // The second content's md5 has no committed bytes, so continuing at 1048576 is refused with
    // offset 0.
    CurlReply spliced =
        peer().send("POST", uploadUrl(storage(), "/FILE/doc.bin", second), second.substr(1 << 20), {range(1 << 20, second.size() - 1)});
    EXPECT_EQ(spliced.status, 416);
    EXPECT_EQ(spliced.header("X-Zks-Offset-In-Database"), "0");

    std::string liar = "0123456789";
    // The size of 10 matches, but the md5 is that of "other", so the digest check rejects the body
    // and nothing is stored.
    CurlReply bad = peer().send("POST", storage() + "/FILE/liar.txt?md5=" + CurlPeer::md5("other") + "&size=10", liar, {range(0, 9)});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(peer().get(storage() + "/FILE/liar.txt").status, 404);
    // Sent chunk by chunk, the bytes are held to the digest all the same.
    std::string sent = pattern(1'500'000, 3);
    // The URL claims the digest of seed-4 content while the bytes come from seed 3. The first
    // chunk is accepted, and the mismatch is caught on the last chunk.
    std::string claimed = uploadUrl(storage(), "/FILE/liar.bin", pattern(1'500'000, 4));
    ASSERT_EQ(peer().send("POST", claimed, sent.substr(0, 1 << 20), {range(0, (1 << 20) - 1)}).status, 200);
    CurlReply last = peer().send("POST", claimed, sent.substr(1 << 20), {range(1 << 20, sent.size() - 1)});
    EXPECT_EQ(last.status, 400);
    EXPECT_EQ(element(last.body, "Code"), "PE012");
    EXPECT_EQ(peer().get(storage() + "/FILE/liar.bin").status, 404);

    // None of the refused attempts stops the second content from uploading completely.
    ASSERT_EQ(peer().upload(storage(), "/FILE/doc.bin", second).status, 200);
    EXPECT_EQ(peer().download(storage(), "/FILE/doc.bin"), second);
}

TEST_F(TransferTest, NewVersionNeedsTheCurrentTimestamp)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/v.txt", "one").status, 200);
    std::string listing = peer().get(storage() + "/FOLDER").body;
    // Searching from the v.txt entry makes element return that file's timestamp rather than an
    // earlier entry's.
    std::string stamp = element(listing.substr(listing.find("<Name>v.txt")), "timestamp");
    ASSERT_FALSE(stamp.empty());
    // 12345 is not the stored timestamp, so the new version is refused as a conflict.
    CurlReply stale = peer().upload(storage(), "/FILE/v.txt", "two", false, {"x-zks-timestamp: 12345"});
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(element(stale.body, "Code"), "ResourceChanged");
    EXPECT_EQ(peer().upload(storage(), "/FILE/v.txt", "two", false, {"x-zks-timestamp: " + stamp}).status, 200);
    EXPECT_EQ(peer().download(storage(), "/FILE/v.txt"), "two");
    // A download naming the old version refuses rather than mix versions.
    EXPECT_EQ(peer().get(storage() + "/FILE/v.txt", {"x-zks-timestamp: " + stamp}).status, 409);
    // gone.txt was never created, so an upload with the same flag as the versioned uploads above
    // is answered 410.
    EXPECT_EQ(peer().upload(storage(), "/FILE/gone.txt", "x", false).status, 410);
}

TEST_F(TransferTest, CachedCopyIsConfirmedWith304)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/c.txt", "cached").status, 200);
    // A date after the file's change gets 304 without the body, and an earlier date gets the full
    // 200 reply.
    EXPECT_EQ(peer().get(storage() + "/FILE/c.txt", {"If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT"}).status, 304);
    EXPECT_EQ(peer().get(storage() + "/FILE/c.txt", {"If-Modified-Since: Thu, 01 Jan 1998 00:00:00 GMT"}).status, 200);
}

TEST_F(TransferTest, EmptyFileAndMetadataHeaders)
{
    // An empty body with the md5 of "" and size 0. The author name is percent-encoded, %20 for a
    // space and %2E for a period, and the listing shows it decoded.
    CurlReply r = peer().send(
        "POST", storage() + "/FILE/empty.txt?md5=" + CurlPeer::md5("") + "&size=0", "",
        {"x-zks-uptype: 2", "x-zks-authorname: Alice%20A%2E", "x-zks-editpermission: 1", "x-zks-creationdate: Mon, 01 Jun 2026 10:00:00 GMT"});
    EXPECT_EQ(r.status, 200);
    std::string listing = peer().get(storage() + "/FOLDER").body;
    // Taking the listing from the empty.txt entry onward ties the element lookups below to that
    // file.
    std::string entry = listing.substr(listing.find("<Name>empty.txt"));
    EXPECT_EQ(element(entry, "Size"), "0");
    EXPECT_EQ(element(entry, "authorname"), "Alice A.");
    EXPECT_EQ(element(entry, "editpermission"), "1");
    EXPECT_EQ(element(entry, "creationdate"), "Mon, 01 Jun 2026 10:00:00 GMT");
    // A range read of an empty file returns an empty body.
    EXPECT_EQ(peer().get(storage() + "/FILE/empty.txt", {"range: bytes=0-1048575"}).body, "");
}

TEST_F(TransferTest, ThumbnailIsAScaledPicture)
{
    // A 64x32 uncompressed BMP, written by hand.
    const int w = 64, h = 32;
    std::string bmp = "BM";
    auto u32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&bmp](uint16_t v) {
        bmp.push_back(static_cast<char>(v));
        bmp.push_back(static_cast<char>(v >> 8));
    };
    // The file size is the 54-byte header plus three bytes per pixel: 54 + 64*32*3 = 6198. 54 is
    // also the offset where the pixels start.
    u32(54 + w * h * 3);
    u32(0);
    u32(54);
    // The 40-byte info header follows, with width, height, one plane and 24 bits per pixel.
    u32(40);
    u32(w);
    u32(h);
    u16(1);
    u16(24);
    u32(0);
    u32(w * h * 3);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // Each pixel is three bytes. A row is 64*3 = 192 bytes, already a multiple of four, so no row
    // padding is needed.
    for (int i = 0; i < w * h; ++i)
        bmp += std::string{'\x20', '\x80', '\xf0'};
    ASSERT_EQ(peer().upload(storage(), "/FILE/Photos/p.bmp", bmp).status, 200);
    CurlReply thumb = peer().get(storage() + "/FILE/Photos/p.bmp?thumbnail=32x32");
    EXPECT_EQ(thumb.status, 200);
    // The thumbnail length header must equal the bytes actually sent.
    EXPECT_EQ(thumb.header("X-Zks-Thumbnail-Length"), std::to_string(thumb.body.size()));
    // The first two bytes are the JPEG start-of-image marker, so the thumbnail comes back as a
    // JPEG.
    EXPECT_EQ(thumb.body.substr(0, 2), "\xff\xd8");
    ASSERT_EQ(peer().upload(storage(), "/FILE/notes.txt", "not a picture").status, 200);
    // A file that is not a picture has no thumbnail.
    EXPECT_EQ(peer().get(storage() + "/FILE/notes.txt?thumbnail=32x32").status, 404);
}

TEST_F(TransferTest, QuotaAndRequestSizeLimits)
{
    // This user's quota is 1000 bytes, as the "600/1000" storage header below reports.
    ASSERT_TRUE(service_->addUser("acme", "tiny", "pw11", "Tiny", false, 1000));
    CurlPeer tiny = peerFor("tiny", "pw11");
    // 2000 bytes is over the 1000-byte quota, so the upload is refused with 507.
    CurlReply full = tiny.upload(storage(), "/FILE/big.bin", pattern(2000));
    EXPECT_EQ(full.status, 507);
    CurlReply fits = tiny.upload(storage(), "/FILE/small.bin", pattern(600));
    EXPECT_EQ(fits.status, 200);
    // The header reports bytes used over the quota.
    EXPECT_EQ(fits.header("X-Zks-Storage"), "600/1000");
    // 600 + 600 = 1200 would exceed 1000, so the second file is refused.
    EXPECT_EQ(tiny.upload(storage(), "/FILE/more.bin", pattern(600)).status, 507);
}

}  // namespace
}  // namespace tarnwick::test
