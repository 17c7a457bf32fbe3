#pragma once
// Harmless objects of the kinds the name tables list, made here so that the shipped
// tables and the tests have real files to know: Java class files (an empty applet class)
// and cabinet files (an INF text and a data file, stored). Each is built to an exact size
// with bytes that follow from its name, so the same call always gives the same file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wd::tables {

// A class `className` extending java/applet/Applet with a constructor, padded to `size`
// bytes by an attribute that class loaders skip. Throws std::invalid_argument when size
// is below the smallest such class.
std::vector<uint8_t> JavaClassSample(const std::string& className, size_t size);

// A cabinet of one uncompressed folder holding `infName` (a short INF text) and a data
// file whose length makes the cabinet `size` bytes. Throws std::invalid_argument when size
// is too small.
std::vector<uint8_t> CabinetSample(const std::string& infName, size_t size);

// The samples the shipped tables list, by file name.
struct SampleFile {
    const char* fileName;
    size_t size;
};
inline constexpr SampleFile kShippedSamples[] = {
    {"WdVandalApplet.class", 8193}, {"WdNamedApplet.class", 3000}, {"WdOddObject.class", 1500},
    {"WdVandalControl.cab", 20000}, {"WdVandalBundle.cab", 16384},
};

// The bytes of a shipped sample: a class file for ".class", a cabinet otherwise.
std::vector<uint8_t> ShippedSample(const SampleFile& sample);

} // namespace wd::tables
