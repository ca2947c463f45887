#include "common/dates.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/utils.h"
#include "platform/clock.h"

namespace qiv {

namespace {

constexpr std::int64_t SecondsPerDay = 86400;

// Julian days beyond this distance from day 0 are clamped: their years no
// longer fit an int (and no text can show them anyway).
constexpr double MaxJulianDay = 7.0e11;

// Integer day numbers are clamped to this range so that no intermediate
// product of the conversion can overflow.
constexpr std::int64_t MaxDayNumber = std::int64_t{1} << 59;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t FloorMod(std::int64_t a, std::int64_t b)
{
  std::int64_t r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

int SaturateToInt(std::int64_t v)
{
  return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- Fixed layouts of ISO 8601 texts ----
//
// A layout spells one accepted form: letters stand for digits of a field
// (every letter of a field in one run), any other character must stand in the
// text as it is, except '+', which stands for a sign '+' or '-'.

struct Layout {
  std::string_view pattern;
  bool reduced;  // accepted only when not strict
};

constexpr Layout DateLayouts[] = {
    {"YYYY", true}, {"YYYY-MM", true}, {"YYYYMMDD", false}, {"YYYY-MM-DD", false}};

constexpr Layout TimeLayouts[] = {
    {"hhmm", true},        {"hh:mm", true},          {"hhmmss", true},
    {"hhmmssZ", true},     {"hh:mm:ss", false},      {"hh:mm:ssZ", false},
    {"hh:mm:ss+oo", true}, {"hh:mm:ss+oo:nn", false}};

// The layout whose length is the text's, or null. No two layouts have the
// same length.
template <std::size_t N>
const Layout *FindLayout(const Layout (&layouts)[N], std::string_view text)
{
  for (const Layout &layout : layouts)
    if (layout.pattern.size() == text.size())
      return &layout;
  return nullptr;
}

constexpr std::string_view FieldLetters = "YMDhmson";

// The literal characters of the layout stand in the text.
bool LiteralsMatch(std::string_view pattern, std::string_view text)
{
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (FieldLetters.find(p) != std::string_view::npos)
      continue;
    if (p == '+' ? (text[i] != '+' && text[i] != '-') : text[i] != p)
      return false;
  }
  return true;
}

// Reads the field spelt by letter. A field the layout lacks leaves value
// alone and counts as read; a field that is not all digits fails.
bool ReadField(std::string_view pattern, std::string_view text, char letter, int &value,
               bool *present = nullptr)
{
  std::size_t first = pattern.find(letter);
  if (present)
    *present = first != std::string_view::npos;
  if (first == std::string_view::npos)
    return true;
  std::size_t count = pattern.find_last_of(letter) - first + 1;
  int code = 0;
  std::int32_t v = ValDecimal(text.substr(first, count), code);
  if (code != 0)
    return false;
  value = v;
  return true;
}

// The fields of a date text in one of the accepted layouts; absent fields
// keep their values.
struct DateText {
  const Layout *layout = nullptr;
  bool hasMonth = false;
  bool hasDay = false;
};

bool SplitDate(std::string_view text, int &year, int &month, int &day, DateText &out)
{
  out.layout = FindLayout(DateLayouts, text);
  if (!out.layout || !LiteralsMatch(out.layout->pattern, text))
    return false;
  std::string_view p = out.layout->pattern;
  return ReadField(p, text, 'Y', year) && ReadField(p, text, 'M', month, &out.hasMonth) &&
         ReadField(p, text, 'D', day, &out.hasDay);
}

// The fields of a time text in one of the accepted layouts. Seconds absent
// keep their value; the offset is as written (not negated).
struct TimeText {
  const Layout *layout = nullptr;
  bool zulu = false;        // a trailing 'Z'
  bool hasOffset = false;   // a +hh or +hh:mm part
  bool negative = false;    // the offset's sign is '-'
  int offhour = 0;
  int offmin = 0;
};

bool SplitTime(std::string_view text, int &hour, int &min, int &sec, TimeText &out)
{
  out.layout = FindLayout(TimeLayouts, text);
  if (!out.layout || !LiteralsMatch(out.layout->pattern, text))
    return false;
  std::string_view p = out.layout->pattern;
  out.zulu = p.back() == 'Z';
  std::size_t sign = p.find('+');
  out.hasOffset = sign != std::string_view::npos;
  out.negative = out.hasOffset && text[sign] == '-';
  return ReadField(p, text, 'h', hour) && ReadField(p, text, 'm', min) &&
         ReadField(p, text, 's', sec) && ReadField(p, text, 'o', out.offhour) &&
         ReadField(p, text, 'n', out.offmin);
}

// ---- The parser's steps ----

bool parsedateISO(std::string_view datestr, int &year, int &month, int &day)
{
  DateText parts;
  if (!SplitDate(Trim(datestr), year, month, day, parts))
    return false;
  return IsValidDate(year, month, day);
}

// A parsed time's zone: whether the text names one, and the offset to
// subtract (negated as a whole with '-').
struct TimeZone {
  bool given = false;
  int offsethour = 0;
  int offsetmin = 0;
};

bool parsetimeISO(std::string_view timestr, int &hour, int &min, int &sec, TimeZone &zone)
{
  zone = TimeZone{};
  TimeText parts;
  if (!SplitTime(Trim(timestr), hour, min, sec, parts))
    return false;
  if (parts.offhour > 23 || parts.offmin > 59)
    return false;
  int sign = parts.negative ? -1 : 1;
  zone.given = parts.zulu || parts.hasOffset;
  zone.offsethour = sign * parts.offhour;
  zone.offsetmin = sign * parts.offmin;
  return IsValidTime(hour, min, sec, 0);
}

// A time followed by a zone name becomes the time with "Z"; an overlong run
// of digits is cut to hhmmss.
std::string converttoisotime(std::string_view timestr)
{
  std::string s = UpString(Trim(timestr));
  for (std::string_view name : gmt_tz_str) {
    std::size_t p = s.find(name);
    if (p != std::string::npos && p > 0)
      return Trim(std::string_view(s).substr(0, p)) + "Z";
  }
  if (s.size() > 6 && std::all_of(s.begin(), s.end(), IsDigit))
    s.resize(6);
  return s;
}

// Parses a date part and a time part; an explicit zone turns the value into
// UTC.
bool TryDateAndTime(std::string_view datepart, std::string_view timepart, bool convert,
                    TDatetime &Value, bool &UTC)
{
  int year = 0, month = 0, day = 0;
  if (!parsedateISO(datepart, year, month, day))
    return false;
  std::string converted;
  if (convert) {
    converted = converttoisotime(timepart);
    timepart = converted;
  }
  int hour = 0, min = 0, sec = 0;
  TimeZone zone;
  if (!parsetimeISO(timepart, hour, min, sec, zone))
    return false;
  Value = datetojd(year, month, day, hour, min, sec, 0);
  if (zone.given) {
    UTC = true;
    Value = Value - zone.offsethour / 24.0 - zone.offsetmin / 1440.0;
  }
  return true;
}

// Splits at the first sep and parses both halves as date and time.
bool TrySplitAt(const std::string &trimmed, char sep, TDatetime &Value, bool &UTC)
{
  std::size_t p = trimmed.find(sep);
  if (p == std::string::npos)
    return false;
  std::string_view t = trimmed;
  return TryDateAndTime(t.substr(0, p), t.substr(p + 1), true, Value, UTC);
}

// The parser proper. A text converted from a PDF or RFC 822 date gets one new
// attempt in which no further conversion is tried: a converted text is never
// itself a PDF or RFC 822 date, so the re-parse ends after one level.
bool TryParse(std::string_view S, TDatetime &Value, bool &UTC, bool converted)
{
  std::size_t t = S.find('T');
  if (t != std::string_view::npos &&
      TryDateAndTime(S.substr(0, t), S.substr(t + 1), false, Value, UTC))
    return true;
  UTC = false;

  std::string trimmed = Trim(S);
  if (TrySplitAt(trimmed, ' ', Value, UTC))
    return true;
  UTC = false;
  if (TrySplitAt(trimmed, ';', Value, UTC))
    return true;
  UTC = false;

  if (!converted) {
    if (trimmed.starts_with("D:") && TryParse(AdobeDateToISODate(trimmed), Value, UTC, true))
      return true;
    UTC = false;
    std::string rfc = RFC822ToISODateTime(trimmed);
    if (!rfc.empty() && TryParse(rfc, Value, UTC, true))
      return true;
    UTC = false;
  }

  int year = 0, month = 1, day = 1;
  bool ok = parsedateISO(trimmed, year, month, day);
  Value = datetojd(year, month, day, 0, 0, 0, 0);
  return ok;
}

// The count of leading digits of s.
std::size_t LeadingDigits(std::string_view s)
{
  std::size_t n = 0;
  while (n < s.size() && IsDigit(s[n]))
    ++n;
  return n;
}

// Takes a number of minDigits to maxDigits digits from the front of s, which
// must be followed by a non-digit (or, with atEndOk, may end the text).
bool TakeNumber(std::string_view &s, std::size_t minDigits, std::size_t maxDigits, bool atEndOk,
                int &value)
{
  std::size_t n = LeadingDigits(s);
  if (n < minDigits || n > maxDigits || (n == s.size() && !atEndOk))
    return false;
  int code = 0;
  value = ValDecimal(s.substr(0, n), code);
  s.remove_prefix(n);
  return code == 0;
}

}  // namespace

// ---- Day numbers ----

TDatetime datetojd(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
  // Integer division truncates toward zero here, as the formula needs.
  std::int64_t Y = year, M = month, D = day;
  std::int64_t s = M >= 9 ? 1 : -1;
  std::int64_t absM9 = M >= 9 ? M - 9 : 9 - M;
  std::int64_t jd = 367 * Y - 7 * (Y + (M + 9) / 12) / 4 - 3 * ((Y + s * (absM9 / 7)) / 100 + 1) / 4 +
                    275 * M / 9 + D;
  double time = (hour + minute / 60.0 + second / 3600.0 + millisecond / 3600000.0) / 24.0;
  return static_cast<double>(jd) + 1721028.5 + time;
}

void jdtodate(TDatetime jday, int &year, int &month, int &day, int &hour, int &minute, int &second,
              int &msec)
{
  double j = std::isnan(jday) ? MaxJulianDay : std::clamp(jday, -MaxJulianDay, MaxJulianDay);
  double zf = std::floor(j + 0.5);
  std::int64_t Z = static_cast<std::int64_t>(zf);
  // Rounding the time of day to whole seconds before splitting it keeps the
  // second below 60: 23:59:59.6 is the next day's 00:00:00.
  std::int64_t secs = std::llround((j + 0.5 - zf) * SecondsPerDay);
  if (secs >= SecondsPerDay) {
    ++Z;
    secs -= SecondsPerDay;
  }

  auto ifloor = [](double v) { return static_cast<std::int64_t>(std::floor(v)); };
  std::int64_t alpha = ifloor((Z - 1867216.25) / 36524.25);
  std::int64_t A = Z + 1 + alpha - FloorDiv(alpha, 4);
  std::int64_t B = A + 1524;
  std::int64_t C = ifloor((B - 122.1) / 365.25);
  std::int64_t D = ifloor(365.25 * C);
  std::int64_t E = ifloor((B - D) / 30.6001);
  day = static_cast<int>(B - D - ifloor(30.6001 * E));
  month = static_cast<int>(E < 14 ? E - 1 : E - 13);
  std::int64_t y = month > 2 ? C - 4716 : C - 4715;
  year = y < 0 ? 0 : static_cast<int>(y);

  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs % 3600 / 60);
  second = static_cast<int>(secs % 60);
  msec = 0;
}

void DecodeDateTime(TDatetime AValue, int &year, int &month, int &day, int &hour, int &minute,
                    int &second, int &msec)
{
  jdtodate(AValue, year, month, day, hour, minute, second, msec);
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, TDatetime &AValue)
{
  if (!IsValidTime(hour, minute, second, millisecond) || !IsValidDate(year, month, day))
    return false;
  AValue = datetojd(year, month, day, hour, minute, second, millisecond);
  return true;
}

bool IsValidDate(int, int m, int d) { return m >= 1 && m <= 12 && d >= 1 && d <= 31; }

bool IsValidTime(int h, int m, int s, int ms)
{
  return h >= 0 && h <= 24 && m >= 0 && m <= 59 && s >= 0 && s <= 60 && ms >= 0 && ms <= 999;
}

bool IsValidDateTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
  return IsValidDate(y, mo, d) && IsValidTime(h, mi, s, ms);
}

