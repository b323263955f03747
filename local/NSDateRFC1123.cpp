/*
 * Formats a time point as an RFC 1123 date in GMT and reads the three HTTP date layouts back into
 * time points. Reading runs a small cursor, Reader, over the text; one function per layout chains
 * its methods and fills a Fields record, and toTime checks those fields and turns them into a time
 * point. dateFromRFC1123 tries the layouts in a fixed order and stops at the first whose text
 * matches. Only fixed tables and std::chrono arithmetic are used, with no locale or time-zone
 * routines, and no state is shared between calls.
 */
#include "local/NSDateRFC1123.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace tarnwick {
namespace {

using namespace std::chrono;

// Fixed English tables: the names must not follow the user's language, and
// the C library's locale-aware routines are neither thread-safe nor fixed.
constexpr std::array<std::string_view, 7> shortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> longDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> shortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> longMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                         "July",    "August",   "September", "October", "November", "December"};

constexpr std::int64_t secondsPerDay = 86400;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The broken-down fields of a date text, before they are checked.
struct Fields {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offsetSeconds = 0;  // east of GMT
};

// Cursor over the text. literal and name consume nothing when they fail, but number may consume
// digits before failing; callers give up on the whole text at the first false, so a partial
// advance never matters.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }

    bool literal(char c)
    {
        if (pos_ >= text_.size() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }

    // One or more blanks; asctime pads a one-digit day with a second one.
    bool blanks()
    {
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] == ' ')
            ++pos_;
        return pos_ > start;
    }

    // A number of minDigits to maxDigits digits; `count` receives how many.
    bool number(int minDigits, int maxDigits, int& value, int* count = nullptr)
    {
        int digits = 0;
        value = 0;
        while (digits < maxDigits && pos_ < text_.size() && isDigit(text_[pos_])) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++digits;
        }
        if (count)
            *count = digits;
        // The character after the last digit read must not be a digit, so with maxDigits 2 the
        // text "123" fails instead of being read as 12 followed by 3.
        return digits >= minDigits && (pos_ >= text_.size() || !isDigit(text_[pos_]));
    }

    // A day or month name, full or abbreviated, in any letter case; gives its index.
    template <size_t N>
    bool name(const std::array<std::string_view, N>& full, const std::array<std::string_view, N>& abbreviated, int& index)
    {
        size_t end = pos_;
        // The word is the run of ASCII letters at the cursor, and it must equal a full or
        // abbreviated name exactly: "Sept" or "Thurs" are refused.
        while (end < text_.size() && lower(text_[end]) >= 'a' && lower(text_[end]) <= 'z')
            ++end;
        const std::string_view word = text_.substr(pos_, end - pos_);
        for (size_t i = 0; i < N; ++i) {
            if (sameLetters(word, full[i]) || sameLetters(word, abbreviated[i])) {
                index = static_cast<int>(i);
                pos_ = end;
                return true;
            }
        }
        return false;
    }

    // Each part takes one or two digits; ranges are checked later in toTime.
    bool time(Fields& f) { return number(1, 2, f.hour) && literal(':') && number(1, 2, f.minute) && literal(':') && number(1, 2, f.second); }

    // "GMT", "UTC", "UT", "Z", "GMT+09:00", "+0900", or a North American zone.
    bool zone(int& offsetSeconds)
    {
        offsetSeconds = 0;
        const std::string_view rest = text_.substr(pos_);
        static constexpr std::array<std::pair<std::string_view, int>, 8> american = {{
            {"EST", -5},
            {"EDT", -4},
            {"CST", -6},
            {"CDT", -5},
            {"MST", -7},
            {"MDT", -6},
            {"PST", -8},
            {"PDT", -7},
        }};
        // These names count only when they are the whole remaining text, and their offsets are
        // whole hours: "PDT" gives -7 * 3600 = -25200 seconds.
        for (const auto& [zoneName, hours] : american) {
            if (sameLetters(rest, zoneName)) {
                offsetSeconds = hours * 3600;
                pos_ = text_.size();
                return true;
            }
        }
        // "UTC" is tried before "UT"; the other way round, "UTC" would match "UT", leave "C" for
        // offset and be refused.
        for (const std::string_view gmt : {"GMT", "UTC", "UT", "Z"}) {
            if (rest.size() >= gmt.size() && sameLetters(rest.substr(0, gmt.size()), gmt)) {
                pos_ += gmt.size();
                return atEnd() || offset(offsetSeconds);
            }
        }
        // No zone name: a bare offset such as "+0900" or "-5".
        return offset(offsetSeconds);
    }

