// The class operations for Base64 and gzip, and the cookie parser.
#include "http/ASIHTTPRequest.h"
#include "http/SessionCookieStore.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// Checks the static Base64 and gzip helpers of ASIHTTPRequest and the header parsing and request
// matching of SessionCookieStore. Base64 cases cover zero to three input bytes, one or two equals
// signs of padding, and input containing a NUL byte. Gzip output must start with the bytes 1f 8b,
// round-trip, and give nullopt for truncated or non-gzip input. Cookies are then matched by
// Domain, Path, Secure and expiry.
TEST(ASIHTTPRequestCodec, Base64UsesEqualsPadding)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(ASIHTTPRequest::base64forData(plain), encoded);
}

TEST(ASIHTTPRequestCodec, GzipRoundTripsAndRejectsBrokenData)
{
    std::string data;
    for (int i = 0; i < 20000; ++i)
        data += static_cast<char>(i % 251);
    const auto packed = ASIHTTPRequest::compressData(data);
    ASSERT_TRUE(packed);
    ASSERT_GE(packed->size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>((*packed)[1]), 0x8b);
    EXPECT_EQ(ASIHTTPRequest::uncompressZippedData(*packed), data);

    // Cut at half its length, the stream yields nullopt rather than partial data.
    EXPECT_EQ(ASIHTTPRequest::uncompressZippedData(packed->substr(0, packed->size() / 2)), std::nullopt);
    EXPECT_EQ(ASIHTTPRequest::uncompressZippedData("not gzip at all"), std::nullopt);
}

TEST(SessionCookieStore, ParsesAttributesAndMatchesDomainPathAndScheme)
{
    SessionCookieStore store;
    store.setCookieFromHeader("a=1; Domain=.example.com; Path=/docs; Secure; HttpOnly", "files.example.com", "/x");
    store.setCookieFromHeader("b = two ; path=/", "files.example.com", "/x/y");
    store.setCookieFromHeader("c=3", "files.example.com", "/dir/page");
    // A header without a value is not stored, which is why three cookies remain.
    store.setCookieFromHeader("novalue", "files.example.com", "/");

    EXPECT_EQ(store.cookieHeaderFor("https", "www.example.com", "/docs/a"), "a=1");
    // Cookie a is Secure, so a plain http request gets nothing.
    EXPECT_EQ(store.cookieHeaderFor("http", "www.example.com", "/docs/a"), "");
    EXPECT_EQ(store.cookieHeaderFor("https", "files.example.com", "/docs"), "a=1; b=two");
    EXPECT_EQ(store.cookieHeaderFor("http", "files.example.com", "/dir/other"), "b=two; c=3");
    // Cookie c's path comes from /dir/page as /dir, and /directory does not match it, so path
    // matching is not a bare string prefix.
    EXPECT_EQ(store.cookieHeaderFor("http", "files.example.com", "/directory"), "b=two");
    EXPECT_EQ(store.cookies().size(), 3u);

    // An expiry in the past removes cookie b, leaving only c for this path.
    store.setCookieFromHeader("b=old; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT", "files.example.com", "/");
    EXPECT_EQ(store.cookieHeaderFor("http", "files.example.com", "/dir/x"), "c=3");
}
