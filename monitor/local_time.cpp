/*
 * Reads the host clock into a LocalTime, with the year counted from 1 and the month from 1, and
 * formats parts of a date.
 */
#include "wd/monitor/local_time.h"

#include <ctime>

namespace wd::monitor {

LocalTime LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string ShortMonthName(int month) {
    std::tm tm{};
    tm.tm_mon = month - 1;
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%b", &tm);
    return std::string(buf, n);
}

std::string TwoDigits(int n) {
    std::string s = std::to_string(n);
    // Only a single character gets a leading zero: 7 gives "07", while 123 stays "123".
    return s.size() < 2 ? "0" + s : s;
}

} // namespace wd::monitor
