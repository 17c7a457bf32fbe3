#pragma once
// The resident size of this process, for benchmarks that count memory.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace wd::bench {

// Resident megabytes now: the second field of /proc/self/statm, in pages.
inline double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    size_t total = 0;
    size_t resident = 0;
    statm >> total >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// The most the process has had resident so far, in megabytes.
inline double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace wd::bench
