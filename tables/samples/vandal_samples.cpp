/*
 * Builds byte-exact Java class files and cabinet files of a requested size, with content that
 * depends only on a name. Writer appends big- and little-endian fields to one growing byte vector
 * in call order. Filler turns a name into repeatable printable padding, and CabChecksum computes
 * the checksum of each cabinet data block. JavaClassSample writes a fixed class body and then one
 * padding attribute sized to reach the total. CabinetSample first chooses how many data blocks it
 * needs, then writes the header, the folder, two file entries and the blocks. ShippedSample
 * chooses between the two by file extension.
 */
#include "vandal_samples.h"

#include <algorithm>
#include <stdexcept>

namespace wd::tables {
namespace {

// Nothing is seeked or patched afterwards, so callers must write every field in exactly the order
// the format lays them out.
class Writer {
public:
    void U8(uint8_t v) { bytes.push_back(v); }
    // High byte first: 0x1234 gives 12 34, and U32be(0xCAFEBABE) gives CA FE BA BE.
    void U16be(uint16_t v) {
        U8(static_cast<uint8_t>(v >> 8));
        U8(static_cast<uint8_t>(v));
    }
    void U32be(uint32_t v) {
        U16be(static_cast<uint16_t>(v >> 16));
        U16be(static_cast<uint16_t>(v));
    }
    // Low byte first: 0x1234 gives 34 12.
    void U16le(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32le(uint32_t v) {
        U16le(static_cast<uint16_t>(v));
        U16le(static_cast<uint16_t>(v >> 16));
    }
    // Appends the raw characters only, with no length or terminator; callers add whichever the
    // format needs.
    void Text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    // A constant-pool Utf8 entry: a tag byte, a big-endian 16-bit length, then the bytes.
    void Utf8Entry(const std::string& s) {
        U8(1); // CONSTANT_Utf8
        U16be(static_cast<uint16_t>(s.size()));
        Text(s);
    }

    std::vector<uint8_t> bytes;
};

// Filler that differs from sample to sample: printable text from a generator seeded
// with the name, so every sample has CRCs of its own.
std::vector<uint8_t> Filler(const std::string& seedText, size_t count) {
    // Hashes each byte of the name into the starting state with xor-then-multiply, so one name
    // always yields one sequence.
    uint32_t state = 2166136261u;
    for (char c : seedText)
        state = (state ^ static_cast<uint8_t>(c)) * 16777619u;
    static const char kAlphabet[] = "WDTEST inert sample abcdefghijklmnopqrstuvwxyz0123456789\n";
    std::vector<uint8_t> out(count);
    for (auto& b : out) {
        // Linear congruential step; only the top 8 bits of the state choose the character.
        state = state * 1664525u + 1013904223u;
        // Subtracting 1 drops the string's terminating NUL, so only the alphabet's letters,
        // digits, spaces and newline are ever chosen.
        b = static_cast<uint8_t>(kAlphabet[(state >> 24) % (sizeof kAlphabet - 1)]);
    }
    return out;
}

// The checksum of a cabinet's data block, over its data and then its two size words.
uint32_t CabChecksum(const uint8_t* p, size_t n, uint32_t seed) {
    // XORs whole 4-byte groups into the seed as little-endian words. The 1 to 3 leftover bytes are
    // packed first-byte-highest instead: a tail of 01 02 03 gives last = 0x010203. An empty input
    // returns the seed.
    uint32_t sum = seed;
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        sum ^= static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8 |
               static_cast<uint32_t>(p[i + 2]) << 16 | static_cast<uint32_t>(p[i + 3]) << 24;
    uint32_t last = 0;
    switch (n % 4) {
    case 3:
        last |= static_cast<uint32_t>(p[i++]) << 16;
        [[fallthrough]];
    case 2:
        last |= static_cast<uint32_t>(p[i++]) << 8;
        [[fallthrough]];
    case 1:
        last |= p[i];
        break;
    default:
        break;
    }
    return sum ^ last;
}

// Sizes of the cabinet's fixed records: header, folder entry, file entry before its name, and data
// block header; a block holds at most kCabBlockBytes data bytes.
constexpr size_t kCabHeaderSize = 36;
constexpr size_t kCabFolderSize = 8;
constexpr size_t kCabFileHeadSize = 16;
constexpr size_t kCabDataHeadSize = 8;
constexpr size_t kCabBlockBytes = 32768;
constexpr uint16_t kDosDate1998 = (18 << 9) | (12 << 5) | 14; // 14 December 1998
// Hour 12 in bits 11 to 15, with minutes and seconds zero.
constexpr uint16_t kDosNoon = 12 << 11;

} // namespace

std::vector<uint8_t> JavaClassSample(const std::string& className, size_t size) {
    Writer w;
    w.U32be(0xCAFEBABE);
    w.U16be(0);                        // minor version
    w.U16be(49);                       // major version: no stack maps needed
    w.U16be(11);                       // constant pool entries + 1
    w.Utf8Entry(className);            // 1
    w.U8(7), w.U16be(1);               // 2 this class
    w.Utf8Entry("java/applet/Applet"); // 3
    w.U8(7), w.U16be(3);               // 4 super class
    w.Utf8Entry("<init>");             // 5
    w.Utf8Entry("()V");                // 6
    w.U8(12), w.U16be(5), w.U16be(6);  // 7 name and type
    w.U8(10), w.U16be(4), w.U16be(7);  // 8 the super class's constructor
    w.Utf8Entry("Code");               // 9
    w.Utf8Entry("WdPadding");          // 10
    w.U16be(0x0021);                   // public, super
    w.U16be(2);
    w.U16be(4);
    w.U16be(0); // interfaces
    w.U16be(0); // fields
    w.U16be(1); // methods: public <init>()V { super(); }
    w.U16be(0x0001);
    w.U16be(5);
    w.U16be(6);
    w.U16be(1);
    w.U16be(9);
    // Code attribute length: 2 max stack + 2 max locals + 4 code length + 5 code bytes + 2
    // exception count + 2 attribute count = 17.
    w.U32be(17);
    w.U16be(1); // max stack
    w.U16be(1); // max locals
    w.U32be(5);
    for (uint8_t op : {0x2A, 0xB7, 0x00, 0x08, 0xB1}) // aload_0; invokespecial #8; return
        w.U8(op);
    w.U16be(0); // exception table
    w.U16be(0); // code attributes
    w.U16be(1); // class attributes: the padding
    // Adds the padding attribute's 2-byte name index and 4-byte length. For the 14-character name
    // WdVandalApplet, fixed is 149, so a size of 8193 leaves 8044 filler bytes.
    size_t fixed = w.bytes.size() + 6;
    if (size < fixed)
        throw std::invalid_argument("a class file needs at least " + std::to_string(fixed) +
                                    " bytes");
    // Name index 10 refers to the "WdPadding" constant.
    w.U16be(10);
    w.U32be(static_cast<uint32_t>(size - fixed));
    auto pad = Filler(className, size - fixed);
    w.bytes.insert(w.bytes.end(), pad.begin(), pad.end());
    return w.bytes;
}

std::vector<uint8_t> CabinetSample(const std::string& infName, size_t size) {
    const std::string dataName = "wdtest.dat";
    const std::string inf = "[version]\r\nsignature=\"$CHICAGO$\"\r\n"
                            "; WD test object: inert, known by its checksums only\r\n";
    // Two file entries, each 16 fixed bytes plus the name and its NUL. For "edge.inf" this is 32 +
    // 9 + 11 = 52, so fixed is 36 + 8 + 52 = 96.
    size_t names = kCabFileHeadSize * 2 + infName.size() + 1 + dataName.size() + 1;
    size_t fixed = kCabHeaderSize + kCabFolderSize + names;
    // The data blocks' heads depend on how many blocks the data needs: the fewest that
    // hold it, the data shared out evenly among them.
    size_t content = 0;
    size_t blocks = 1;
    // Tries 1, 2, … blocks, each costing an 8-byte head, and stops at the first count whose
    // capacity holds the rest. At size 96 + 8 + 32769, one block leaves 32769 bytes, which is too
    // many, so two blocks carry 32761.
    for (;; ++blocks) {
        if (size < fixed + blocks * kCabDataHeadSize + inf.size())
            throw std::invalid_argument("a cabinet needs more than " + std::to_string(size) +
                                        " bytes");
        content = size - fixed - blocks * kCabDataHeadSize;
        if (content <= blocks * kCabBlockBytes)
            break;
    }
    std::vector<uint8_t> data(inf.begin(), inf.end());
    // Never negative: the loop has already thrown unless the content covers the INF text.
    auto filler = Filler(infName, content - inf.size());
    data.insert(data.end(), filler.begin(), filler.end());

    Writer w;
    w.Text("MSCF");
    w.U32le(0);
    w.U32le(static_cast<uint32_t>(size));
    w.U32le(0);
    // File entries start right after the header and the single folder.
    w.U32le(static_cast<uint32_t>(kCabHeaderSize + kCabFolderSize)); // first file entry
    w.U32le(0);
    w.U8(3); // version 1.3
    w.U8(1);
    w.U16le(1); // folders
    w.U16le(2); // files
    w.U16le(0); // flags
    w.U16le(0x5744);
    w.U16le(0);
    w.U32le(static_cast<uint32_t>(fixed)); // the folder's first data block
    w.U16le(static_cast<uint16_t>(blocks));
    w.U16le(0); // stored, no compression
    uint32_t offset = 0;
    // Offsets count within the folder's uncompressed data, so the data file starts right after the
    // INF text.
    for (const auto& [name, length] :
         {std::pair{infName, inf.size()}, std::pair{dataName, content - inf.size()}}) {
        w.U32le(static_cast<uint32_t>(length));
        w.U32le(offset);
        w.U16le(0);
        w.U16le(kDosDate1998);
        w.U16le(kDosNoon);
        w.U16le(0x20); // archive
        w.Text(name);
        w.U8(0);
        offset += static_cast<uint32_t>(length);
    }
    size_t at = 0;
    for (size_t b = 0; b < blocks; ++b) {
        // The first content % blocks blocks get one extra byte: 32761 over 2 blocks gives 16381
        // and 16380.
        size_t n = content / blocks + (b < content % blocks ? 1 : 0);
        uint8_t sizes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
        // The data checksum seeds the checksum of the four size bytes, matching the order
        // CabChecksum's comment gives.
        uint32_t sum = CabChecksum(sizes, 4, CabChecksum(data.data() + at, n, 0));
        w.U32le(sum);
        w.U16le(static_cast<uint16_t>(n));
        w.U16le(static_cast<uint16_t>(n));
        w.bytes.insert(w.bytes.end(), data.begin() + static_cast<long>(at),
                       data.begin() + static_cast<long>(at + n));
        at += n;
    }
    return w.bytes;
}

std::vector<uint8_t> ShippedSample(const SampleFile& sample) {
    std::string name = sample.fileName;
    // The name must contain a dot; otherwise dot is npos and substr(npos) throws
    // std::out_of_range.
    size_t dot = name.rfind('.');
    std::string stem = name.substr(0, dot);
    if (name.substr(dot) == ".class")
        return JavaClassSample(stem, sample.size);
    return CabinetSample(stem + ".inf", sample.size);
}

} // namespace wd::tables
