/*
 * Tests date encoding, date formatting, rounding and text helpers. A TDateTime counts days from
 * 1899-12-30, with the time of day as the fraction. TryEncodeDateTime builds it from DateParts,
 * DecodeDateTime takes it apart, and FormatDateTime turns it into text through FormatSettings,
 * whose patterns are set by hand or read from a QLocale.
 */
#include "base/datetime.h"
#include "base/formatdatetime.h"
#include "base/text.h"

#include "support/printers.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

// Each case is checked both ways: encoding must hit the day count within 1e-9, and decoding must
// give back every field but the milliseconds. 1900-01-01 is 2 (Dec 30 to Dec 31 to Jan 1). Before
// the epoch the time still moves away from zero, so 1899-12-29 06:00 is -1 - 0.25 = -1.25.
TEST(DateTime, EncodesAndDecodesAroundTheEpoch)
{
    struct Case {
        DateParts parts;
        double days;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{2004, 12, 31, 23, 59, 59, 0}, 38352.0 + 86399.0 / 86400.0},
        {{2000, 2, 29, 12, 0, 0, 0}, 36585.5},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
    };
    for (const auto& c : cases) {
        // Starting at -99 shows the result comes from the encoder.
        TDateTime v = -99;
        ASSERT_TRUE(TryEncodeDateTime(c.parts, v));
        EXPECT_NEAR(v, c.days, 1e-9);
        const DateParts back = DecodeDateTime(v);
        EXPECT_EQ(back.year, c.parts.year);
        EXPECT_EQ(back.month, c.parts.month);
        EXPECT_EQ(back.day, c.parts.day);
        EXPECT_EQ(back.hour, c.parts.hour);
        EXPECT_EQ(back.minute, c.parts.minute);
        EXPECT_EQ(back.second, c.parts.second);
    }
}

TEST(DateTime, RejectsDatesThatDoNotExist)
{
    // Covers 29 February of a common year and of 1900 (a century year not divisible by 400),
    // month, day, hour, minute and second out of range, and years 0 and 10000.
    const DateParts bad[] = {
        {2001, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0}, {2004, 25, 45, 0, 0, 0, 0},
        {2004, 1, 1, 24, 0, 0, 0}, {2004, 1, 1, 0, 60, 0, 0}, {2004, 1, 1, 0, 0, 60, 0},
        {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0}, {2004, 0, 1, 0, 0, 0, 0},
    };
    for (const auto& p : bad) {
        TDateTime v = 7;
        EXPECT_FALSE(TryEncodeDateTime(p, v)) << p.year << "-" << p.month << "-" << p.day;
        // A refused date leaves the output untouched.
        EXPECT_EQ(v, 7);
    }
}

TEST(DateTime, DayOfWeekStartsOnSunday)
{
    TDateTime v;
    ASSERT_TRUE(TryEncodeDate(2005, 1, 12, v));  // a Wednesday
    // Days run from 1 for Sunday to 7 for Saturday, so Wednesday is 4.
    EXPECT_EQ(DayOfWeek(v), 4);
    EXPECT_EQ(DayOfWeek(0), 7);  // 1899-12-30 was a Saturday
}

// French settings read from the locale, checked in LocaleFormatsArePinned.
FormatSettings pinned()
{
    FormatSettings s = FormatSettings::fromLocale(QLocale(QLocale::French, QLocale::France));
    return s;
}

TEST(FormatDateTime, PatternsOfTheSettings)
{
    // The patterns are overwritten after reading the locale so the cases below stay fixed. '/' and
    // ':' in any pattern print as the separators, which is why the dates show '.'.
    FormatSettings s = FormatSettings::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    s.shortDateFormat = "dd/mm/yyyy";
    s.longDateFormat = "dddd d mmmm yyyy";
    s.shortTimeFormat = "hh:nn";
    s.longTimeFormat = "hh:nn:ss";
    s.dateSeparator = u'.';
    s.timeSeparator = u':';
    TDateTime v;
    ASSERT_TRUE(TryEncodeDateTime({2005, 1, 12, 14, 3, 7, 45}, v));
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"ddddd", "12.01.2005"},
        {"dddddd", "Wednesday 12 January 2005"},
        {"c", "12.01.2005 14:03:07"},
        {"t", "14:03"},
        {"tt", "14:03:07"},
        {"d/m/yy", "12.1.05"},
        {"ddd dddd", "Wed Wednesday"},
        {"mmm mmmm", "Jan January"},
        {"yyyy-mm-dd hh:nn:ss", "2005-01-12 14:03:07"},
        {"h:n:s.z", "14:3:7.45"},
        {"zzz", "045"},
        {"hh:mm", "14:03"},  // m right after h is the minute
        {"h am/pm", "2 pm"},
        {"h AM/PM", "2 PM"},
        {"h a/p", "2 p"},
        {"hh ampm", "02 PM"},
        {"'dd' \"mm\" dd", "dd mm 12"},
        {"", "12.01.2005 14:03:07"},
    };
    // 'ddddd' and 'dddddd' expand to the short and long date patterns. 'c' is short date then long
    // time, and an empty pattern acts as 'c'. 'z' prints the milliseconds unpadded, 'zzz' to three
    // digits. am/pm keeps the case written in the pattern and puts h on the 12-hour clock.
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, v, s), QString::fromUtf8(c.expected)) << c.pattern;
}

