/*
 * Builds small compound-file samples for the OLE tests, and the list of faults the tests inject
 * into them. SampleText produces filler bytes. SampleEntry wraps a name, type, data and parent
 * into a directory entry. Word6FibStream writes a WordDocument stream with a macro table, and
 * SampleWord6Document places it among other streams and storages. ProjectDocument instead lays out
 * a VBA project and returns the written bytes. WriterFaults pairs each damage function, applied to
 * the written image, with the verdict the open is expected to give.
 */
#include "office_samples.h"

namespace wd::engine::test {

using namespace ole;

const std::string kRawPattern = "WD-OLE-TEST-RAW-PATTERN!";

// Each byte is seed plus ((i * 7 + i / 13) % 61), so values stay within seed..seed+60. For
// example, i = 13 gives (91 + 1) % 61 = 31, that is seed + 31.
std::string SampleText(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + (i * 7 + i / 13) % 61);
    return s;
}

// The name is stored as UTF-16. The parent is the index of the containing entry in
// OleFile::entries; the header's default is 0, the root.
OleEntry SampleEntry(const std::string& name, uint8_t type, std::string data, int32_t parent) {
    OleEntry e;
    e.name = Utf16(name);
    e.type = type;
    e.data = std::move(data);
    e.parent = parent;
    return e;
}

// A Word 6/95 FIB whose macro table lies at offset 5000 (or 3000 in a stream small enough
// for the mini stream): one clean macro.
std::string Word6FibStream(bool small) {
    // The 44-byte table (4 header bytes, a 24-byte entry and 16 trailing bytes) ends at 3044 in
    // the 3500-byte stream or 5044 in the 6000-byte one, so it always fits.
    const uint32_t at = small ? 3000 : 5000;
    std::string s = SampleText(small ? 3500 : 6000, 'A');
    // Writes v little-endian at byte offset at. This parameter shadows the outer table offset.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
    };
    // The first two bytes read as the little-endian value 0xA5DC.
    s[0] = '\xDC';
    s[1] = '\xA5';
    // Clears the flags word at 10, whose low bit the scan tests read as the template bit.
    s[10] = 0;
    s[11] = 0;
    // Version 1, one macro of 100 bytes at 4000, a short string table, a name list.
    std::string table = std::string("\xFF\x01\x01\x00", 4);
    std::string entry(24, '\0');
    entry[0] = '\x55';
    entry[4] = entry[5] = entry[6] = entry[7] = '\xFF';
    entry[12] = 100;
    entry[20] = static_cast<char>(2000 & 0xFF);
    entry[21] = static_cast<char>(2000 >> 8);
    table += entry + std::string("\x10\x02\x00\x11\x01\x00\x00\x00\x04MAIN\x00\x40", 16);
    s.replace(at, table.size(), table);
    // The FIB records the table's offset at 280, its length at 284 and its end at 288.
    put32(280, at);
    put32(284, static_cast<uint32_t>(table.size()));
    put32(288, at + static_cast<uint32_t>(table.size()));
    return s;
}

// Root, a Word 6/95 WordDocument in big sectors, a Data stream that carries a macro
// pattern where no scanner looks, a storage with small streams, and enough entries for a
// directory of two sectors.
OleFile SampleWord6Document(bool smallWordDocument) {
    OleFile f;
    // Entry indices matter: 1 is WordDocument, whose sector chain the faults damage as chains[1].
    // 4 is ObjectPool, the parent of _1 and _2. Seven 128-byte entries overflow one 512-byte
    // directory sector.
    f.entries.push_back(SampleEntry("Root Entry", kTypeRoot));
    f.entries.push_back(
        SampleEntry("WordDocument", kTypeStream, Word6FibStream(smallWordDocument)));
    std::string data = SampleText(700, 'a');
    // Places the raw pattern at offset 300 of the 700-byte Data stream.
    data.replace(300, kRawPattern.size(), kRawPattern);
    f.entries.push_back(SampleEntry("Data", kTypeStream, data));
    f.entries.push_back(SampleEntry("\x05SummaryInformation", kTypeStream, SampleText(400, 'S')));
    f.entries.push_back(SampleEntry("ObjectPool", kTypeStorage));
    // 90 bytes stays below the mini-stream cutoff, while 5000 bytes goes to big sectors.
    f.entries.push_back(SampleEntry("_1", kTypeStream, SampleText(90, 'x'), 4));
    f.entries.push_back(SampleEntry("_2", kTypeStream, SampleText(5000, 'y'), 4));
    return f;
}

