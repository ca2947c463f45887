// Dates and times.
//
// A date-time is a Julian day number with its day fraction in a double: day
// numbers change at noon, so 00:00 of a calendar date ends in .5
// (2005-03-15 00:00 is 2453444.5). The calendar is the Gregorian one for all
// dates. Beside the value travels a flag that says whether it is in UTC.
// Dates are exchanged as ISO 8601 texts; the parser also reads the date texts
// found in files (PDF dates, RFC 822 dates, dates alone).
//
// No routine here raises or stops for bad input: parsers answer false or the
// empty string, writers answer the empty string for out-of-range values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv {

using TDatetime = double;

struct TDateInfo {
  TDatetime DateTime = 0;
  bool UTC = false;  // true when DateTime is in UTC; false for local time or no zone
};

constexpr char DATE_SEPARATOR = '-';
constexpr char TIME_SEPARATOR = ':';

inline constexpr std::array<std::string_view, 12> RFC822MonthString = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Zone names that stand for UTC after a time, in the order they are searched.
inline constexpr std::array<std::string_view, 3> gmt_tz_str = {"UTC", "GMT", "UT"};

struct TRFC822ZoneInfo {
  std::string_view name;
  std::string_view offsetstr;
};

// The zone names of RFC 822 dates, searched in this order.
inline constexpr std::array<TRFC822ZoneInfo, 15> RFC822ZoneInfo = {{
    {"UT", "+00:00"},  {"GMT", "+00:00"}, {"EST", "-05:00"}, {"EDT", "-04:00"},
    {"CST", "-06:00"}, {"CDT", "-05:00"}, {"MST", "-07:00"}, {"MDT", "-06:00"},
    {"PST", "-08:00"}, {"PDT", "-07:00"}, {"A", "-01:00"},   {"M", "-12:00"},
    {"N", "+01:00"},   {"Y", "+12:00"},   {"Z", "+00:00"},
}};

// Constants of the integer day-number conversion.
constexpr std::int64_t D0 = 1461;
constexpr std::int64_t D1 = 146097;
constexpr std::int64_t D2 = 1721119;
constexpr std::int64_t C1970 = 2440588;  // day number of 1970-01-01

// ---- Day numbers ----

// The Julian day of a calendar date and time. Fields out of their range are not
// rejected: they carry (day 31 of a 30-day month is the first of the next).
TDatetime datetojd(int year, int month, int day, int hour, int minute, int second, int millisecond);

// The calendar date and time of a Julian day. The day fraction is rounded to
// whole seconds first, with the carry taken into the minutes, hours and the
// day, so the second is never 60; msec is always 0. A year before 1 is given
// as 0. Values beyond about two billion years either way are clamped to that
// range (a NaN counts as far future): their years past 9999 give no text.
void jdtodate(TDatetime jday, int &year, int &month, int &day, int &hour, int &minute, int &second,
              int &msec);

// The same as jdtodate.
void DecodeDateTime(TDatetime AValue, int &year, int &month, int &day, int &hour, int &minute,
                    int &second, int &msec);

// AValue := datetojd(...) when IsValidTime and IsValidDate hold; false otherwise.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, TDatetime &AValue);

// 1 <= m <= 12 and 1 <= d <= 31; neither the year nor the length of the month is tested.
bool IsValidDate(int y, int m, int d);
// 0 <= h <= 24, 0 <= m <= 59, 0 <= s <= 60, 0 <= ms <= 999.
bool IsValidTime(int h, int m, int s, int ms);
bool IsValidDateTime(int y, int mo, int d, int h, int mi, int s, int ms);

TDatetime IncHour(TDatetime AValue, std::int64_t n);
TDatetime IncMinute(TDatetime AValue, std::int64_t n);

// The Gregorian date of an integer day number (the day number of a date's
// noon). Years that do not fit an int are saturated.
void JulianToGregorian(std::int64_t JulianDN, int &Year, int &Month, int &Day);

// The UTC calendar time of a count of seconds since 1970-01-01 00:00 UTC.
// Negative counts go back in time: -1 is 1969-12-31 23:59:59.
void UNIXToDateTime(std::int64_t epoch, int &year, int &month, int &day, int &hour, int &minute,
                    int &second);

