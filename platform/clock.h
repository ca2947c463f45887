// The system clock, read in the local time zone.
#pragma once

namespace qiv::platform {

// A moment of the system clock broken down in the local time zone.
struct LocalDateTime {
  int year = 0;
  int month = 0;        // 1 to 12
  int day = 0;          // 1 to 31
  int hour = 0;         // 0 to 23
  int minute = 0;       // 0 to 59
  int second = 0;       // 0 to 60 (a leap second, when the system reports one)
  int millisecond = 0;  // 0 to 999
  int dayofweek = 0;    // 0 for Sunday to 6 for Saturday
};

// The current local date and time, to the millisecond.
LocalDateTime LocalNow();

}  // namespace qiv::platform