// On the 12-hour clock hours 0 and 12 both read 12, told apart only by am or pm.
TEST(FormatDateTime, MidnightAndNoonOnTheTwelveHourClock)
{
    FormatSettings s = FormatSettings::fromLocale(QLocale::c());
    TDateTime midnight, noon;
    ASSERT_TRUE(TryEncodeDateTime({2024, 7, 8, 0, 5, 0, 0}, midnight));
    ASSERT_TRUE(TryEncodeDateTime({2024, 7, 8, 12, 5, 0, 0}, noon));
    EXPECT_EQ(FormatDateTime("h:nn am/pm", midnight, s), "12:05 am");
    EXPECT_EQ(FormatDateTime("h:nn am/pm", noon, s), "12:05 pm");
    // "c" leaves the time out at midnight exactly.
    TDateTime day;
    ASSERT_TRUE(TryEncodeDate(2024, 7, 8, day));
    // A value with no time fraction formats under 'c' as the bare short date.
    EXPECT_EQ(FormatDateTime("c", day, s), FormatDateTime("ddddd", day, s));
}

TEST(FormatDateTime, LocaleFormatsArePinned)
{
    const FormatSettings fr = pinned();
    EXPECT_EQ(fr.shortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(fr.dateSeparator, u'/');
    EXPECT_EQ(fr.longTimeFormat, "hh:nn:ss");
    TDateTime v;
    ASSERT_TRUE(TryEncodeDateTime({2024, 7, 8, 19, 55, 58, 0}, v));
    EXPECT_EQ(FormatDateTime("ddddd tt", v, fr), "08/07/2024 19:55:58");

    // fromLocale stores '/' in the date pattern and keeps the locale's separator apart. German
    // gives dd/mm/yy with '.', so 2024-07-08 prints as 08.07.24.
    const FormatSettings de = FormatSettings::fromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.shortDateFormat, "dd/mm/yy");
    EXPECT_EQ(de.dateSeparator, u'.');
    EXPECT_EQ(FormatDateTime("ddddd", v, de), "08.07.24");

    const FormatSettings us = FormatSettings::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The US locale puts the month first without padding and uses a 12-hour short time, so 19:55
    // is 7:55 PM.
    EXPECT_EQ(FormatDateTime("ddddd t", v, us), "7/8/24 7:55 PM");
}

TEST(Round, TiesGoToEven)
{
    // Exact halves go to the even neighbour on both sides of zero: 2.5 gives 2 and -1.5 gives -2.
    // Values off the half round to the nearest, as 2.5001 gives 3.
    const std::pair<double, int64_t> cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3},
        {33366.99, 33367},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(Round(in), out) << in;
}

TEST(Text, PathsAndReplacement)
{
    // Matching ignores case, so %d1 and %D1 both change while %t stays.
    EXPECT_EQ(ReplaceAllIgnoreCase("%d1 and %D1 %t", "%D1", "X"), "X and X %t");
    // Only the last path component is searched for an extension. The dot in /a.b does not count,
    // and ChangeFileExt then appends one.
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ExtractFileExt("/a/c.AVI"), ".AVI");
    EXPECT_EQ(ChangeFileExt("/a/c.avi", ".scn"), "/a/c.scn");
    EXPECT_EQ(ChangeFileExt("/a.b/c", ".scn"), "/a.b/c.scn");
    EXPECT_EQ(ExtractFileName("/a/c.avi"), "c.avi");
    // ExtractFilePath keeps the trailing delimiter. ExtractFileDir drops it unless the directory
    // is the root.
    EXPECT_EQ(ExtractFilePath("/a/c.avi"), "/a/");
    EXPECT_EQ(ExtractFileDir("/a/c.avi"), "/a");
    EXPECT_EQ(ExtractFileDir("/c.avi"), "/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    // %.2d pads the minutes to two digits.
    EXPECT_EQ(QString::asprintf("%dh %.2dmn", 1, 5), "1h 05mn");
}

}  // namespace
}  // namespace ts
