#pragma once
// Date-times as the rest of the program counts them: a double holding days since
// 1899-12-30 00:00, the fraction being the time of day. Differences are in days.

#include <cstdint>

namespace ts {

using TDateTime = double;

constexpr double SecondsPerDay = 86400.0;
constexpr double MsPerDay = 86400000.0;

struct DateParts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// A calendar date and time is valid for year 1..9999, month 1..12, a day inside the
// month, hour below 24, minute and second below 60 and millisecond below 1000.
bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second,
                     int millisecond = 0);

// Encoding fails (returns false, leaves `result` alone) on any invalid value.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
bool TryEncodeDateTime(const DateParts& parts, TDateTime& result);

// Decoding rounds to the nearest millisecond, as Delphi does, so 23:59:59.9996 becomes
// the next day's 00:00:00.000.
DateParts DecodeDateTime(TDateTime value);

// The date-time as whole seconds since 1899-12-30 00:00, rounded to the nearest second, so
// that two recording times can be compared exactly (a difference of fractions of a day is
// not a whole number of seconds in floating point).
int64_t WholeSeconds(TDateTime value);

// The local date and time now, whole seconds.
TDateTime LocalNow();

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

}  // namespace ts