TDatetime IncHour(TDatetime AValue, std::int64_t n) { return AValue + n / 24.0; }

TDatetime IncMinute(TDatetime AValue, std::int64_t n) { return AValue + n / 1440.0; }

void JulianToGregorian(std::int64_t JulianDN, int &Year, int &Month, int &Day)
{
  // Floored division keeps the arithmetic right for day numbers before year 0.
  std::int64_t jdn = std::clamp(JulianDN, -MaxDayNumber, MaxDayNumber);
  std::int64_t T = 4 * (jdn - D2) - 1;
  std::int64_t century = FloorDiv(T, D1);
  std::int64_t X = FloorMod(T, D1) | 3;
  std::int64_t YY = X / D0;
  T = 5 * ((X % D0 + 4) / 4) - 3;
  Day = static_cast<int>((T % 153 + 5) / 5);
  std::int64_t TM = T / 153;
  if (TM >= 10) {
    ++YY;
    TM -= 12;
  }
  Month = static_cast<int>(TM + 3);
  Year = SaturateToInt(YY + 100 * century);
}

void UNIXToDateTime(std::int64_t epoch, int &year, int &month, int &day, int &hour, int &minute,
                    int &second)
{
  // Floored, so a moment before 1970 falls on the day before, not after.
  JulianToGregorian(FloorDiv(epoch, SecondsPerDay) + C1970, year, month, day);
  std::int64_t r = FloorMod(epoch, SecondsPerDay);
  hour = static_cast<int>(r / 3600);
  minute = static_cast<int>(r % 3600 / 60);
  second = static_cast<int>(r % 60);
}

