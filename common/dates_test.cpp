/*
 * Checks the date routines of common/dates.h with gtest, mostly through tables of cases that are
 * run through one or more routines and compared field by field. Day numbers are tested both ways:
 * over every day of the years 1 to 9999, over every second of three days, and at NaN, the
 * infinities and huge values. Then come Unix and file times, the ISO writers and validity tests,
 * the PDF and RFC 822 readers, and the general parser TryStrToDateTimeExt. Parser results are
 * compared as DateTimeToStr texts rather than as raw doubles, so those rows also lean on the
 * writer. The clock test reads the local zone and allows for a midnight passing between reads.
 */
#include "common/dates.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace qiv {
namespace {

// At day numbers near 2.45e6 a double's spacing is about 4.7e-10, so 1e-9 is roughly two ulps.
// Exactly computed values pass, but a slip of a second does not.
constexpr double Eps = 1e-9;  // far below one second (1.16e-5 days)

// Zero-pads to two digits, the width of every field of the written ISO texts. Callers here only
// pass months, days, hours, minutes and seconds, which fit.
std::string Two(int v)
{
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Each row pairs a calendar date with the day number datetojd must give. Noon is whole and hours
// add fractions: 2000-01-01 12:00 is 2451545.0, and 18:00 of 2005-03-15 is 2453444.5 + 0.25.
TEST(Dates, DayNumbersOfCalendarDates)
{
  struct Case {
    int y, m, d, h, mi, s, ms;
    double jd;
  } cases[] = {
      {2000, 1, 1, 12, 0, 0, 0, 2451545.0},
      {1970, 1, 1, 0, 0, 0, 0, 2440587.5},
      {2005, 3, 15, 0, 0, 0, 0, 2453444.5},
      {1, 1, 1, 0, 0, 0, 0, 1721425.5},            // proleptic Gregorian
      {1600, 2, 29, 0, 0, 0, 0, 2305506.5},        // leap day of a 400-year
      {2005, 4, 31, 0, 0, 0, 0, 2453491.5},        // day 31 of April carries into May 1
      {2005, 3, 15, 18, 0, 0, 0, 2453445.25},
      {2005, 3, 15, 0, 0, 0, 500, 2453444.5 + 0.5 / 86400},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(datetojd(c.y, c.m, c.d, c.h, c.mi, c.s, c.ms), c.jd, Eps)
        << c.y << '-' << c.m << '-' << c.d;
  // Real May 1, checked on its own so the April 31 row above is seen to land on the same value.
  EXPECT_NEAR(datetojd(2005, 5, 1, 0, 0, 0, 0), 2453491.5, Eps);
}

// The reverse direction, rounding to whole seconds. 86399.6 s after midnight rounds to 86400 s,
// which must become the next date rather than second 60. 45045.6 s gives 12:30:46. 0.3 s before
// 2001-01-01 must carry through the day, the month and the year.
TEST(Dates, CalendarOfDayNumbers)
{
  struct Case {
    double jd;
    int y, m, d, h, mi, s;
  } cases[] = {
      {2451545.0, 2000, 1, 1, 12, 0, 0},
      {2440587.5, 1970, 1, 1, 0, 0, 0},
      {2451544.5 + 86399.4 / 86400, 2000, 1, 1, 23, 59, 59},
      // 23:59:59.6 rounds to the next day's midnight, never to second 60.
      {2451544.5 + 86399.6 / 86400, 2000, 1, 2, 0, 0, 0},
      {2451910.5 - 0.3 / 86400, 2001, 1, 1, 0, 0, 0},  // carries into a new year
      {2451604.5 - 0.6 / 86400, 2000, 2, 29, 23, 59, 59},
      {2451604.5 - 0.4 / 86400, 2000, 3, 1, 0, 0, 0},
      {2453444.5 + 45045.6 / 86400, 2005, 3, 15, 12, 30, 46},
  };
  for (const Case &c : cases) {
    // ms starts at -1, so the expected 0 shows that jdtodate wrote it.
    int y, m, d, h, mi, s, ms = -1;
    jdtodate(c.jd, y, m, d, h, mi, s, ms);
    EXPECT_EQ((std::array{y, m, d, h, mi, s, ms}),
              (std::array{c.y, c.m, c.d, c.h, c.mi, c.s, 0}))
        << std::to_string(c.jd);
    // DecodeDateTime must agree with jdtodate on every field but the msec, which is not compared.
    DecodeDateTime(c.jd, y, m, d, h, mi, s, ms);
    EXPECT_EQ((std::array{y, m, d, h, mi, s}), (std::array{c.y, c.m, c.d, c.h, c.mi, c.s}));
  }
}

// Every day of the years 1 to 9999 goes through both day-number conversions
// and back; consecutive dates are consecutive day numbers.
TEST(Dates, EveryDayOfTheCalendarRoundTrips)
{
  // February holds its common-year length here; the leap rule in the loop adds the 29th. The
  // expectations are built independently of the code under test.
  static const int monthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // expected starts at 0001-01-01 and grows by exactly 1 a day. All values end in .5 and stay
  // below 2^23, so the additions are exact and != is a fair test.
  double expected = datetojd(1, 1, 1, 0, 0, 0, 0);
  for (int y = 1; y <= 9999; ++y) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    for (int m = 1; m <= 12; ++m) {
      int days = monthLength[m - 1] + (m == 2 && leap ? 1 : 0);
      for (int d = 1; d <= days; ++d, expected += 1) {
        double jd = datetojd(y, m, d, 0, 0, 0, 0);
        int yy, mm, dd, h, mi, s, ms, gy, gm, gd;
        jdtodate(jd, yy, mm, dd, h, mi, s, ms);
        // jd + 0.5 is the whole day number of that date's noon, the input JulianToGregorian takes.
        // Truncation by the cast is correct because jd is positive.
        JulianToGregorian(static_cast<std::int64_t>(jd + 0.5), gy, gm, gd);
        if (jd != expected || yy != y || mm != m || dd != d || gy != y || gm != m || gd != d) {
          ADD_FAILURE() << y << '-' << m << '-' << d << ": " << std::to_string(jd) << ' ' << yy
                        << '-' << mm << '-' << dd << ' ' << gy << '-' << gm << '-' << gd;
          // Stops at the first mismatch, so a systematic error gives one failure instead of
          // millions.
          return;
        }
      }
    }
  }
}

// Every whole second of a day is written back as itself and read back as the
// same value, at the start and at the end of the written range of years.
TEST(Dates, EverySecondOfADayRoundTrips)
{
  struct Day {
    int y, m, d;
  } days[] = {{2005, 3, 15}, {9999, 12, 31}, {1, 1, 1}};
  for (const Day &day : days) {
    // Adding 10000 and dropping the first digit zero-pads the year to four digits. Year 1 gives
    // "10001", then "0001"; 9999 gives "19999", then "9999".
    std::string date = std::to_string(10000 + day.y).substr(1) + '-' + Two(day.m) + '-' + Two(day.d);
    for (int t = 0; t < 86400; ++t) {
      int h = t / 3600, mi = t / 60 % 60, s = t % 60;
      std::string text = date + 'T' + Two(h) + ':' + Two(mi) + ':' + Two(s);
      double jd = datetojd(day.y, day.m, day.d, h, mi, s, 0);
      double parsed = -1;
      // utc starts true, so a zoneless text passes only if the parser clears it.
      bool utc = true;
      bool ok = TryStrToDateTimeExt(text, parsed, utc);
      std::string written = DateTimeToStr(jd);
      if (written != text || !ok || utc || std::fabs(parsed - jd) > Eps ||
          DateTimeToStr(parsed) != text) {
        ADD_FAILURE() << text << " written as " << written << ", parsed " << ok << ' '
                      << std::to_string(parsed);
        return;
      }
    }
  }
}

// For NaN, the infinities and huge day numbers, jdtodate must still give usable fields, and the
// writers must give no text for years past 9999.
TEST(Dates, OutOfRangeDayNumbersAreSafe)
{
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double jd;
    int year;          // -1: any year past 9999
    const char *text;  // DateTimeToStr; null: only the date is checked
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), -1, ""},
      {inf, -1, ""},
      {1e300, -1, ""},
      {5373484.5, -1, ""},  // 10000-01-01
      {0.0, 0, "0000-11-24T12:00:00"},  // 4714 BC is written as year 0
      {-inf, 0, nullptr},
      {-1e300, 0, nullptr},
  };
  for (const Case &c : cases) {
    int y, m, d, h, mi, s, ms;
    jdtodate(c.jd, y, m, d, h, mi, s, ms);
    if (c.year < 0) {
      EXPECT_GT(y, 9999) << c.jd;
    } else {
      EXPECT_EQ(y, c.year) << c.jd;
    }
    // Every field but the year must stay in its range even for clamped values. The msec is not
    // looked at.
    EXPECT_TRUE(m >= 1 && m <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && s <= 59) << c.jd;
    if (c.text) {
      EXPECT_EQ(DateTimeToStr(c.jd), c.text);
      // A "Z" is appended only when there is a text, so a failed write stays "" and never becomes
      // a lone "Z".
      EXPECT_EQ(DateTimeToStrExt(c.jd, true), *c.text ? std::string(c.text) + "Z" : "");
    }
  }
}

