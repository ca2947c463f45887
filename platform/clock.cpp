#include "platform/clock.h"

#include <ctime>
#include <time.h>

namespace qiv::platform {

LocalDateTime LocalNow()
{
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  // Without zone information the time is better given in UTC than not at all.
  if (::localtime_r(&ts.tv_sec, &tm) == nullptr)
    ::gmtime_r(&ts.tv_sec, &tm);
  LocalDateTime now;
  now.year = tm.tm_year + 1900;
  now.month = tm.tm_mon + 1;
  now.day = tm.tm_mday;
  now.hour = tm.tm_hour;
  now.minute = tm.tm_min;
  now.second = tm.tm_sec;
  now.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  now.dayofweek = tm.tm_wday;
  return now;
}

}  // namespace qiv::platform