private:
    // "+hh:mm", "+hhmm", "+h" or "+hh".
    bool offset(int& offsetSeconds)
    {
        int sign = 0;
        if (literal('+'))
            sign = 1;
        else if (literal('-'))
            sign = -1;
        else
            return false;
        int digits = 0;
        int value = 0;
        // Three digits are refused. Four are read as hhmm, so "+0930" gives 9 hours 30 minutes;
        // one or two are hours, optionally followed by ":mm".
        if (!number(1, 4, value, &digits) || digits == 3)
            return false;
        int hours = value;
        int minutes = 0;
        if (digits == 4) {
            hours = value / 100;
            minutes = value % 100;
        } else if (literal(':') && !number(2, 2, minutes)) {
            return false;
        }
        // "-05:00" gives -1 * (5 * 3600 + 0) = -18000 seconds; "+2400" and "+0960" are refused.
        if (hours > 23 || minutes > 59)
            return false;
        offsetSeconds = sign * (hours * 3600 + minutes * 60);
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

int currentYear()
{
    const year_month_day today{floor<days>(system_clock::now())};
    return static_cast<int>(today.year());
}

// A two-digit year falls into the hundred years that begin 80 years ago.
int widenYear(int twoDigits)
{
    const int start = currentYear() - 80;
    // With a current year of 2030 the start is 1950: 94 gives 1900 + 94 = 1994, while 30 gives
    // 1930, below 1950, and becomes 2030.
    int year = start / 100 * 100 + twoDigits;
    if (year < start)
        year += 100;
    return year;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Fields> readRfc1123(std::string_view text)
{
    Reader r(text);
    Fields f;
    int weekday = 0;
    // The weekday is read so the text must carry one, but its value is not used.
    if (!(r.name(longDays, shortDays, weekday) && r.literal(',') && r.blanks() && r.number(1, 2, f.day) && r.blanks() &&
          r.name(longMonths, shortMonths, f.month) && r.blanks() && r.number(4, 4, f.year) && r.blanks() && r.time(f) && r.blanks() &&
          r.zone(f.offsetSeconds) && r.atEnd()))
        return std::nullopt;
    // name gives an index 0-11; Fields keeps months as 1-12.
    ++f.month;
    return f;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<Fields> readRfc850(std::string_view text)
{
    Reader r(text);
    Fields f;
    int weekday = 0;
    int yearDigits = 0;
    // A three-digit year is refused; a four-digit one is taken as written.
    if (!(r.name(longDays, shortDays, weekday) && r.literal(',') && r.blanks() && r.number(1, 2, f.day) && r.literal('-') &&
          r.name(longMonths, shortMonths, f.month) && r.literal('-') && r.number(2, 4, f.year, &yearDigits) && yearDigits != 3 && r.blanks() &&
          r.time(f) && r.blanks() && r.zone(f.offsetSeconds) && r.atEnd()))
        return std::nullopt;
    if (yearDigits == 2)
        f.year = widenYear(f.year);
    ++f.month;
    return f;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<Fields> readAsctime(std::string_view text)
{
    Reader r(text);
    Fields f;
    int weekday = 0;
    if (!(r.name(longDays, shortDays, weekday) && r.blanks() && r.name(longMonths, shortMonths, f.month) && r.blanks() && r.number(1, 2, f.day) &&
          r.blanks() && r.time(f) && r.blanks() && r.number(4, 4, f.year) && r.atEnd()))
        return std::nullopt;
    ++f.month;
    return f;
}

// The day of the week is not checked against the date: the date decides.
// An impossible date (31 April, 25:00) is refused rather than rolled over.
std::optional<system_clock::time_point> toTime(const Fields& f)
{
    // year_month_day::ok checks the day against the month and leap years, so 29 February 1900 is
    // refused. A second of 60 is accepted and counts as the first second of the next minute.
    const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
    if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 60)
        return std::nullopt;
    // The offset is subtracted to reach GMT: 08:49:37 at +0900 is 23:49:37 of the day before.
    const std::int64_t total =
        std::int64_t{sys_days{date}.time_since_epoch().count()} * secondsPerDay + f.hour * 3600 + f.minute * 60 + f.second - f.offsetSeconds;
    // system_clock counts nanoseconds here: about 292 years either side of 1970.
    const auto limit = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
    // Totals beyond what system_clock can hold are refused rather than left to overflow in the
    // conversion below.
    if (total > limit || total < -limit)
        return std::nullopt;
    return system_clock::time_point{duration_cast<system_clock::duration>(seconds{total})};
}

}  // namespace

std::string NSDateRFC1123::rfc1123String(system_clock::time_point time)
{
    // floor rounds down, also before 1970: half a second before the epoch becomes -1, not 0.
    const std::int64_t total = floor<seconds>(time).time_since_epoch().count();
    std::int64_t dayNumber = total / secondsPerDay;
    std::int64_t secondOfDay = total % secondsPerDay;
    // The remainder keeps the sign of the dividend: a total of -1 gives day 0 and second -1,
    // corrected here to day -1 and second 86399, that is 31 Dec 1969 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += secondsPerDay;
        --dayNumber;
    }
    const sys_days date{days{dayNumber}};
    const year_month_day ymd{date};
    const weekday dayOfWeek{date};
    char text[64];
    // c_encoding numbers Sunday as 0, which matches the order of shortDays.
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", shortDays[dayOfWeek.c_encoding()].data(),
                  static_cast<unsigned>(ymd.day()), shortMonths[static_cast<unsigned>(ymd.month()) - 1].data(), static_cast<int>(ymd.year()),
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
    return text;
}

std::optional<system_clock::time_point> NSDateRFC1123::dateFromRFC1123(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // The first layout whose text matches decides: if its date is impossible the result is empty,
    // and the later layouts are not tried.
    for (auto read : {readRfc1123, readRfc850, readAsctime}) {
        if (auto fields = read(*text))
            return toTime(*fields);
    }
    return std::nullopt;
}

}  // namespace tarnwick