// Validity is range checks alone, so February 31 and 24:00:60.999 are accepted, while any field
// one past its bound is refused.
TEST(Dates, EncodeChecksTheParts)
{
  struct Case {
    int y, m, d, h, mi, s, ms;
    bool ok;
  } cases[] = {
      {2005, 3, 15, 12, 30, 45, 0, true},   {2005, 2, 31, 0, 0, 0, 0, true},
      {2005, 12, 31, 24, 0, 60, 999, true}, {2005, 0, 1, 0, 0, 0, 0, false},
      {2005, 13, 1, 0, 0, 0, 0, false},     {2005, 1, 0, 0, 0, 0, 0, false},
      {2005, 1, 32, 0, 0, 0, 0, false},     {2005, 1, 1, 25, 0, 0, 0, false},
      {2005, 1, 1, 0, 60, 0, 0, false},     {2005, 1, 1, 0, 0, 61, 0, false},
      {2005, 1, 1, 0, 0, 0, 1000, false},   {2005, 1, 1, -1, 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    // v starts at -7 to show that a failed encode leaves AValue untouched and a successful one
    // stores exactly datetojd's value.
    double v = -7;
    EXPECT_EQ(TryEncodeDateTime(c.y, c.m, c.d, c.h, c.mi, c.s, c.ms, v), c.ok)
        << c.m << ' ' << c.d << ' ' << c.h;
    EXPECT_EQ(IsValidDateTime(c.y, c.m, c.d, c.h, c.mi, c.s, c.ms), c.ok);
    EXPECT_EQ(v, c.ok ? datetojd(c.y, c.m, c.d, c.h, c.mi, c.s, c.ms) : -7);
  }
  // 36 hours from midnight of 2005-03-15 is 1.5 days: 2453444.5 + 1.5 = 2453446.0, noon of the
  // 16th.
  EXPECT_NEAR(IncHour(2453444.5, 36), 2453446.0, Eps);
  // -90 minutes is -1.5/24 day, back to 22:30 of 2005-03-14.
  EXPECT_NEAR(IncMinute(2453444.5, -90), 2453444.5 - 1.5 / 24, Eps);
}

// Negative counts must floor, not truncate: -86401 is one second before 1969-12-31 00:00, giving
// 1969-12-30 23:59:59. The extremes of int64 must saturate the year while the time of day is still
// computed.
TEST(Dates, UnixTimes)
{
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const std::int64_t small = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t epoch;
    int y, m, d, h, mi, s;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {86399, 1970, 1, 1, 23, 59, 59},
      {-1, 1969, 12, 31, 23, 59, 59},
      {-86400, 1969, 12, 31, 0, 0, 0},
      {-86401, 1969, 12, 30, 23, 59, 59},
      {951825599, 2000, 2, 29, 11, 59, 59},
      {2147483647, 2038, 1, 19, 3, 14, 7},
      {4294967295, 2106, 2, 7, 6, 28, 15},
      {-12219292800, 1582, 10, 15, 0, 0, 0},
      {big, INT32_MAX, 0, 0, 15, 30, 7},    // year saturated; month and day not compared
      {small, INT32_MIN, 0, 0, 8, 29, 52},
  };
  for (const Case &c : cases) {
    int y, m, d, h, mi, s;
    UNIXToDateTime(c.epoch, y, m, d, h, mi, s);
    EXPECT_EQ(y, c.y) << c.epoch;
    if (c.m != 0) {
      EXPECT_EQ((std::array{m, d}), (std::array{c.m, c.d})) << c.epoch;
    }
    EXPECT_EQ((std::array{h, mi, s}), (std::array{c.h, c.mi, c.s})) << c.epoch;
  }
  int y, m, d;
  // C1970 and 1721426 are whole noon day numbers. 1721426 is 0001-01-01, one more than the
  // midnight value 1721425.5 used above.
  JulianToGregorian(C1970, y, m, d);
  EXPECT_EQ((std::array{y, m, d}), (std::array{1970, 1, 1}));
  JulianToGregorian(1721426, y, m, d);
  EXPECT_EQ((std::array{y, m, d}), (std::array{1, 1, 1}));
}

