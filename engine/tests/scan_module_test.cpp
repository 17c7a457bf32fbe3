// The reference scan module of our tables: what it makes of each kind of file, and of a
// boot sector.
#include "module_fixtures.h"
#include "module_sandbox.h"

#include <cstring>

namespace wd::engine::test {
namespace {

using tables::Load16;
using tables::Load32;

// Builds a string of size bytes filled with fill, then writes the listed bytes from offset 0 on.
// The list must not be longer than size.
std::string Bytes(std::initializer_list<int> bytes, size_t size, char fill = 'p') {
    std::string s(size, fill);
    size_t i = 0;
    for (int b : bytes)
        s[i++] = static_cast<char>(b);
    return s;
}

// An EXE header: 2 paragraphs of header, entry CS:IP.
std::string Exe(uint16_t cs, uint16_t ip, size_t size, char first = 'M', char second = 'Z') {
    // Zeroes the first 32 bytes and writes the two marker bytes. The header-paragraphs word at 8
    // becomes 2, so the image starts at byte 32. IP goes at 20 and CS at 22. No length or page
    // fields are set, and size must be at least 32.
    std::string s(size, 'e');
    std::memset(s.data(), 0, 32);
    s[0] = first;
    s[1] = second;
    s[8] = 2;
    tables::Store16(reinterpret_cast<uint8_t*>(s.data()) + 20, ip);
    tables::Store16(reinterpret_cast<uint8_t*>(s.data()) + 22, cs);
    return s;
}

// fileType and objectKind are the bytes the module is expected to leave in the work buffer. entry
// is the expected absolute entry position.
struct FileCase {
    const char* name;
    const char* extension;
    std::string bytes;
    uint8_t fileType;
    uint8_t objectKind;
    int32_t entry; // -1: no window loaded
};

class ReferenceScanModule : public ModuleTest {
protected:
    // Each test starts from the set built from the scan_module code.
    void SetUp() override {
        ModuleTest::SetUp();
        LoadSet("scan_module");
    }
};

TEST_F(ReferenceScanModule, FirstPassClassifiesAndLoadsTheEntryWindow) {
    const std::string document = Bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, 3000);
    // Entries traced: E9 FD 01 jumps to 3 + 0x1FD = 0x200, and EB 10 to 2 + 0x10 = 0x12. For the
    // EXEs, 32 + CS*16 + IP gives 32 + 0x104 for 0x10:0x04. FFFF:0010 is 0x100000, which wraps to
    // 0 and so gives 32. 1000:0000 gives 32 + 0x10000, past the 5000-byte file.
    const FileCase cases[] = {
        {"plain COM", "COM", Bytes({0xB4, 0x09}, 1000), 1, 1, 0},
        {"COM in lower case", "com", Bytes({0xB4, 0x09}, 1000), 1, 1, 0},
        {"COM with a near jump", "COM", Bytes({0xE9, 0xFD, 0x01}, 3000), 1, 1, 0x200},
        {"COM with a short jump", "COM", Bytes({0xEB, 0x10}, 3000), 1, 1, 0x12},
        {"COM jumping past its end", "COM", Bytes({0xE9, 0xFF, 0x7F}, 3000), 1, 1, 0},
        {"COM jumping back before 100h", "COM", Bytes({0xEB, 0xFC}, 3000), 1, 1, 0},
        {"COM larger than the window", "COM", Bytes({0x90}, 20000), 1, 1, 0},
        {"EXE without its header", "EXE", Bytes({0xB8}, 500), 1, 1, 0},
        {"EXE", "EXE", Exe(0x0010, 0x0004, 10000), 2, 2, 32 + 0x104},
        {"EXE marked ZM", "OVL", Exe(0x0000, 0x0100, 5000, 'Z', 'M'), 2, 2, 32 + 0x100},
        {"EXE entry wrapping at 1 MB", "EXE", Exe(0xFFFF, 0x0010, 5000), 2, 2, 32},
        {"EXE entry past its end", "EXE", Exe(0x1000, 0, 5000), 2, 2, 32 + 0x10000},
        {"ActiveX control", "ocx", Exe(0, 0, 4000), 7, 0, -1},
        {"compound document", "DOC", document, 4, 0, 0},
        {"Java class", "CLA", Bytes({0xCA, 0xFE, 0xBA, 0xBE}, 800), 6, 0, -1},
        {"cabinet", "CAB", Bytes({'M', 'S', 'C', 'F'}, 800), 8, 0, -1},
        {"any other file", "TXT", Bytes({'h', 'i'}, 700), 0, 0, 0},
        {"a file shorter than a header", "COM", Bytes({0xC3}, 20), 1, 1, 0},
    };
    uint8_t* work = Work().data();
    int n = 0;
    // One after the other on the same buffer, as a scan goes from file to file.
    for (const FileCase& c : cases) {
        std::string path = "C:\\F" + std::to_string(n++);
        int32_t handle = OpenFile(path, c.bytes);
        // Only three extension bytes are copied. The lower-case "com" case must still count as a
        // COM.
        std::memcpy(work + kWorkExtensionOffset, c.extension, 3);
        // Mode 1 is the first pass. An empty result means the module faulted.
        std::optional<uint16_t> got = Scan(1, handle);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, 0) << c.name;
        EXPECT_EQ(work[kWorkFileTypeOffset], c.fileType) << c.name;
        EXPECT_EQ(work[kWorkObjectKindOffset], c.objectKind) << c.name;
        // Files shorter than the header, such as the 20-byte one, are expected zero-padded. This
        // also proves nothing is left over from the previous file in the shared buffer.
        std::string header = c.bytes.substr(0, kWorkHeaderSize);
        header.resize(kWorkHeaderSize, '\0');
        EXPECT_EQ(std::string(reinterpret_cast<char*>(work + kWorkHeaderOffset), kWorkHeaderSize),
                  header)
            << c.name;
        // Only the low 16 bits of the file size are compared.
        EXPECT_EQ(Load16(work + kWorkEntryAdjustOffset), c.bytes.size() & 0xFFFF) << c.name;
        EXPECT_EQ(Load16(work + kWorkStartOffset), kMatchOrigin) << c.name;
        // For kinds that load no window, the length must be 0 and the entry position is not
        // checked.
        if (c.entry < 0) {
            EXPECT_EQ(Load16(work + kWorkLengthOffset), 0) << c.name;
            continue;
        }
        EXPECT_EQ(static_cast<int32_t>(Load32(work + kWorkEntryPositionOffset)), c.entry) << c.name;
        // The window runs at most 6144 bytes from the entry. An entry at or past the end gives an
        // empty window and a length of 0. For example, the 20000-byte COM with entry 0 loads 6144
        // bytes.
        std::string window = static_cast<size_t>(c.entry) < c.bytes.size()
                                 ? c.bytes.substr(static_cast<size_t>(c.entry), 6144)
                                 : std::string();
        ASSERT_EQ(Load16(work + kWorkLengthOffset), window.size()) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(work + kWorkHeadSize + kMatchOrigin),
                              window.size()),
                  window)
            << c.name;
    }
}

