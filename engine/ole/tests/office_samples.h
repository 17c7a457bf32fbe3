#pragma once
// Documents of the writer's that the tests, the fuzz target's seeds and the benchmarks
// share, and the faults the tests inject into them.
#include "compound_file_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wd::engine::test {

// A macro pattern that the sample documents carry where no scanner looks.
extern const std::string kRawPattern;

std::string SampleText(size_t size, char seed);
ole::OleEntry SampleEntry(const std::string& name, uint8_t type, std::string data = {},
                          int32_t parent = 0);

// A Word 6/95 WordDocument stream whose version 1 macro table holds one clean macro, at
// offset 5000 (or 3000 in a stream small enough for the mini stream).
std::string Word6FibStream(bool small = false);

// Root, that WordDocument stream, a Data stream with the raw pattern, a storage with
// small streams, and enough entries for a directory of two sectors.
ole::OleFile SampleWord6Document(bool smallWordDocument = false);

// A VBA project of these module streams (name, bytes), under a Macros storage (Word 97)
// or _VBA_PROJECT_CUR (Excel 97).
std::string ProjectDocument(const std::vector<std::pair<std::string, std::string>>& modules,
                            bool macrosStorage = true);

// A fault of a written sample, and the open's verdict on it: 2 where the structure is not
// one and the whole-file search then finds the raw pattern.
struct SampleFault {
    const char* what;
    bool smallWordDocument;
    int16_t result;
    void (*damage)(ole::OleImage&);
};
const std::vector<SampleFault>& WriterFaults();

} // namespace wd::engine::test