// File time 0 is 1601-01-01 00:00 UTC, day 2305813.5, and 116444736000000000 units is the Unix
// epoch. Rounding is to 1/10000 day, 8.64 s: 4 s rounds away, 5 s rounds up to one step, and
// 23:59:59 rounds to the next midnight.
TEST(Dates, FileTimes)
{
  struct Case {
    std::uint64_t ftime;
    double jd;
  } cases[] = {
      {0, 2305813.5},
      {116444736000000000ULL, 2440587.5},
      {116444736000000000ULL + 40000000ULL, 2440587.5},  // 4 s: below half of 1/10000 day
      {116444736000000000ULL + 50000000ULL, 2440587.5001},
      {116444736000000000ULL + 863990000000ULL, 2440588.5},  // 23:59:59 rounds up
  };
  for (const Case &c : cases) {
    double v = 0;
    bool utc = false;
    EXPECT_TRUE(TryFileTimeToDateTimeExt(c.ftime, v, utc));
    EXPECT_TRUE(utc);
    EXPECT_NEAR(v, c.jd, Eps) << c.ftime;
  }
  double v = 0;
  bool utc = false;
  // The largest file time must still convert. It lands in year 60056, which jdtodate reports and
  // the writer refuses.
  EXPECT_TRUE(TryFileTimeToDateTimeExt(UINT64_MAX, v, utc));
  int y, m, d, h, mi, s, ms;
  jdtodate(v, y, m, d, h, mi, s, ms);
  EXPECT_EQ(y, 60056);
  EXPECT_EQ(DateTimeToStrExt(v, utc), "");  // past 9999: no text, not a lone "Z"
}

