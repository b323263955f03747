/*
 * Checks the local encoding helpers against fixed expectations: a Base64 variant that pads with
 * underscores and skips foreign characters when decoding, MD5 digests of buffers, texts and files,
 * formatting and parsing of RFC 1123 style dates, and the device identifier built from a base
 * string, the local time and a fixed word. Each test feeds literal cases through the static
 * helpers and compares the results. The date and identifier tests change TZ and the locale, which
 * are process-wide, and restore them before they return.
 */
#include "local/APBase64Converter.h"
#include "local/DeviceIdentifier.h"
#include "local/Digest.h"
#include "local/NSDateRFC1123.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tarnwick;
using namespace std::chrono;

namespace {

// Builds a UTC time point from calendar fields. sys_days counts days from the Unix epoch in UTC,
// so the result does not depend on TZ. Every caller here passes a valid date.
system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss)
{
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// The reference second that every accepted parse layout below must map back to, whatever zone or
// spelling it uses.
const system_clock::time_point rfcExample = utc(1994, 11, 6, 8, 49, 37);

}  // namespace

// Each pair is checked in both directions. Output has four characters per started group of three
// bytes, and '_' fills the unused places, so one byte ("a") ends in two pads and two bytes ("ab")
// end in one. The raw-byte rows put '+' and '/' into the output and keep a leading NUL, which
// survives only because that string is built with an explicit length of 3.
TEST(Base64, EncodesWithUnderscorePadding)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "YQ__"},
        {"ab", "YWI_"},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA__"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
        {"\xfb\xff", "+/8_"},
    };
    // Streaming the encoded text into the assertion names the failing row in the message.
    for (const auto& [data, text] : cases) {
        EXPECT_EQ(APBase64Converter::base64forData(data), text) << text;
        EXPECT_EQ(APBase64Converter::base64DataFromString(text), data) << text;
    }
}

// Decoding is lenient. Characters outside the alphabet, including spaces, CR/LF, tabs, '=' and
// UTF-8 bytes, are skipped, and decoding stops at the first '_'. A group that cannot yield a whole
// byte is dropped. A null input gives the same empty result as an empty string.
TEST(Base64, DecodesSkippingForeignCharactersAndStoppingAtTheFirstPad)
{
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, ""},      {"", ""},
        {"YWI_", "ab"},          {"YW Jj", "abc"},
        {"YWJjZA", "abc"},                                // incomplete tail without padding is dropped
        {"YQ__YWJj", "a"},                                // nothing after the first pad counts
        {"YWJj\r\nZA==", "abc"},                          // "=" is foreign here: ZA is an unpadded tail
        {"Y\tW\nJ j", "abc"},    {"YWJjZ_", "abc"},       // a lone value before the pad is six bits, not a byte
        {"_YWJj", ""},           {"YW\xc3\xa9I_", "ab"},  // UTF-8 bytes outside the alphabet are skipped
    };
    // value_or("(null)") labels the nullopt row in failure output, since an empty optional has no
    // text to print.
    for (const auto& [text, data] : cases)
        EXPECT_EQ(APBase64Converter::base64DataFromString(text), data) << text.value_or("(null)");
}

// Sweeps lengths 0 to 299, so every remainder modulo 3 occurs many times. The byte added at each
// step is i*37+11 truncated to char. Because 37 is odd, its low 8 bits take all 256 values over
// any 256 consecutive i, so every byte value appears.
TEST(Base64, RoundTripsEveryByteValueAtEveryLength)
{
    std::string data;
    for (int i = 0; i < 300; ++i) {
        const std::string text = APBase64Converter::base64forData(data);
        // (n+2)/3*4 rounds n up to whole groups of three. For example, n=4 gives 6/3*4 = 8
        // characters, matching "YWJjZA__" above.
        ASSERT_EQ(text.size(), (data.size() + 2) / 3 * 4);
        ASSERT_EQ(APBase64Converter::base64DataFromString(text), data);
        // The byte is appended after the checks, so the first pass tests the empty buffer.
        data.push_back(static_cast<char>(i * 37 + 11));
    }
}

// Each ASCII input must give the same lowercase 32-hex-digit digest through both the byte form and
// the text form. The final checks show the byte form accepts NUL and high bytes. The text form
// returns nullopt both for a valid two-byte UTF-8 sequence and for a lone 0x80 byte.
TEST(Digest, MD5OfBuffersAndTexts)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : cases) {
        EXPECT_EQ(Digest::MD5DigestString(input), digest) << input;
        EXPECT_EQ(Digest::MD5DigestStringForText(input), digest) << input;
    }
    EXPECT_EQ(Digest::MD5DigestString(std::string("\x00\xe9", 2)), "a6ab6ea090589b1059e464f58b424d24");
    EXPECT_EQ(Digest::MD5DigestStringForText("caf\xc3\xa9"), std::nullopt);
    EXPECT_EQ(Digest::MD5DigestStringForText(std::string("\x80", 1)), std::nullopt);
}

