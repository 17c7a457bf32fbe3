// The name tables and the vandal checks: the CRC-32 routine, the loader over files the
// compiler builds and files put together from its pieces, functions 14, 15 and 17.
#include "crc32.h"
#include "debug_log.h"
#include "debug_log_fixture.h"
#include "fake_engine.h"
#include "library_state.h"
#include "name_table_builder.h"
#include "name_tables.h"
#include "table_fixtures.h"

#include "wd/platform/registry.h"
#include "wd/tables/crc32.h"
#include "wd/tables/name_table_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "test_env.h"

namespace wd::engine::test {
namespace {

using tables::VandalSource;

// The file check opens the object at this one path, so each CheckFile call puts its object here
// before function 17 runs.
constexpr char kObjectPath[] = "C:\\NET\\OBJECT.BIN";

using tables::Bytes;

// Bytes of an object, different for every seed.
std::string Object(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    // Each seed picks a different starting state. The +1 keeps seed 0 from starting at 0: its
    // state starts at 1.
    uint32_t state = seed * 2654435761u + 1;
    for (auto& c : out) {
        // Each byte takes one linear congruential step and keeps bits 23 to 30 of the state (the
        // shift by 23, then the cast to char). The bytes look scattered, but the same seed and
        // size always give the same object, so a test can build it twice and get a match.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return out;
}

// Builds a name-table source whose CRCs match the object: the whole CRC covers every byte, and the
// first CRC covers at most 8,192 bytes. For a 100-byte object both cover the same 100 bytes. For
// 9,000 bytes the first covers only bytes 0 to 8,191. A table of 2 puts the entry in the second
// names file.
VandalSource Vandal(const std::string& name, uint16_t kind, const std::string& object,
                    uint32_t flags = 0, int table = 1) {
    VandalSource v;
    v.name = name;
    v.kind = kind;
    v.flags = flags;
    v.table = table;
    const auto* p = reinterpret_cast<const uint8_t*>(object.data());
    v.crcWhole = tables::Crc32(p, object.size());
    // Tests that want a mismatch flip a bit of crcWhole after this call, so crcFirst still
    // matches.
    v.crcFirst = tables::Crc32(p, std::min<size_t>(object.size(), 8192));
    v.hasCrc = true;
    return v;
}

// Reads the loaded table's raw bytes as entries. It is valid only after a load, and only for
// indices below NameCount.
const NameEntry* Entries(const TableSet& set = Library.Tables) {
    return reinterpret_cast<const NameEntry*>(set.NameTable.data());
}

// A snapshot of one check call: its status, the reported name, the flags and the handle, taken
// before the ScanCall goes away.
struct Verdict {
    uint32_t status;
    std::string name; // the 20 bytes of the name buffer, up to the first NUL
    uint32_t flags;
    int32_t handle;
};

class NameTables : public ::testing::Test {
protected:
    void SetUp() override { ResetEngineForTest(); }

    // Installs a small table set with the given name entries and runs function 0. Error holds the
    // step function 0 stopped at, as the step-848 test shows, and 1024 is what a full load reports
    // here. An ASSERT failure leaves this helper early but not the test that called it.
    void LoadWith(std::vector<VandalSource> vandals) {
        tables::TableSource src = SmallSource();
        src.vandals = std::move(vandals);
        InstallSet(BuildSet(src));
        ScanCall init(SF_INIT);
        init.Run();
        ASSERT_EQ(init.block.Status, status::kClean);
        ASSERT_EQ(init.request.Error, 1024);
    }

    // Function 17 on an object; the flags are preset to tell whether the call set them.
    Verdict CheckFile(const std::string& object) {
        engine.AddFile(kObjectPath, object);
        ScanCall call(SF_CHECK_FILE);
        std::strcpy(call.fileName, kObjectPath);
        // A clean result leaves this pattern in place. That is how the cases tell "flags
        // untouched" apart from "flags set to 0".
        call.block.Flags = 0xDDDDDDDD;
        call.Run();
        return {call.block.Status, call.virusName, call.block.Flags, call.block.Handle};
    }

    // The object is taken by value, so the address put in ParamA stays valid for the whole of Run.
    // ParamB carries the size.
    Verdict CheckBuffer(std::string object) {
        ScanCall call(SF_CHECK_BUFFER);
        call.block.ParamA = reinterpret_cast<uintptr_t>(object.data());
        call.block.ParamB = static_cast<uint32_t>(object.size());
        call.block.Flags = 0xDDDDDDDD;
        call.Run();
        return {call.block.Status, call.virusName, call.block.Flags, call.block.Handle};
    }

    // The fake engine is shared by every test; SetUp resets it through ResetEngineForTest.
    FakeEngine& engine = FakeEngine::Get();
};

TEST(Crc32, RegisterUpdate) {
    const uint8_t text[] = "xxabcdef";
    // The arguments are the buffer, an offset, a length and a running value: offset 2 and length 3
    // select "abc" from "xxabcdef". The result is not inverted, so the test applies ~ to compare
    // it with the standard CRC.
    uint32_t abc = Crc32Update(text, 2, 3, 0);
    EXPECT_EQ(~abc, 0x352441C2u); // the standard CRC-32 of "abc"
    // A running value of 0 gives the same result as 0xFFFFFFFF, so 0 is taken as the usual start
    // value.
    EXPECT_EQ(Crc32Update(text, 2, 3, 0xFFFFFFFF), abc);
    // Passing the "abc" result on as the running value and adding "def" at offset 5 gives the CRC
    // of "abcdef", so a file can be fed in pieces.
    EXPECT_EQ(~Crc32Update(text, 5, 3, abc), 0x4B8E39EFu); // of "abcdef"
    // A running value of 0 starts again.
    EXPECT_EQ(Crc32Update(text, 0, 0, 0), 0xFFFFFFFFu);
    // With a length of 0, any nonzero running value comes back unchanged.
    EXPECT_EQ(Crc32Update(text, 0, 0, 0x12345678), 0x12345678u);
}

// Files put together from the compiler's pieces, loaded directly with a proof made for
// them.
TEST_F(NameTables, Loader) {
    const VandalSource a = Vandal("Alpha", 1, Object(100, 1));
    const VandalSource b = Vandal("Beta", 3, Object(200, 2));
    // A names file has a 48-byte section header followed by 44-byte records. The later substr(48)
    // and substr(48, 44) calls cut along those sizes.
    const std::string names = tables::NameTableFile({a, b});
    const std::string other =
        tables::SectionHeader(tables::kMacroSectionType, 64, 1) + std::string(64, 'm');
    std::string badCheck = names;
    // Flips a bit in byte 30 of the first record, leaving the header as it was.
    badCheck[48 + 30] ^= 0x01;
    std::string wrongMagic = names;
    wrongMagic[3] = 'X';
    // One such file holds 40,000 entries, so two give 80,000. That passes 65,535, the most a
    // uint16_t count can hold.
    std::string big = tables::SectionHeader(2, 44, 40000) + std::string(40000 * 44, '\0');

    // Signed hashes both files as given. SecondUnsigned leaves the second role's hash unset.
    // FirstOther signs content that differs from the first file by one byte.
    enum class Proof { Signed, SecondUnsigned, FirstOther };
    struct Case {
        const char* what;
        std::optional<std::string> first;
        std::optional<std::string> second;
        int result;
        uint32_t status;
        uint16_t count;
        Proof proof = Proof::Signed;
    };
    // The fourth SectionHeader argument, where given, is the section's byte size. In the wrapping
    // case, 97,612,894 records of 44 bytes come to 4,294,967,336 bytes, which is 40 after wrapping
    // at 2^32. That exactly matches the 40 bytes that follow, so only the loader's overflow check
    // can reject it. A result of 1 with status 0 is success; status 16 marks a file whose hash is
    // not the one signed.
    const Case cases[] = {
        {"the first file alone", names, {}, 1, 0, 2},
        {"both files", names, tables::NameTableFile({a}), 1, 0, 3},
        {"neither file", {}, {}, 1, 0, 0},
        {"names after another section", other + names, {}, 1, 0, 2},
        {"no names section, the walk ending at the file's end", other, names, 1, 0, 2},
        {"an empty names section", tables::NameTableFile({}), {}, 1, 0, 0},
        {"a wrong magic", wrongMagic, {}, 0, 1, 0},
        {"a header cut short", names.substr(0, 30), {}, 0, 1, 0},
        {"a wrong magic after the first section", other + wrongMagic, {}, 0, 1, 0},
        {"a section smaller than its header",
         tables::SectionHeader(1, 64, 0, 40) + names,
         {},
         0,
         1,
         0},
        {"records of 40 bytes",
         tables::SectionHeader(2, 40, 1) + std::string(40, 'r'),
         {},
         0,
         1,
         0},
        {"more records than the section holds",
         tables::SectionHeader(2, 44, 3, 48 + 88) + names.substr(48) + names.substr(48, 44),
         {},
         0,
         1,
         0},
        {"more records than the file holds",
         tables::SectionHeader(2, 44, 3) + names.substr(48),
         {},
         0,
         1,
         0},
        {"a byte count that wraps at 32 bits",
         tables::SectionHeader(2, 44, 97612894, 48 + 40) + std::string(40, 'r'),
         {},
         0,
         1,
         0},
        {"a record whose check word fails", badCheck, {}, 0, 1, 0},
        {"more than 65,535 entries in both", big, big, 0, 1, 0},
        {"a second file that is not signed", names, names, 0, 16, 0, Proof::SecondUnsigned},
        {"a first file other than the one signed", names, {}, 0, 16, 0, Proof::FirstOther},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh engine, so files and handles from the case before cannot
        // affect it.
        ResetEngineForTest();
        tables::TableManifest proof;
        if (c.first)
            engine.AddFile("C:\\WD\\wddrv1.oxv", *c.first);
        if (c.second)
            engine.AddFile("C:\\WD\\wddrv2.oxv", *c.second);
        // A file the signature names but that is not there is no fault.
        auto hashOf = [](const std::optional<std::string>& f) {
            // An absent file is hashed as empty, so a proof can name a file that was never added.
            return tables::Sha256Of(Bytes(f.value_or("")));
        };
        proof.files[static_cast<size_t>(tables::TableRole::Names1)] =
            c.proof == Proof::FirstOther ? tables::Sha256Of(Bytes(names + "x")) : hashOf(c.first);
        if (c.proof != Proof::SecondUnsigned)
            proof.files[static_cast<size_t>(tables::TableRole::Names2)] = hashOf(c.second);
        {
            ScanCall call;
            DirectCall in(call);
            TableSet set;
            EXPECT_EQ(LoadNameTables(set, &proof), c.result) << c.what;
            EXPECT_EQ(call.block.Status, c.status) << c.what;
            EXPECT_EQ(set.NameCount, c.count) << c.what;
            // Handles are checked while the set still exists: every file the loader opened must be
            // closed, on success and on failure.
            EXPECT_EQ(engine.LiveHandles(), 0u) << c.what;
        }
        // Checked after the scope, once the TableSet is gone, so whatever memory the load took has
        // gone back, on every outcome.
        EXPECT_EQ(engine.LiveBlocks(), 0u) << c.what;
    }
}

// The first file's entries come first; bit 0 of the flags tells the two files apart,
// whatever the file says.
TEST_F(NameTables, EntriesOfBothFilesInOrder) {
    // Entry Two goes to the second file. It is listed second here but comes last in the table,
    // after all the first file's entries.
    LoadWith({Vandal("One", 1, Object(10, 1), 0x00000101),
              Vandal("Two", 3, Object(10, 2), 0x00000000, 2),
              Vandal("Three", 4, Object(10, 3), 0x00000000)});
    ASSERT_EQ(Library.Tables.NameCount, 3);
    const NameEntry* e = Entries();
    EXPECT_STREQ(e[0].Name, "One");
    // The stored 0x101 becomes 0x100: the load clears bit 0 for the first file's entries and sets
    // it for the second's.
    EXPECT_EQ(e[0].Flags, 0x00000100u);
    EXPECT_STREQ(e[1].Name, "Three");
    EXPECT_EQ(e[1].Flags, 0x00000000u);
    EXPECT_STREQ(e[2].Name, "Two");
    EXPECT_EQ(e[2].Flags, 0x00000001u);
    EXPECT_EQ(e[2].Kind, 3);
    EXPECT_EQ(e[2].Check, 0);
}

TEST_F(NameTables, NameEnds) {
    struct Case {
        const char* stored; // 20 characters as in the file
        const char* memory; // 20 bytes as in the table
    };
    // Trailing spaces end at a NUL placed just after the last non-space, and the spaces beyond it
    // stay. "ABC" with 17 spaces becomes "ABC\0" and 16 spaces. A name of all spaces keeps its
    // first space before the NUL, and a 20-character name gets no NUL at all.
    const Case cases[] = {
        {"ABC                 ", "ABC\0                "},
        {"A B C               ", "A B C\0              "},
        {"Twenty-Characters-X!", "Twenty-Characters-X!"},
        {"Nineteen-Characters ", "Nineteen-Characters\0"},
        {"                    ", " \0                  "}, // the first place is kept
        {"  X                 ", "  X\0                "},
    };
    for (const auto& c : cases) {
        ResetEngineForTest();
        VandalSource v = Vandal(c.stored, 1, Object(5, 1));
        // Names are padded with spaces, so the stored text is the name itself.
        v.name = std::string(c.stored, 20);
        LoadWith({v});
        ASSERT_EQ(Library.Tables.NameCount, 1) << c.stored;
        EXPECT_EQ(std::string(Entries()->Name, 20), std::string(c.memory, 20)) << c.stored;
    }
}

TEST_F(NameTables, CheckOfAFile) {
    // Objects are sized around 8,192 bytes, the span of the first CRC. At 8,192 or fewer bytes the
    // first CRC covers the whole object.
    const std::string exact = Object(8192, 1);
    const std::string longer = Object(8193, 2);
    const std::string whole16k = Object(16384, 3);
    const std::string large = Object(40000, 4);
    VandalSource wrongWhole = Vandal("Exact-Only", 1, exact);
    // The first CRC already covers all 8,192 bytes, so this flipped whole CRC is never compared.
    wrongWhole.crcWhole ^= 1; // never compared for an object of 8,192 bytes
    VandalSource longerWrong = Vandal("Longer-Wrong", 1, longer);
    longerWrong.crcWhole ^= 1;
    const std::string twin = Object(9000, 5);
    // Twin-First and Twin-Second share both CRCs, but only Twin-Second's whole CRC is right. The
    // "twin" case shows the search stops at the first entry whose first CRC matches and does not
    // move on to Twin-Second.
    VandalSource twinFirst = Vandal("Twin-First", 1, twin);
    twinFirst.crcWhole ^= 1;
    // Large is in the second names file, so its found flags come back as 1 (bit 0 set). The other
    // found entries give 0.
    LoadWith({wrongWhole, Vandal("Full-16K", 3, whole16k), Vandal("Large", 4, large, 0, 2),
              longerWrong, twinFirst, Vandal("Twin-Second", 1, twin),
              Vandal("Kind-0", 0, Object(300, 6)), Vandal("Kind-5", 5, Object(301, 7)),
              Vandal("Twenty-Characters-X!", 1, Object(302, 8))});

    struct Case {
        const char* what;
        std::string object;
        uint32_t status;
        const char* name;
        uint32_t flags;
    };
    // Kind 1 reports a Java vandal, kinds 3 and 4 an ActiveX vandal, and kinds 0 and 5 an unknown
    // vandal. A clean result leaves the name empty and the preset flags in place.
    const Case cases[] = {
        {"8,192 bytes: the first CRC alone", exact, found::kJavaVandal, "Exact-Only", 0},
        {"8,193 bytes need both CRCs", longer, status::kClean, "", 0xDDDDDDDD},
        {"16,384 bytes", whole16k, found::kActiveXVandal, "Full-16K", 0},
        {"several reads", large, found::kActiveXVandal, "Large", 1},
        {"only the first entry of a CRC counts", twin, status::kClean, "", 0xDDDDDDDD},
        {"kind 0", Object(300, 6), found::kUnknownVandal, "Kind-0", 0},
        {"kind 5", Object(301, 7), found::kUnknownVandal, "Kind-5", 0},
        {"unknown object", Object(300, 9), status::kClean, "", 0xDDDDDDDD},
        {"empty file", "", status::kClean, "", 0xDDDDDDDD},
        {"a name of 20 characters", Object(302, 8), found::kJavaVandal, "Twenty-Characters-X!", 0},
    };
    for (const auto& c : cases) {
        Verdict v = CheckFile(c.object);
        EXPECT_EQ(v.status, c.status) << c.what;
        EXPECT_EQ(v.name, c.name) << c.what;
        EXPECT_EQ(v.flags, c.flags) << c.what;
        // The handle of the opened file is still reported after the call, while the engine has
        // already closed it and CurrentHandle is back at -1.
        EXPECT_GT(v.handle, 0) << c.what;
        EXPECT_EQ(engine.LiveHandles(), 0u) << c.what;
        EXPECT_EQ(Library.CurrentHandle, -1) << c.what;
    }

    // A file of 16,384 bytes is read once whole and once more for nothing.
    engine.ClearLog();
    CheckFile(whole16k);
    std::vector<intptr_t> reads;
    for (const auto& r : engine.Log())
        if (r.code == REQ_READ)
            reads.push_back(r.result[2]);
    // A 16,384-byte file comes in a single read, and one more read then returns 0 bytes before the
    // check ends.
    EXPECT_EQ(reads, (std::vector<intptr_t>{16384, 0}));
}

// The caller's 20 bytes of a name that fills them, and nothing beyond.
TEST_F(NameTables, TwentyBytesOfName) {
    const std::string object = Object(50, 1);
    LoadWith({Vandal("Twenty-Characters-X!", 1, object)});
    engine.AddFile(kObjectPath, object);
    ScanCall call(SF_CHECK_FILE);
    std::strcpy(call.fileName, kObjectPath);
    // Filling the buffer with '#' shows how many bytes the call writes.
    std::memset(call.virusName, '#', sizeof call.virusName);
    call.Run();
    // Byte 21 is still '#': a 20-character name is copied as exactly 20 bytes, with no NUL after
    // it.
    EXPECT_EQ(std::string(call.virusName, 21), "Twenty-Characters-X!#");
}

TEST_F(NameTables, GenericNames) {
    // Flag 0x80000000 makes the check report a name chosen by kind in place of the stored one.
    // Kind 9 falls to the unknown name, like kinds 0 and 5.
    LoadWith({Vandal("Stored-Java", 1, Object(10, 1), 0x80000000),
              Vandal("Stored-ActiveX", 4, Object(10, 2), 0x80000000, 2),
              Vandal("Stored-Other", 9, Object(10, 3), 0x80000000)});
    struct Case {
        std::string object;
        uint32_t status;
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {
        {Object(10, 1), found::kJavaVandal, "Java Applet Vandal", 0x80000000},
        {Object(10, 2), found::kActiveXVandal, "ActiveX Vandal", 0x80000001},
        {Object(10, 3), found::kUnknownVandal, "Unknown Vandal", 0x80000000},
    };
    for (const auto& c : cases) {
        // Each object is checked twice, by file and by buffer, to show a find changes nothing the
        // next lookup depends on.
        for (int find = 1; find <= 2; ++find) {
            Verdict v = CheckFile(c.object);
            EXPECT_EQ(v.status, c.status) << c.name << " find " << find;
            EXPECT_EQ(v.name, c.name) << "find " << find;
            // The second-file entry comes back with bit 0 set on top of 0x80000000, giving
            // 0x80000001.
            EXPECT_EQ(v.flags, c.flags) << c.name;
            Verdict b = CheckBuffer(c.object);
            EXPECT_EQ(b.status, c.status) << c.name;
            EXPECT_EQ(b.name, c.name) << c.name;
        }
    }
    // The table keeps the stored names.
    EXPECT_STREQ(Entries()[0].Name, "Stored-Java");
    // The second file's entry sits at index 2, after both entries of the first file.
    EXPECT_STREQ(Entries()[2].Name, "Stored-ActiveX");
}

TEST_F(NameTables, CheckOfABuffer) {
    const std::string longer = Object(8193, 2);
    VandalSource longerWrong = Vandal("Longer-Wrong", 1, longer);
    longerWrong.crcWhole ^= 1;
    const std::string exact = Object(8192, 1);
    VandalSource wrongWhole = Vandal("Exact-Only", 1, exact);
    wrongWhole.crcWhole ^= 1;
    const std::string large = Object(20000, 3);
    // The buffer check follows the same CRC rules as the file check: first CRC only up to 8,192
    // bytes, both CRCs beyond that.
    LoadWith({longerWrong, wrongWhole, Vandal("Large", 3, large)});

    // The flags stay as they were.
    struct Case {
        const char* what;
        std::string object;
        uint32_t status;
        const char* name;
    };
    const Case cases[] = {
        {"8,192 bytes", exact, found::kJavaVandal, "Exact-Only"},
        {"8,193 bytes, whole CRC differs", longer, status::kClean, ""},
        {"20,000 bytes in one pass", large, found::kActiveXVandal, "Large"},
        {"unknown", Object(100, 4), status::kClean, ""},
    };
    for (const auto& c : cases) {
        Verdict v = CheckBuffer(c.object);
        EXPECT_EQ(v.status, c.status) << c.what;
        EXPECT_EQ(v.name, c.name) << c.what;
        EXPECT_EQ(v.flags, 0xDDDDDDDDu) << c.what;
    }
    // No buffer, or a size of -1: nothing is checked and the status stays 1.
    ScanCall none(SF_CHECK_BUFFER);
    // ParamA is left unset here, so this call has a size but no buffer.
    none.block.ParamB = 10;
    none.Run();
    EXPECT_EQ(none.block.Status, status::kFailed);
    std::string object = Object(10, 5);
    ScanCall minus(SF_CHECK_BUFFER);
    minus.block.ParamA = reinterpret_cast<uintptr_t>(object.data());
    // 0xFFFFFFFF is -1 as a signed 32-bit size.
    minus.block.ParamB = 0xFFFFFFFF;
    minus.Run();
    EXPECT_EQ(minus.block.Status, status::kFailed);
}

TEST_F(NameTables, FileCheckFailures) {
    // At 20,000 bytes the file needs two reads, so the "second read" case has a read to fail.
    const std::string object = Object(20000, 1); // two reads
    LoadWith({Vandal("Known", 1, object)});
    engine.AddFile(kObjectPath, object);

    // A file that cannot be opened: Handle -1, status 1, and no closing trace line.
    wd::test::TempDir dir;
    std::string trace = (dir / "trace.log").string();
    // Trace level 2 writes a result line when a call returns. The check below shows that a failed
    // open ends the call before that line is written.
    LogDebugTo(trace, 2);
    Library.TraceLevel = 2;
    ScanCall missing(SF_CHECK_FILE);
    std::strcpy(missing.fileName, "C:\\NET\\NONE.BIN");
    missing.Run();
    EXPECT_EQ(missing.block.Status, status::kFailed);
    EXPECT_EQ(missing.block.Handle, -1);
    EXPECT_EQ(wd::test::ReadFile(trace).find("Function Result"), std::string::npos);
    Library.TraceLevel = 0;
    ResetDebugLog();
    // Resetting the trace level and log, and removing the registry file, keeps this tracing setup
    // out of the cases below and out of later tests.
    std::filesystem::remove(platform::RegistryFile());

    struct Case {
        const char* what;
        int32_t code;
        int nth;
    };
    const Case cases[] = {
        {"size", REQ_FILE_SIZE, 1},   {"seek", REQ_SEEK_SET, 1}, {"first read", REQ_READ, 1},
        {"second read", REQ_READ, 2}, {"close", REQ_CLOSE, 1},
    };
    for (const auto& c : cases) {
        // Fails only the nth request of that code. Each case arms one failure, then runs a full
        // file check.
        engine.FailNth(c.code, c.nth);
        Verdict v = CheckFile(object);
        EXPECT_EQ(v.status, status::kFailed) << c.what;
        // Only a failed close leaves its handle open.
        EXPECT_EQ(engine.LiveHandles(), c.code == REQ_CLOSE ? 1u : 0u) << c.what;
        // CurrentHandle goes back to -1 even when the close failed and the handle stays open.
        EXPECT_EQ(Library.CurrentHandle, -1) << c.what;
    }
}

// Function 15 reads the name tables again, checked against the signature file as it now
// stands; a reload that fails keeps the table in use.
TEST_F(NameTables, Reload) {
    const std::string first = Object(100, 1);
    const std::string second = Object(100, 2);
    LoadWith({Vandal("First", 1, first)});
    // Before the reload, the second object is unknown.
    ASSERT_EQ(CheckFile(second).status, status::kClean);

    tables::TableSource src = SmallSource();
    src.vandals = {Vandal("First", 1, first), Vandal("Second", 3, second, 0, 2)};
    // New files are installed on the fake disk without running function 0 again. Only function 15
    // can bring the second entry in.
    InstallSet(BuildSet(src));
    ScanCall reload(SF_ADD_INIT);
    reload.block.ParamA = 1;
    reload.Run();
    EXPECT_EQ(reload.block.Status, status::kClean);
    EXPECT_EQ(Library.Tables.NameCount, 2);
    EXPECT_EQ(CheckFile(second).status, found::kActiveXVandal);

    // A name table that is not the one signed: the answer is still 0, the table stays.
    engine.AddFile("C:\\WD\\wddrv2.oxv", "damaged");
    ScanCall again(SF_ADD_INIT);
    again.block.ParamA = 1;
    again.Run();
    EXPECT_EQ(again.block.Status, status::kClean);
    EXPECT_EQ(Library.Tables.NameCount, 2);
    EXPECT_EQ(CheckFile(second).status, found::kActiveXVandal);
    EXPECT_EQ(engine.LiveHandles(), 0u);

    // Before any function 0 it loads too; the checks still wait for the tables.
    ResetEngineForTest();
    InstallSet(BuildSet(src));
    ScanCall early(SF_ADD_INIT);
    early.block.ParamA = 1;
    early.Run();
    EXPECT_EQ(Library.Tables.NameCount, 2);
    // The reload filled the table, but the check still refuses to run until function 0 has
    // completed.
    EXPECT_EQ(CheckFile(second).status, status::kNotInitialised);
}

// At step 848 the status of the name tables' load ends function 0; the set in use stays.
TEST_F(NameTables, StepOfTheNameTables) {
    const std::string object = Object(100, 1);
    tables::TableSource src = SmallSource();
    src.vandals = {Vandal("Known", 1, object)};
    tables::TableSetFiles files = BuildSet(src);
    InstallSet(files);
    ScanCall init(SF_INIT);
    init.Run();
    ASSERT_EQ(init.block.Status, status::kClean);
    // The block count after a good load is the baseline. A failed reload must neither leak the new
    // set's memory nor free the set in use.
    size_t blocks = engine.LiveBlocks();

    struct Case {
        const char* what;
        std::string names1;
        uint32_t status;
    };
    // The appended "x" fails the hash check (status 16). "WDDX" is given a matching hash by
    // re-signing, so it passes the signature and fails only when the loader reads a header from
    // its four bytes.
    const Case cases[] = {
        {"not the file signed", *files.names1 + "x", status::kBadModule},
        {"a damaged header, signed", "WDDX", status::kFailed},
    };
    for (const auto& c : cases) {
        tables::TableSetFiles changed = files;
        changed.names1 = c.names1;
        // Only the damaged-header case is re-signed, so the first case keeps the original
        // signature that its changed file no longer matches.
        if (c.status == status::kFailed) {
            // Signed as the publisher would have signed it.
            tables::TableManifest m =
                *tables::VerifySignatureFile(*files.signature, TestKey().publicKey);
            m.files[static_cast<size_t>(tables::TableRole::Names1)] =
                tables::Sha256Of(Bytes(c.names1));
            changed.signature = *tables::SignManifest(m, TestKey().privatePem);
        }
        InstallSet(changed);
        ScanCall again(SF_INIT);
        again.Run();
        EXPECT_EQ(again.block.Status, c.status) << c.what;
        EXPECT_EQ(again.request.Error, 848) << c.what;
        EXPECT_TRUE(Library.TablesLoaded) << c.what;
        EXPECT_EQ(engine.LiveBlocks(), blocks) << c.what;
        EXPECT_EQ(engine.LiveHandles(), 0u) << c.what;
        // The object is still found through the table loaded first, so the failed step left the
        // set in use untouched.
        EXPECT_EQ(CheckFile(object).status, found::kJavaVandal) << c.what;
    }
}

} // namespace
} // namespace wd::engine::test