// The writers check each field against its bounds only, so "0000-00-00" is written. Hour 24 is
// refused here although IsValidTime accepts it, and one refused part empties the whole
// GetISODateTimeString result.
TEST(Dates, TextsWritten)
{
  struct DateCase {
    int y, m, d;
    const char *text;
  } dates[] = {
      {2005, 3, 5, "2005-03-05"}, {0, 0, 0, "0000-00-00"}, {9999, 12, 31, "9999-12-31"},
      {10000, 1, 1, ""},          {2005, 13, 1, ""},       {2005, 1, 32, ""},
      {-1, 1, 1, ""},             {2005, -1, 1, ""},
  };
  for (const DateCase &c : dates)
    EXPECT_EQ(GetISODateString(c.y, c.m, c.d), c.text);

  struct TimeCase {
    int h, mi, s;
    bool utc;
    const char *text;
  } times[] = {
      {0, 0, 0, false, "00:00:00"}, {23, 59, 60, true, "23:59:60Z"}, {24, 0, 0, false, ""},
      {1, 60, 0, false, ""},        {1, 0, 61, false, ""},           {-1, 0, 0, true, ""},
  };
  for (const TimeCase &c : times)
    EXPECT_EQ(GetISOTimeString(c.h, c.mi, c.s, c.utc), c.text);

  EXPECT_EQ(GetISODateTimeString(2005, 3, 15, 12, 30, 45, true), "2005-03-15T12:30:45Z");
  EXPECT_EQ(GetISODateTimeString(2005, 3, 15, 24, 30, 45, true), "");
  EXPECT_EQ(GetISODateTimeString(2005, 13, 15, 12, 30, 45, true), "");
  EXPECT_EQ(DateTimeToStr(2451545.0), "2000-01-01T12:00:00");
  EXPECT_EQ(DateTimeToStrExt(2451545.0, true), "2000-01-01T12:00:00Z");
  EXPECT_EQ(DateTimeToStrExt(2451545.0, false), "2000-01-01T12:00:00");
  // 2451545.4 is 21:36 of 2000-01-01 and 2451545.5 is the next midnight, so the written date
  // changes at .5, not at the whole number.
  EXPECT_EQ(DateToStr(2451545.4), "2000-01-01");
  EXPECT_EQ(DateToStr(2451545.5), "2000-01-02");
}