// ---- Clock ----

void GetCurrentDate(int &Year, int &Month, int &Day, int &DayOfWeek)
{
  platform::LocalDateTime now = platform::LocalNow();
  Year = now.year;
  Month = now.month;
  Day = now.day;
  DayOfWeek = now.dayofweek;
}

TDatetime Now()
{
  platform::LocalDateTime now = platform::LocalNow();
  return datetojd(now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond);
}

TDatetime Today()
{
  platform::LocalDateTime now = platform::LocalNow();
  return datetojd(now.year, now.month, now.day, 0, 0, 0, 0);
}

// ---- File times ----

bool TryFileTimeToDateTimeExt(std::uint64_t ftime, TDatetime &DateTime, bool &UTC)
{
  UTC = true;
  double jd = static_cast<double>(ftime) / 864000000000.0 + 2305813.5;
  double whole = std::floor(jd);
  DateTime = whole + std::round((jd - whole) * 10000.0) / 10000.0;
  return true;
}

// ---- Texts written ----

std::string GetISODateString(int Year, int Month, int Day)
{
  if (Year < 0 || Month < 0 || Day < 0 || Year > 9999 || Month > 12 || Day > 31)
    return "";
  return decstr(Year, 4) + DATE_SEPARATOR + decstr(Month, 2) + DATE_SEPARATOR + decstr(Day, 2);
}

