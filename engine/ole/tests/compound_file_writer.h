#pragma once
// Compound files for the tests: a writer that lays out any set of storages and streams
// (512-byte sectors, small streams in the mini stream, an extra FAT list when the FAT
// needs more than 109 sectors), a reader that takes a real document apart into the same
// form so that it can be rebuilt with changed streams, and the faults the tests inject.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wd::engine::test::ole {

inline constexpr uint8_t kTypeEmpty = 0;
inline constexpr uint8_t kTypeStorage = 1;
inline constexpr uint8_t kTypeStream = 2;
inline constexpr uint8_t kTypeRoot = 5;
inline constexpr int32_t kNoLink = -1;

struct OleEntry {
    std::u16string name;
    uint8_t type = kTypeStream;
    std::string data;       // a stream's bytes
    int32_t parent = 0;     // the storage that holds it, when the tree is built
    int32_t left = kNoLink; // links as stored, when they are kept
    int32_t right = kNoLink;
    int32_t child = kNoLink;
    uint8_t color = 1; // black
    std::array<uint8_t, 16> clsid{};
    uint32_t stateBits = 0;
    std::array<uint8_t, 16> times{};
    std::string path; // "Macros/VBA/ThisDocument", as a reader found it
};

struct OleFile {
    std::vector<OleEntry> entries; // entry 0 is the root
    bool keepLinks = false;        // write the entries' links as they stand
    uint32_t cutoff = 4096;
    // The stream whose bytes open the file, right after the header (with the mini stream
    // around it when it lies there); 0 lays the streams out in the order of the entries.
    int32_t first = 0;
};

// Where the writer put things, for tests that damage them.
struct OleImage {
    std::string bytes;
    std::vector<std::vector<uint32_t>> chains; // per entry: its sectors, or mini sectors
    std::vector<uint8_t> inMini;               // per entry
    std::vector<uint32_t> fatSectors;
    std::vector<uint32_t> difatSectors;
    std::vector<uint32_t> directorySectors;
    std::vector<uint32_t> miniFatSectors;
    std::vector<uint32_t> miniStreamSectors;
};

OleImage WriteCompoundFile(const OleFile& file);

// A real document as entries with their data and links; throws on what it cannot read.
OleFile ReadCompoundFile(const std::string& bytes);

std::u16string Utf16(const std::string& latin1);
std::string Latin1(const std::u16string& name);

// The index of the entry of that path ("Macros/VBA/dir"), or -1.
int32_t FindEntry(const OleFile& file, const std::string& path);

// Faults in a written image.
void SetFatEntry(OleImage& image, uint32_t sector, uint32_t value);
void SetHeaderField(std::string& bytes, size_t offset, uint32_t value);
void SetDirField(OleImage& image, uint32_t entry, size_t offset, uint32_t value);

// Header offsets.
namespace ole_header {
inline constexpr size_t kFatCount = 0x2C;
inline constexpr size_t kDirStart = 0x30;
inline constexpr size_t kMiniFatStart = 0x3C;
inline constexpr size_t kDifatStart = 0x44;
} // namespace ole_header

} // namespace wd::engine::test::ole