// Omitted month and day come back as 0. Fields must have their full digit counts, so "2005-3-1"
// fails. A leading blank, a sign or an eleven-digit year also fails instead of being read in part.
TEST(Dates, IsoDateValidity)
{
  struct Case {
    const char *text;
    bool strict, ok;
    int y, m, d;
  } cases[] = {
      {"2005-03-15", true, true, 2005, 3, 15},  {"20050315", true, true, 2005, 3, 15},
      {"2005", true, false, 2005, 0, 0},        {"2005", false, true, 2005, 0, 0},
      {"2005-03", false, true, 2005, 3, 0},     {"2005-03", true, false, 2005, 3, 0},
      {"2005-13-01", false, false, 0, 0, 0},    {"2005-00", false, false, 0, 0, 0},
      {"2005-03-32", false, false, 0, 0, 0},    {"2005-03-00", false, false, 0, 0, 0},
      {"2005-3-1", false, false, 0, 0, 0},      {"2005/03/15", false, false, 0, 0, 0},
      {" 2005-03-15", false, false, 0, 0, 0},   {"2005-03-1a", false, false, 0, 0, 0},
      {"+005-03-15", false, false, 0, 0, 0},    {"", false, false, 0, 0, 0},
      {"99999999999-01-01", false, false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Outputs start at -1, so an expected 0 proves the function wrote it.
    int y = -1, m = -1, d = -1;
    EXPECT_EQ(IsValidISODateStringExt(c.text, c.strict, y, m, d), c.ok) << c.text;
    EXPECT_EQ(IsValidISODateString(c.text, c.strict), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ((std::array{y, m, d}), (std::array{c.y, c.m, c.d})) << c.text;
    }
  }
}

TEST(Dates, IsoTimeValidity)
{
  struct Case {
    const char *text;
    bool strict, ok;
    int h, mi, s, oh, om;
  } cases[] = {
      {"12:30:45", true, true, 12, 30, 45, 0, 0},
      {"12:30:45Z", true, true, 12, 30, 45, 0, 0},
      {"12:30:45+01:30", true, true, 12, 30, 45, 1, 30},
      {"12:30:45-01:30", true, true, 12, 30, 45, -1, 30},   // minutes keep their sign
      {"12:30:45-00:30", true, true, 12, 30, 45, 0, -30},   // unless the hours are 0
      {"23:59:60", true, true, 23, 59, 60, 0, 0},
      {"1230", true, false, 0, 0, 0, 0, 0},
      {"1230", false, true, 12, 30, 0, 0, 0},
      {"12:30", false, true, 12, 30, 0, 0, 0},
      {"123045", false, true, 12, 30, 45, 0, 0},
      {"123045Z", false, true, 12, 30, 45, 0, 0},
      {"12:30:45+01", false, true, 12, 30, 45, 1, 0},
      {"12:30:45+01", true, false, 0, 0, 0, 0, 0},
      {"24:00:00", false, false, 0, 0, 0, 0, 0},
      {"12:60:00", false, false, 0, 0, 0, 0, 0},
      {"12:30:61", false, false, 0, 0, 0, 0, 0},
      {"12:30:45+24:00", false, false, 0, 0, 0, 0, 0},
      {"12:30:45+01:60", false, false, 0, 0, 0, 0, 0},
      {"12:30:45X", false, false, 0, 0, 0, 0, 0},
      {"123045X", false, false, 0, 0, 0, 0, 0},
      {"12.30.45", false, false, 0, 0, 0, 0, 0},
      {"12:30:45*01:00", false, false, 0, 0, 0, 0, 0},
      {"", false, false, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Offsets absent from the text must come back as 0, which the -1 starting values make visible.
    int h = -1, mi = -1, s = -1, oh = -1, om = -1;
    EXPECT_EQ(IsValidISOTimeStringExt(c.text, c.strict, h, mi, s, oh, om), c.ok) << c.text;
    EXPECT_EQ(IsValidISOTimeString(c.text, c.strict), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ((std::array{h, mi, s, oh, om}), (std::array{c.h, c.mi, c.s, c.oh, c.om})) << c.text;
    }
  }

  // The text splits at the first "T". An empty side fails, and a second "T" leaves "12:30:45T" for
  // the time test, which refuses it.
  struct DateTimeCase {
    const char *text;
    bool strict, ok;
  } datetimes[] = {
      {"2005-03-15T12:30:45Z", true, true}, {"2005-03-15", true, true},
      {"2005T1230", false, true},           {"2005T1230", true, false},
      {"2005-03-15T", false, false},        {"2005-03-15T12:30:45T", false, false},
      {"T12:30:45", false, false},
  };
  for (const DateTimeCase &c : datetimes)
    EXPECT_EQ(IsValidISODateTimeString(c.text, c.strict), c.ok) << c.text;
}

// Missing fields default to January, day 1 and 00:00:00. Blanks around the text and the case of
// "D" and "z" do not matter, a fraction after the seconds is dropped, and an apostrophe after the
// offset hours is optional.
TEST(Dates, PdfDates)
{
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"D:20050315123045+01'00'", "20050315T12:30:45+01:00"},
      {"D:20050315123045-08'00", "20050315T12:30:45-08:00"},
      {"  d:20050315123045z ", "20050315T12:30:45Z"},
      {"D:2005", "20050101T00:00:00"},
      {"D:200503", "20050301T00:00:00"},
      {"D:20050315", "20050315T00:00:00"},
      {"D:2005031512", "20050315T12:00:00"},
      {"D:200503151", "20050315T1"},
      {"D:2005+01", "2005+01"},
      {"D:20050315123045.5", "20050315T12:30:45"},
      {"D:", ""},
      {"20050315", ""},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(AdobeDateToISODate(c.in), c.out) << c.in;
}

// Two-digit years get 1900 added (05 becomes 1905), while a one-digit year is written as it stands
// (0005). Seconds and the weekday are optional, and blanks around the comma may be missing. The
// zone must be an exact name from RFC822ZoneInfo or a signed four-digit offset; anything else
// yields "".
TEST(Dates, Rfc822Dates)
{
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"Tue, 15 Mar 2005 12:30:45 EST", "2005-03-15T12:30:45-05:00"},
      {"15 Mar 05 12:30 GMT", "1905-03-15T12:30:00+00:00"},
      {"Tue,15Mar2005 12:30:45 +0130", "2005-03-15T12:30:45+01:30"},
      {"5 Dec 2005 23:59:59 -1200", "2005-12-05T23:59:59-12:00"},
      {"15 Mar 2005 12:30:45 Z", "2005-03-15T12:30:45+00:00"},
      {"15 Mar 2005 12:30:45 Y", "2005-03-15T12:30:45+12:00"},
      {"15 Mar 5 12:30 UT", "0005-03-15T12:30:00+00:00"},
      {"15 Mar 2005 12:30:45", ""},     // no zone
      {"15 Mar 2005 12:30", ""},        // no zone, ends after the minutes
      {"15 Mar 2005 12:30:4", ""},
      {"15 Mar 2005 12:30:45 est", ""}, // zone names are exact
      {"15 mar 2005 12:30:45 EST", ""},
      {"15 Mar 2005 12:30:45 +01:00", ""},
      {"15 Mar 2005 12:30:45 +01a0", ""},
      {"15 Mar 2005 12:30:45 ESTX", ""},
      {"15 Mar 2005 1:30:45 EST", ""},
      {"15 Mar 2005 12:305 EST", ""},
      {"115 Mar 2005 12:30:45 EST", ""},
      {"15 Mar 99999999999 12:30:45 EST", ""},
      {"15 Mar 2005", ""},
      {"15", ""},
      {"Tue,", ""},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RFC822ToISODateTime(c.in), c.out) << c.in;
}