std::string GetISOTimeString(int Hour, int Minute, int Second, bool UTC)
{
  if (Hour < 0 || Minute < 0 || Second < 0 || Hour > 23 || Minute > 59 || Second > 60)
    return "";
  std::string s =
      decstr(Hour, 2) + TIME_SEPARATOR + decstr(Minute, 2) + TIME_SEPARATOR + decstr(Second, 2);
  if (UTC)
    s += 'Z';
  return s;
}

std::string GetISODateTimeString(int Year, int Month, int Day, int Hour, int Minute, int Second,
                                 bool UTC)
{
  std::string date = GetISODateString(Year, Month, Day);
  std::string time = GetISOTimeString(Hour, Minute, Second, UTC);
  if (date.empty() || time.empty())
    return "";
  return date + 'T' + time;
}

std::string DateTimeToStr(TDatetime DateTime)
{
  int year, month, day, hour, minute, second, msec;
  jdtodate(DateTime, year, month, day, hour, minute, second, msec);
  return GetISODateTimeString(year, month, day, hour, minute, second, false);
}

std::string DateToStr(TDatetime date)
{
  int year, month, day, hour, minute, second, msec;
  jdtodate(date, year, month, day, hour, minute, second, msec);
  return GetISODateString(year, month, day);
}

std::string DateTimeToStrExt(TDatetime DateTime, bool utc)
{
  std::string s = DateTimeToStr(DateTime);
  if (utc && !s.empty())
    s += 'Z';
  return s;
}