std::string ProjectDocument(const std::vector<std::pair<std::string, std::string>>& modules,
                            bool macrosStorage) {
    OleFile f;
    f.entries.push_back(SampleEntry("Root Entry", kTypeRoot));
    // Parent indices chain the storages: the top storage is entry 1 under the root, VBA (entry 2)
    // sits under it, and dir, _VBA_PROJECT and every module sit under VBA.
    f.entries.push_back(
        SampleEntry(macrosStorage ? "Macros" : "_VBA_PROJECT_CUR", kTypeStorage, {}, 0));
    f.entries.push_back(SampleEntry("VBA", kTypeStorage, {}, 1));
    f.entries.push_back(SampleEntry("dir", kTypeStream, std::string(300, 'd'), 2));
    f.entries.push_back(SampleEntry("_VBA_PROJECT", kTypeStream, std::string(700, 'p'), 2));
    for (const auto& [name, bytes] : modules)
        f.entries.push_back(SampleEntry(name, kTypeStream, bytes, 2));
    return WriteCompoundFile(f).bytes;
}

namespace {

// Leaves the image untouched, for the two baseline rows.
void None(OleImage&) {}

void SetMini(OleImage& i, uint32_t mini, uint32_t value) {
    // Byte offset of mini FAT entry mini. Each 512-byte FAT sector holds 128 four-byte entries,
    // and sector n starts at (n + 1) * 512 because the header fills the first 512 bytes. For
    // example, mini = 130 selects miniFatSectors[1] and entry 2, at (s + 1) * 512 + 8.
    const size_t at = (i.miniFatSectors[mini / 128] + 1) * 512 + (mini % 128) * 4;
    for (int k = 0; k < 4; ++k)
        i.bytes[at + k] = static_cast<char>(value >> (8 * k));
}

} // namespace

const std::vector<SampleFault>& WriterFaults() {
    // Built once on first call. Verdict -3 marks the undamaged documents, 2 marks structures the
    // open falls back from, and -4 marks headers it rejects. chains[1] is the WordDocument
    // stream's chain, in big sectors or, for the rows with true, in mini sectors.
    static const std::vector<SampleFault> faults = {
        // The clean documents: their one macro holds no pattern.
        {"the writer's document", false, -3, None},
        {"the writer's document, mini stream", true, -3, None},
        // A structure that is not one falls back to the whole-file search.
        {"a directory sector that points to itself", false, 2,
         [](OleImage& i) { SetFatEntry(i, i.directorySectors[0], i.directorySectors[0]); }},
        {"a directory of two sectors in a cycle", false, 2,
         [](OleImage& i) { SetFatEntry(i, i.directorySectors[1], i.directorySectors[0]); }},
        {"a macro table behind a sector that points to itself", false, 2,
         [](OleImage& i) { SetFatEntry(i, i.chains[1][0], i.chains[1][0]); }},
        {"a macro table behind a cycle", false, 2,
         [](OleImage& i) { SetFatEntry(i, i.chains[1][1], i.chains[1][0]); }},
        {"a chain that leaves the file", false, 2,
         [](OleImage& i) { SetFatEntry(i, i.chains[1][0], 0x00100000); }},
        {"a chain that ends in a free sector", false, 2,
         [](OleImage& i) { SetFatEntry(i, i.chains[1][0], 0xFFFFFFFF); }},
        {"a file cut after its directory", false, 2,
         [](OleImage& i) { i.bytes.resize((i.directorySectors.back() + 2) * 512 - 100); }},
        {"a FAT count of 0", false, 2,
         [](OleImage& i) { SetHeaderField(i.bytes, ole_header::kFatCount, 0); }},
        {"a negative directory start", false, 2,
         [](OleImage& i) { SetHeaderField(i.bytes, ole_header::kDirStart, 0xFFFFFFFE); }},
        {"a directory start past the end", false, 2,
         [](OleImage& i) { SetHeaderField(i.bytes, ole_header::kDirStart, 0x7FFFFF); }},
        {"a FAT sector past the end", false, 2,
         [](OleImage& i) { SetHeaderField(i.bytes, 0x4C, 0x00200000); }},
        {"no mini FAT while small streams exist", true, 2,
         [](OleImage& i) { SetHeaderField(i.bytes, ole_header::kMiniFatStart, 0xFFFFFFFE); }},
        {"a mini FAT sector that points to itself", true, 2,
         [](OleImage& i) { SetFatEntry(i, i.miniFatSectors[0], i.miniFatSectors[0]); }},
        {"a mini-stream sector that points to itself", true, 2,
         [](OleImage& i) { SetFatEntry(i, i.miniStreamSectors[0], i.miniStreamSectors[0]); }},
        {"a mini sector that points to itself", true, 2,
         [](OleImage& i) { SetMini(i, i.chains[1][0], i.chains[1][0]); }},
        {"a mini sector that points past the mini FAT", true, 2,
         [](OleImage& i) { SetMini(i, i.chains[1][0], 0x00FFFFFF); }},
        {"a wrong signature", false, -4, [](OleImage& i) { i.bytes[7] = 'X'; }},
        {"a FAT count above the file size", false, -4,
         [](OleImage& i) { SetHeaderField(i.bytes, ole_header::kFatCount, 0x7FFFFFFF); }},
        {"a file shorter than the header", false, -4, [](OleImage& i) { i.bytes.resize(60); }},
    };
    // The resize row keeps the file up to (last directory sector + 2) * 512 - 100, which drops the
    // final 100 bytes of the last directory sector.
    return faults;
}

} // namespace wd::engine::test