// ---- Clock (local time) ----

// Today's local date; DayOfWeek is 0 for Sunday to 6 for Saturday.
void GetCurrentDate(int &Year, int &Month, int &Day, int &DayOfWeek);
// The current local date and time, to the millisecond.
TDatetime Now();
// The current local date at 00:00 (a value ending in .5).
TDatetime Today();

// ---- File times ----

// A file time (100-nanosecond units since 1601-01-01 UTC, high part * 2^32 +
// low part) as a Julian day whose fraction is rounded to 1/10000 of a day.
// Always true; UTC := true.
bool TryFileTimeToDateTimeExt(std::uint64_t ftime, TDatetime &DateTime, bool &UTC);

// ---- Texts written ----

// YYYY-MM-DD; empty when a part is negative or Year > 9999, Month > 12, Day > 31.
std::string GetISODateString(int Year, int Month, int Day);
// hh:mm:ss, then "Z" when UTC; empty when a part is negative or Hour > 23,
// Minute > 59, Second > 60.
std::string GetISOTimeString(int Hour, int Minute, int Second, bool UTC);
// Date "T" time; empty when either part is empty.
std::string GetISODateTimeString(int Year, int Month, int Day, int Hour, int Minute, int Second,
                                 bool UTC);
// YYYY-MM-DDThh:mm:ss of a Julian day, without a zone.
std::string DateTimeToStr(TDatetime DateTime);
// YYYY-MM-DD of a Julian day.
std::string DateToStr(TDatetime date);
// DateTimeToStr, then "Z" when utc; empty when DateTimeToStr is.
std::string DateTimeToStrExt(TDatetime DateTime, bool utc);

// ---- Validity of ISO 8601 texts ----
// The strict forms exclude the reduced ones. The outputs start at 0.

// YYYY-MM-DD and YYYYMMDD; when not strict also YYYY and YYYY-MM. Fields are
// digits, the month 1 to 12, the day 1 to 31.
bool IsValidISODateStringExt(std::string_view datestr, bool strict, int &Year, int &Month, int &Day);
bool IsValidISODateString(std::string_view datestr, bool strict);

// hh:mm:ss, hh:mm:ssZ and hh:mm:ss+hh:mm (or -); when not strict also hhmm,
// hh:mm, hhmmss, hhmmssZ and hh:mm:ss+hh. Hour 0-23, minute 0-59, second
// 0-60, offset hours 0-23, offset minutes 0-59. A '-' offset negates the
// offset hours, and the offset minutes only when the offset hours are 0.
bool IsValidISOTimeStringExt(std::string_view timestr, bool strict, int &hour, int &min, int &sec,
                             int &offhour, int &offmin);
bool IsValidISOTimeString(std::string_view timestr, bool strict);

// With a "T", the date test before the first "T" and the time test after it;
// without one, the date test on the whole text.
bool IsValidISODateTimeString(std::string_view str, bool strict);

// ---- Readers ----

// A PDF date ("D:YYYYMMDDHHmmSS+HH'mm'") as an ISO 8601 text of the basic date
// form (YYYYMMDDThh:mm:ss+hh:mm); empty when the text does not begin with "D:".
std::string AdobeDateToISODate(std::string_view s);

// An RFC 822 date ("Tue, 15 Mar 2005 12:30:45 EST") as
// YYYY-MM-DDThh:mm:ss+hh:mm; empty unless every field and the zone are there.
std::string RFC822ToISODateTime(std::string_view s);

// Reads the date texts found in files: ISO 8601 in its basic and extended
// forms, date and time separated by "T", a blank or a semicolon, PDF dates,
// RFC 822 dates and dates alone. A value with an explicit zone ("Z", an offset,
// "GMT", "UT", "UTC") is converted to UTC and flagged so; a value without a
// zone is local. After a failure Value must not be used.
bool TryStrToDateTimeExt(std::string_view S, TDatetime &Value, bool &UTC);

}  // namespace qiv