// On a boot sector, and on any pass after the first, the module leaves the buffer as the
// library prepared it.
TEST_F(ReferenceScanModule, OtherModesLeaveTheBufferAlone) {
    uint8_t* work = Work().data();
    // A pattern that differs from byte to byte shows any write the module makes.
    for (size_t i = 0; i < kWorkBufferSize; ++i)
        work[i] = static_cast<uint8_t>(i * 7);
    tables::Store16(work + kWorkStartOffset, 0);
    tables::Store16(work + kWorkLengthOffset, 512);
    work[kWorkEmulatorEntryOffset] = 0; // the host sets it; the rest must stay
    std::vector<uint8_t> before(work, work + kWorkBufferSize);
    for (uint16_t mode : {2, 0, 3, 0xFFFF}) {
        std::optional<uint16_t> got = Scan(mode, 0x80, ModuleSubject::Drive);
        ASSERT_TRUE(got) << mode;
        EXPECT_EQ(*got, 0) << mode;
        // Only the emulator entry field may differ. It is stamped into the snapshot before the
        // whole buffer is compared.
        tables::Store32(before.data() + kWorkEmulatorEntryOffset, guest::kEmulatorEntry);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), work)) << mode;
    }
}

// A file that cannot be read fails the call rather than passing for clean.
TEST_F(ReferenceScanModule, UnreadableFileFailsTheCall) {
    // The first or the second read fails. Each run reopens the file and must fault rather than
    // report clean.
    for (int nth : {1, 2}) {
        int32_t handle = OpenFile("C:\\BAD.COM", Bytes({0x90}, 100));
        std::memcpy(Work().data() + kWorkExtensionOffset, "COM", 3);
        engine_.FailNth(REQ_READ, nth);
        EXPECT_FALSE(Scan(1, handle)) << "read " << nth;
        EXPECT_EQ(LastModuleFault(), ModuleFault::Exception);
    }
}

} // namespace
} // namespace wd::engine::test
