#pragma once
// The inert test viruses of the shipped tables, one for each way a file is repaired, and
// the infected copies of clean programs that the tests and benchmarks build at run time.
// A "virus" here is a block of plain text and filler put where a file virus would put
// its body: nothing in it replicates or does anything when run.
#include <cstdint>
#include <string>
#include <vector>

namespace wd::tables::testviruses {

struct TestVirus {
    const char* name;     // the signature's name in the shipped tables
    const char* fileName; // the infected copy's name
    const char* host;     // the clean program it infects: CLEAN.COM, CLEAN.EXE, CLEAN512.EXE
    uint32_t scanStatus;  // a scan's status
    uint32_t cleanStatus; // a cleaning's status: 0 removed, 48 cannot be removed
    std::string (*infect)(const std::string& clean);
};

const std::vector<TestVirus>& All();

// The standard anti-virus test file, put together from two halves.
std::string EicarTestFile();

} // namespace wd::tables::testviruses
