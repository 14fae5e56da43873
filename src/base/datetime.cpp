/*
 * Converts between calendar parts and TDateTime using integer day arithmetic over the proleptic
 * Gregorian calendar. A date becomes a day count from 0001-01-01 and is then shifted by DateDelta
 * to the 1899-12-30 origin; decoding reverses both steps. The time of day is whole milliseconds
 * divided by MsPerDay. Encoding checks every field first, and decoding returns all-zero parts for
 * values it cannot place.
 */
#include "base/datetime.h"

#include <QDateTime>

#include <cmath>

namespace ts {

namespace {

// Days from 0001-01-01 to 1899-12-30 in the proleptic Gregorian calendar.
constexpr int64_t DateDelta = 693593;  // 0001-01-01 is day 0 here

// Days in the whole years 1 to year − 1 under the leap rules. Year 1 gives 0, and year 5 gives 4 ×
// 365 + 1 = 1461.
int64_t DaysBeforeYear(int year)
{
    const int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

}  // namespace

bool IsLeapYear(int year)
{
    return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 makes every day fail the range check in IsValidDateTime.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second,
                     int millisecond)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour < 24 && minute >= 0 &&
           minute < 60 && second >= 0 && second < 60 && millisecond >= 0 && millisecond < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    if (!IsValidDateTime(year, month, day, 0, 0, 0))
        return false;
    // For example, 1900-01-01 gives 1899 × 365 + 474 − 18 + 4 = 693595 days, and minus DateDelta
    // that is 2.0.
    int64_t days = DaysBeforeYear(year);
    for (int m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    days += day - 1;
    result = double(days - DateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result)
{
    // A fixed valid date is passed so that only the time fields are checked; 12:00 encodes as
    // 43200000 / MsPerDay = 0.5.
    if (!IsValidDateTime(2000, 1, 1, hour, minute, second, millisecond))
        return false;
    const int64_t ms = ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
    result = double(ms) / MsPerDay;
    return true;
}

bool TryEncodeDateTime(const DateParts& p, TDateTime& result)
{
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(p.year, p.month, p.day, date) ||
        !TryEncodeTime(p.hour, p.minute, p.second, p.millisecond, time))
        return false;
    // Before 1899-12-30 the integral part counts backwards while the fraction still adds
    // the time of day, the way Delphi stores such dates.
    result = date >= 0 ? date + time : date - time;
    return true;
}

DateParts DecodeDateTime(TDateTime value)
{
    DateParts p;
    // A non-finite value or one beyond 3e6 days returns the all-zero parts, just as a day count
    // before 0001-01-01 does.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return p;
    // Total milliseconds, rounded, measured from 0001-01-01.
    int64_t msTotal = std::llround(std::fabs(value - std::trunc(value)) * MsPerDay);
    int64_t days = int64_t(std::trunc(value)) + DateDelta;
    // A fraction that rounds up to a whole day carries into the day count: forward for positive
    // values, backward for negative ones, since the fraction adds time in both cases.
    if (msTotal >= int64_t(MsPerDay)) {
        msTotal -= int64_t(MsPerDay);
        days += value >= 0 ? 1 : -1;
    }
    if (days < 0)
        return p;
    p.millisecond = int(msTotal % 1000);
    p.second = int(msTotal / 1000 % 60);
    p.minute = int(msTotal / 60000 % 60);
    p.hour = int(msTotal / 3600000);

    // Civil date from the day count (0 = 0001-01-01).
    int year = int(days / 366) + 1;
    while (DaysBeforeYear(year + 1) <= days)
        ++year;
    int64_t dayOfYear = days - DaysBeforeYear(year);
    int month = 1;
    // The month < 12 guard keeps December as the last month even if dayOfYear were too large.
    while (month < 12 && dayOfYear >= DaysInMonth(year, month)) {
        dayOfYear -= DaysInMonth(year, month);
        ++month;
    }
    p.year = year;
    p.month = month;
    p.day = int(dayOfYear) + 1;
    return p;
}

int64_t WholeSeconds(TDateTime value)
{
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return 0;
    // As in DecodeDateTime, the fraction is the time of day also for dates before 1899-12-30.
    const double days = std::trunc(value);
    // For example, -1.25 (1899-12-29 06:00) gives -86400 + 21600 = -64800.
    return int64_t(days) * 86400 + std::llround(std::fabs(value - days) * SecondsPerDay);
}

TDateTime LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    DateParts parts;
    parts.year = now.date().year();
    parts.month = now.date().month();
    parts.day = now.date().day();
    parts.hour = now.time().hour();
    parts.minute = now.time().minute();
    parts.second = now.time().second();
    // Milliseconds are left at 0, and a failed encode would leave 0.0.
    TDateTime value = 0;
    TryEncodeDateTime(parts, value);
    return value;
}

int DayOfWeek(TDateTime value)
{
    // 1899-12-30 was a Saturday.
    const int64_t days = int64_t(std::floor(value));
    // floor is used rather than a cast so that negative values count down. Adding 7 after % keeps
    // the result non-negative: day 0 gives 7 (Saturday), day 1 gives 1 and day -1 gives 6.
    return int(((days + 6) % 7 + 7) % 7) + 1;
}

}  // namespace ts