// Offsets are subtracted to reach UTC: 00:30 at +01:00 becomes 23:30 of the day before, and
// 12:30:45 at -00:30 becomes 13:00:45. A lowercase "utc" is read, but a lowercase "t" separator is
// not. "EST" after an ISO date is refused though RFC 822 dates take it, and 2005-02-31 carries
// into March 3.
TEST(Dates, ParserReadsTheDateTextsOfFiles)
{
  struct Case {
    const char *in;
    bool ok;
    const char *value;  // DateTimeToStr of the result
    bool utc;
  } cases[] = {
      {"2005-03-15T12:30:45Z", true, "2005-03-15T12:30:45", true},
      {"2005-03-15T12:30:45", true, "2005-03-15T12:30:45", false},
      {"20050315T123045", true, "2005-03-15T12:30:45", false},
      {"2005-03-15T12:30:45+01:00", true, "2005-03-15T11:30:45", true},
      {"2005-03-15T00:30:00+01:00", true, "2005-03-14T23:30:00", true},
      {"2005-03-15T12:30:45-00:30", true, "2005-03-15T13:00:45", true},
      {"2005-03-15T12:30:45+01", true, "2005-03-15T11:30:45", true},
      // An explicit zero offset still names a zone: the value is UTC.
      {"2005-03-15T12:30:45+00:00", true, "2005-03-15T12:30:45", true},
      {"2005-03-15T12:30", true, "2005-03-15T12:30:00", false},
      {"2005-03-15T24:00:00", true, "2005-03-16T00:00:00", false},
      {"2005-03-15 12:30:45 GMT", true, "2005-03-15T12:30:45", true},
      {"2005-03-15 12:30:45 UT", true, "2005-03-15T12:30:45", true},
      {"2005-03-15 12:30:45 utc", true, "2005-03-15T12:30:45", true},
      {"2005-03-15 12:30:45", true, "2005-03-15T12:30:45", false},
      {"2005-03-15 12304599", true, "2005-03-15T12:30:45", false},
      {"2005-03-15;12:30", true, "2005-03-15T12:30:00", false},
      {"D:20050315123045+01'00'", true, "2005-03-15T11:30:45", true},
      {"D:20050315123045Z", true, "2005-03-15T12:30:45", true},
      {"D:20050315123045+00'00'", true, "2005-03-15T12:30:45", true},
      {"D:20050315123045", true, "2005-03-15T12:30:45", false},
      {"D:2005", true, "2005-01-01T00:00:00", false},
      {"Tue, 15 Mar 2005 12:30:45 EST", true, "2005-03-15T17:30:45", true},
      {"Tue, 15 Mar 2005 12:30:45 GMT", true, "2005-03-15T12:30:45", true},
      {"2005-02", true, "2005-02-01T00:00:00", false},
      {"2005", true, "2005-01-01T00:00:00", false},
      {"  2005-03-15  ", true, "2005-03-15T00:00:00", false},
      {"2005-02-31", true, "2005-03-03T00:00:00", false},
      {"2005-13-01", false, nullptr, false},
      {"2005-03-15T12:30:45X", false, nullptr, false},
      {"2005-03-15T25:00:00", false, nullptr, false},
      {"2005-03-15T12:30:45+24:00", false, nullptr, false},
      {"2005-03-15t12:30:45", false, nullptr, false},
      {"2005-03-15 12:30:45 EST", false, nullptr, false},
      {"Tue, 15 Mar 2005 12:30:45", false, nullptr, false},
      {"Tue, 99 Mar 2005 12:30:45 EST", false, nullptr, false},
      {"99999999999-01-01", false, nullptr, false},
      {"99999999999-01-01T12:00:00Z", false, nullptr, false},
      {"2005-03-15T99999999999", false, nullptr, false},
      {"D:99999999999999999999999", false, nullptr, false},
      {"D:D:D:D:D:20050315", false, nullptr, false},
      {"T", false, nullptr, false},
      {"", false, nullptr, false},
  };
  for (const Case &c : cases) {
    double v = -1;
    // The flag starts opposite to the expected one, so matching proves the parser set it.
    bool utc = !c.utc;
    bool ok = TryStrToDateTimeExt(c.in, v, utc);
    EXPECT_EQ(ok, c.ok) << c.in;
    // The value is read only after success, since after a failure it must not be used.
    if (ok && c.ok) {
      EXPECT_EQ(DateTimeToStr(v), c.value) << c.in;
      EXPECT_EQ(utc, c.utc) << c.in;
    }
  }
}

TEST(Dates, ClockGivesTheLocalDate)
{
  int y1, m1, d1, dow1, y2, m2, d2, dow2;
  GetCurrentDate(y1, m1, d1, dow1);
  double today = Today();
  double now = Now();
  GetCurrentDate(y2, m2, d2, dow2);
  // A midnight may pass between the reads: the result is one of the two dates.
  std::string text = DateToStr(today);
  EXPECT_TRUE(text == GetISODateString(y1, m1, d1) || text == GetISODateString(y2, m2, d2)) << text;
  // Subtracting the floor is exact for day numbers of this size, so comparing with 0.5 by equality
  // is fair.
  EXPECT_EQ(today - std::floor(today), 0.5);
  EXPECT_GE(now, today);
  // Two days of slack cover a midnight that passes between the reads of Today and Now.
  EXPECT_LT(now, today + 2);
  // Day numbers count weekdays: (JD + 1.5) mod 7 is 0 on a Sunday.
  int weekday = static_cast<int>(std::fmod(std::floor(today + 1.5), 7.0));
  EXPECT_TRUE(weekday == dow1 || weekday == dow2);
}

}  // namespace
}  // namespace qiv