// ---- Validity of ISO 8601 texts ----

bool IsValidISODateStringExt(std::string_view datestr, bool strict, int &Year, int &Month, int &Day)
{
  Year = Month = Day = 0;
  DateText parts;
  if (!SplitDate(datestr, Year, Month, Day, parts) || (strict && parts.layout->reduced))
    return false;
  if (parts.hasMonth && (Month < 1 || Month > 12))
    return false;
  return !parts.hasDay || (Day >= 1 && Day <= 31);
}

bool IsValidISODateString(std::string_view datestr, bool strict)
{
  int year, month, day;
  return IsValidISODateStringExt(datestr, strict, year, month, day);
}

bool IsValidISOTimeStringExt(std::string_view timestr, bool strict, int &hour, int &min, int &sec,
                             int &offhour, int &offmin)
{
  hour = min = sec = offhour = offmin = 0;
  TimeText parts;
  if (!SplitTime(timestr, hour, min, sec, parts) || (strict && parts.layout->reduced))
    return false;
  if (hour > 23 || min > 59 || sec > 60 || parts.offhour > 23 || parts.offmin > 59)
    return false;
  offhour = parts.offhour;
  offmin = parts.offmin;
  if (parts.negative) {
    offhour = -offhour;
    if (offhour == 0)
      offmin = -offmin;
  }
  return true;
}

bool IsValidISOTimeString(std::string_view timestr, bool strict)
{
  int hour, min, sec, offhour, offmin;
  return IsValidISOTimeStringExt(timestr, strict, hour, min, sec, offhour, offmin);
}

bool IsValidISODateTimeString(std::string_view str, bool strict)
{
  std::size_t t = str.find('T');
  if (t == std::string_view::npos)
    return IsValidISODateString(str, strict);
  return IsValidISODateString(str.substr(0, t), strict) &&
         IsValidISOTimeString(str.substr(t + 1), strict);
}

// ---- Readers ----

