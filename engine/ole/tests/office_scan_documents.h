#pragma once
// Infected documents of every kind that the Office document scan removes, built on the
// outside documents: for the scan's tests, the fuzz target's seeds and the benchmark.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wd::engine::test {

// The pattern the documents' macros carry, and the name-record text of the Excel 5/95
// build with the pattern cut from it.
extern const std::string kOfficeScanPattern;
std::string OfficeNamePattern();
// The key that the infected Word 6/95 macro's code is stored under (each byte XOR key).
inline constexpr uint8_t kWord6InfectedKey = 0x5A;

struct InfectedDocument {
    std::string name;
    std::string base; // the outside document it was built on
    std::string bytes;
    uint32_t macros = 0;     // what the whole-document mode counts
    bool wholeCleans = true; // the whole-document mode takes the virus out
};

// Every kind, from the documents in folder (office/ of the fixtures); none when absent.
std::vector<InfectedDocument> InfectedDocuments(const std::filesystem::path& folder);
// One small document of each kind, for tests that clean them many times: Word 97, Word 6,
// Excel 5/95 and Excel 97, their infected macros carrying pattern (of which the macro
// table matches the first 24 bytes).
std::vector<InfectedDocument>
SmallInfectedDocuments(const std::filesystem::path& folder,
                       const std::string& pattern = kOfficeScanPattern);

// 60279.doc with modules MODA (infected, or clean) and MODB and a table of three macros,
// two of them MODA's; the template bit set when asked.
std::string Word97TwoModules(const std::string& base, bool infected, bool templateBit = false);
// A Word 6/95 document whose table holds count infected macros.
std::string Word6ManyInfected(const std::string& base, int count);

} // namespace wd::engine::test