// The file is 3 MiB plus 1234 bytes, so a block-wise reader must handle several full blocks and a
// short final one. Its digest is compared with the in-memory digest of the same content and with
// the openssl command-line tool. A missing path and a directory must both give nullopt.
TEST(Digest, FileMD5AgreesWithOpenSSLAndRefusesWhatCannotBeRead)
{
    test::TempDir dir;
    // Larger than one read block, and not a multiple of it.
    std::string content;
    for (std::uint32_t i = 0; i < (3u << 20) + 1234; ++i)
        content.push_back(static_cast<char>((i * 7919u) >> 3));
    test::writeFile(dir / "big", content);
    test::writeFile(dir / "empty", "");

    EXPECT_EQ(Digest::fileMD5((dir / "big").string()), Digest::MD5DigestString(content));
    std::string reference;
    // With -r, openssl prints the hex digest first and the file name after it, so the first 32
    // characters are the digest. The path is single-quoted for the shell.
    ASSERT_EQ(test::runCommand("openssl md5 -r '" + (dir / "big").string() + "'", &reference), 0);
    EXPECT_EQ(Digest::fileMD5((dir / "big").string()), reference.substr(0, 32));

    EXPECT_EQ(Digest::fileMD5((dir / "empty").string()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Digest::fileMD5((dir / "missing").string()), std::nullopt);
    // Reading a directory must report nullopt, not the empty-input digest that the line above
    // expects for a zero-length file.
    EXPECT_EQ(Digest::fileMD5(dir.path().string()), std::nullopt);
}

TEST(RFC1123, FormatsInGMTWithEnglishNames)
{
    const std::pair<system_clock::time_point, std::string> cases[] = {
        {rfcExample, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {rfcExample + milliseconds(999), "Sun, 06 Nov 1994 08:49:37 GMT"},
        {system_clock::time_point{}, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {system_clock::time_point{} - milliseconds(1), "Wed, 31 Dec 1969 23:59:59 GMT"},
        {utc(2024, 2, 29, 23, 5, 9), "Thu, 29 Feb 2024 23:05:09 GMT"},
        {utc(2038, 1, 19, 3, 14, 8), "Tue, 19 Jan 2038 03:14:08 GMT"},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(NSDateRFC1123::rfc1123String(time), text);
}

// Three layouts are accepted: "Sun, 06 Nov 1994 ...", the full-weekday dashed form with a two- or
// four-digit year, and the asctime-like form without a zone. Names are case-insensitive. Zones are
// applied: 17:49:37 +0900 minus nine hours and 00:49:37 PST plus eight hours both give 08:49:37.
// Second 60 carries into the next minute. Stray spaces, an embedded NUL, impossible dates, hour
// 24, minute 60, offset +2400 and years outside the time point's range are refused.
TEST(RFC1123, ParsesTheThreeLayoutsAndNothingElse)
{
    using Parsed = std::optional<system_clock::time_point>;
    const std::pair<std::optional<std::string>, Parsed> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", rfcExample},
        {"Sunday, 06-Nov-94 08:49:37 GMT", rfcExample},
        {"Sun Nov  6 08:49:37 1994", rfcExample},
        {"Sun Nov 6 08:49:37 1994", rfcExample},
        {"sun, 06 nov 1994 08:49:37 gmt", rfcExample},
        {"Sun, 06 Nov 1994 08:49:37 UTC", rfcExample},
        {"Sun, 06 Nov 1994 17:49:37 +0900", rfcExample},
        {"Sun, 06 Nov 1994 17:49:37 GMT+09:00", rfcExample},
        {"Sun, 06 Nov 1994 00:49:37 PST", rfcExample},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", rfcExample},
        {"Mon, 06 Nov 1994 08:49:37 GMT", rfcExample},  // the date wins over a wrong weekday
        {"Thu, 29 Feb 2024 23:05:09 GMT", utc(2024, 2, 29, 23, 5, 9)},
        {"Sat, 31 Dec 2016 23:59:60 GMT", utc(2017, 1, 1, 0, 0, 0)},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},       // no zone
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},  // the whole text must match
        {" Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMTX", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 XYZ", std::nullopt},
        {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},  // no such day, not rolled over
        {"Sun, 29 Feb 2023 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Xyz, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 +2400", std::nullopt},
        {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
        {"Sun, 06 Nov 9999 08:49:37 GMT", std::nullopt},  // beyond what a time point holds
        {"Sun, 06 Nov 0000 08:49:37 GMT", std::nullopt},
        {std::string("Sun, 06 Nov 1994 08:49:37 GMT\0", 30), std::nullopt},
    };
    // value_or labels the null row in failure output.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(NSDateRFC1123::dateFromRFC1123(text), expected) << text.value_or("(null)");
}

// A two-digit year is resolved into a window around the current year. The test probes just inside
// both ends, 79 years back and 19 ahead, prints only their last two digits and expects the full
// year back.
TEST(RFC1123, TwoDigitYearsFallWithinEightyYearsBackAndTwentyAhead)
{
    const int thisYear = static_cast<int>(year_month_day{floor<days>(system_clock::now())}.year());
    const int past = thisYear - 79;
    const int future = thisYear + 19;
    for (int y : {past, future}) {
        char text[64];
        // %02d keeps a leading zero, so remainders below 10 still print as two digits, as the
        // dashed layout requires.
        std::snprintf(text, sizeof text, "Monday, 01-Jan-%02d 00:00:00 GMT", y % 100);
        const auto parsed = NSDateRFC1123::dateFromRFC1123(std::string(text));
        ASSERT_TRUE(parsed.has_value()) << text;
        // The parsed time is exactly midnight GMT, so floor<days> lands on that day and the year
        // comparison is exact.
        EXPECT_EQ(year_month_day{floor<days>(*parsed)}.year(), year{y}) << text;
    }
}

// Sets TZ to nine hours east of UTC and a UTF-8 locale, then runs four threads that format and
// parse 2000 times each. Any result that depended on the local zone, on localized names or on
// state shared between threads would show up as a mismatch counted in wrong.
TEST(RFC1123, IndependentOfLocaleAndTimeZoneAndSafeAcrossThreads)
{
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    // In POSIX TZ syntax, "JST-9" means nine hours ahead of UTC. tzset makes the C library reread
    // the variable.
    setenv("TZ", "JST-9", 1);
    tzset();
    // If this locale is absent, setlocale returns null and leaves the locale unchanged. The test
    // still runs, with less coverage.
    std::setlocale(LC_ALL, "C.UTF-8");

    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread uses its own decade and days 1 to 28, so every generated date is
                // valid in every month. Seconds step by 7 so they differ from the minutes.
                const auto time = utc(1990 + t * 10, 1 + unsigned(i % 12), 1 + unsigned(i % 28), i % 24, i % 60, (i * 7) % 60);
                const std::string text = NSDateRFC1123::rfc1123String(time);
                if (NSDateRFC1123::dateFromRFC1123(text) != time)
                    ++wrong;
                // The zone-less asctime layout is parsed concurrently as well.
                if (NSDateRFC1123::dateFromRFC1123(std::string("Sun Nov  6 08:49:37 1994")) != rfcExample)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(NSDateRFC1123::rfc1123String(rfcExample), "Sun, 06 Nov 1994 08:49:37 GMT");

    // Restores TZ exactly as it was found, including the unset case, and returns the locale to
    // "C".
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    std::setlocale(LC_ALL, "C");
}

// The identifier is the prefix followed by 32 uppercase hex digits: the MD5 of the base, then the
// local time as YYYYMMDDHHMMSS, then a fixed word. That makes 4 + 32 = 36 characters. The expected
// value is rebuilt independently with localtime_r and strftime, so the identifier must use local
// time, not UTC.
TEST(DeviceIdentifier, PrefixThenUpperCaseDigestOfInstallationTimeAndWord)
{
    const std::string base = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427";
    const auto now = system_clock::now();
    const std::string id = makeDeviceIdentifier("dc09", base, now);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id.substr(0, 4), "dc09");
    for (char c : id.substr(4))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;

    const std::time_t epochSeconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&epochSeconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    // The concatenation order of base, stamp and word is part of the format.
    std::string expected = Digest::MD5DigestString(base + stamp + "TarnwickClient");
    for (char& c : expected)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(id, "dc09" + expected);

    // The stamp has one-second resolution, so any two instants within the same whole second give
    // equal identifiers. One second later, or a different base, gives a different identifier.
    const auto wholeSecond = floor<seconds>(now);
    EXPECT_EQ(makeDeviceIdentifier("dc09", base, wholeSecond), makeDeviceIdentifier("dc09", base, wholeSecond + milliseconds(999)));
    EXPECT_NE(makeDeviceIdentifier("dc09", base, wholeSecond), makeDeviceIdentifier("dc09", base, wholeSecond + seconds(1)));
    EXPECT_NE(makeDeviceIdentifier("dc09", base, now), makeDeviceIdentifier("dc09", base + "X", now));
}

// The same instant is formatted under UTC and under nine hours ahead, which gives the stamps
// 23:30:00 on 1 March and 08:30:00 on 2 March. The zone's date rollover therefore reaches the
// digest.
TEST(DeviceIdentifier, FollowsTheMachinesTimeZone)
{
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    const auto when = utc(2026, 3, 1, 23, 30, 0);
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string inUtc = makeDeviceIdentifier("dc09", "B", when);
    setenv("TZ", "JST-9", 1);
    tzset();
    const std::string inTokyo = makeDeviceIdentifier("dc09", "B", when);
    // TZ is restored right after the two calls, before any check runs.
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // "B" is the base, so the hashed text is the base, the stamp and the word joined in that
    // order.
    EXPECT_EQ(inUtc, "dc09" + upper(Digest::MD5DigestString("B20260301233000TarnwickClient")));
    EXPECT_EQ(inTokyo, "dc09" + upper(Digest::MD5DigestString("B20260302083000TarnwickClient")));
}
