// Feeds arbitrary bytes to every date reader, and the first bytes as raw
// numbers to the day-number conversions. Every call must end, and a value the
// parser accepts must convert back to an in-range calendar time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/dates.h"

namespace {

void CheckCalendar(qiv::TDatetime v)
{
  int y, m, d, h, mi, s, ms;
  qiv::jdtodate(v, y, m, d, h, mi, s, ms);
  if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      s < 0 || s > 59 || ms != 0)
    std::abort();
  (void)qiv::DateTimeToStrExt(v, true);
  (void)qiv::DateToStr(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string_view text(reinterpret_cast<const char *>(data), size);

  qiv::TDatetime value = 0;
  bool utc = false;
  if (qiv::TryStrToDateTimeExt(text, value, utc))
    CheckCalendar(value);
  (void)qiv::AdobeDateToISODate(text);
  (void)qiv::RFC822ToISODateTime(text);
  for (bool strict : {false, true}) {
    (void)qiv::IsValidISODateTimeString(text, strict);
    int a, b, c, d, e;
    (void)qiv::IsValidISODateStringExt(text, strict, a, b, c);
    (void)qiv::IsValidISOTimeStringExt(text, strict, a, b, c, d, e);
  }

  if (size >= 8) {
    std::uint64_t raw;
    std::memcpy(&raw, data, 8);
    double jd;
    std::memcpy(&jd, data, 8);
    CheckCalendar(jd);
    int y, m, d, h, mi, s;
    qiv::UNIXToDateTime(static_cast<std::int64_t>(raw), y, m, d, h, mi, s);
    qiv::JulianToGregorian(static_cast<std::int64_t>(raw), y, m, d);
    if (qiv::TryFileTimeToDateTimeExt(raw, value, utc))
      CheckCalendar(value);
  }
  if (size >= 28) {
    int parts[7];
    std::memcpy(parts, data, sizeof parts);
    if (qiv::TryEncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6],
                               value))
      (void)qiv::DateTimeToStr(value);
    (void)qiv::GetISODateTimeString(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], true);
  }
  return 0;
}