std::string AdobeDateToISODate(std::string_view s)
{
  std::string t = Trim(UpString(s));
  if (!t.starts_with("D:"))
    return "";
  t.erase(0, 2);
  switch (t.size()) {
  case 4: t += "0101000000"; break;
  case 6: t += "01000000"; break;
  case 8: t += "000000"; break;
  case 10: t += "0000"; break;
  default: break;
  }

  // The zone starts at a 'Z', else at a '+', else at a '-'.
  std::size_t zone = std::string::npos;
  for (char c : {'-', '+', 'Z'}) {
    std::size_t p = t.find(c);
    if (p != std::string::npos)
      zone = p;
  }
  std::string datetime = t.substr(0, zone);
  std::string offset = zone == std::string::npos ? std::string() : t.substr(zone);
  // +01'00' becomes +01:00.
  std::size_t quote = offset.find('\'');
  if (quote != std::string::npos) {
    offset[quote] = ':';
    quote = offset.find('\'', quote + 1);
    if (quote != std::string::npos)
      offset.erase(quote, 1);
  }

  if (datetime.size() <= 7)
    return t;
  std::string result = datetime.substr(0, 8);
  if (datetime.size() > 8)
    result += 'T' + datetime.substr(8, 2);
  if (datetime.size() > 10)
    result += TIME_SEPARATOR + datetime.substr(10, 2);
  if (datetime.size() > 12)
    result += TIME_SEPARATOR + datetime.substr(12, 2);
  return result + offset;
}

std::string RFC822ToISODateTime(std::string_view s)
{
  std::size_t comma = s.find(',');
  if (comma != std::string_view::npos)
    s.remove_prefix(comma + 1);
  std::string text = Trim(s);
  std::string_view rest = text;
  if (rest.empty())
    return "";
  // Each field is taken from the front of rest; the text is trimmed after it.
  auto trimRest = [&] {
    text = Trim(rest);
    rest = text;
  };

  int day = 0;
  if (!TakeNumber(rest, 1, 2, false, day))
    return "";
  trimRest();

  auto month = std::find_if(RFC822MonthString.begin(), RFC822MonthString.end(),
                            [&](std::string_view name) { return rest.starts_with(name); });
  if (month == RFC822MonthString.end())
    return "";
  rest.remove_prefix(3);
  trimRest();

  std::size_t yearDigits = LeadingDigits(rest);
  int year = 0;
  if (!TakeNumber(rest, 1, 4, false, year))
    return "";
  if (yearDigits == 2)
    year += 1900;
  trimRest();

  int hour = 0, minute = 0, second = 0;
  if (!TakeNumber(rest, 2, 2, false, hour) || !rest.starts_with(':'))
    return "";
  rest.remove_prefix(1);
  if (!TakeNumber(rest, 2, 2, true, minute))
    return "";
  if (rest.starts_with(':')) {
    rest.remove_prefix(1);
    if (!TakeNumber(rest, 2, 2, true, second))
      return "";
  }
  trimRest();

  std::string offset;
  if (rest.size() == 5 && (rest[0] == '+' || rest[0] == '-') && LeadingDigits(rest.substr(1)) == 4) {
    offset = std::string(rest.substr(0, 3)) + TIME_SEPARATOR + std::string(rest.substr(3, 2));
  } else {
    auto zone = std::find_if(RFC822ZoneInfo.begin(), RFC822ZoneInfo.end(),
                             [&](const TRFC822ZoneInfo &z) { return z.name == rest; });
    if (zone == RFC822ZoneInfo.end())
      return "";
    offset = zone->offsetstr;
  }

  int monthNumber = static_cast<int>(month - RFC822MonthString.begin()) + 1;
  return decstr(year, 4) + DATE_SEPARATOR + decstr(monthNumber, 2) + DATE_SEPARATOR +
         decstr(day, 2) + 'T' + decstr(hour, 2) + TIME_SEPARATOR + decstr(minute, 2) +
         TIME_SEPARATOR + decstr(second, 2) + offset;
}

bool TryStrToDateTimeExt(std::string_view S, TDatetime &Value, bool &UTC)
{
  Value = 0;
  UTC = false;
  return TryParse(S, Value, UTC, false);
}

}  // namespace qiv
