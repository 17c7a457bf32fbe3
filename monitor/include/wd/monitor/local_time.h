#pragma once
// The local date and time as the monitor formats it.
#include <string>

namespace wd::monitor {

// Month counts from 1.
struct LocalTime {
    int Year = 0, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};
LocalTime LocalNow();
// The C library's abbreviated name of a month (1 to 12) in the current locale.
std::string ShortMonthName(int month);
// Two digits, with a leading zero below 10.
std::string TwoDigits(int n);

} // namespace wd::monitor
