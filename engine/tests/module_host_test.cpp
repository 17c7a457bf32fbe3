// The calls into a module: register contracts, EmulatorEntry, the sandbox's limits and
// its recovery after a module misbehaves.
#include "emulator16.h"
#include "engine_service.h"
#include "module_fixtures.h"
#include "module_sandbox.h"
#include "test_env.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace wd::engine::test {
namespace {

// Offsets of register_dump's dump.
enum Dump : size_t {
    kEax = kTestArea + 0,
    kEbx = kTestArea + 4,
    kEcx = kTestArea + 8,
    kEdx = kTestArea + 12,
    kEsi = kTestArea + 16,
    kEdi = kTestArea + 20,
    kEbp = kTestArea + 24,
    kEsp = kTestArea + 28,
    kFlags = kTestArea + 32,
    kOwnEntry = kTestArea + 36,
    kReturn = kTestArea + 40,
    kEmulator = kTestArea + 44,
    kRecord = kTestArea + 48,
    kAnswer = kTestArea + 60,
};
constexpr uint32_t kDirectionFlag = 0x400;

bool IsBlockAddress(uint32_t address) {
    return address >= guest::kFirstBlock && address < guest::kBlockLimit &&
           address % kModulePageSize == 0;
}

// Resident kilobytes of the emulator library's translation buffer: the private mappings
// of the process that are readable, writable and executable.
int64_t TranslationBufferKb() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool buffer = false;
    int64_t kb = 0;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first, second;
        fields >> first >> second;
        if (first.find('-') != std::string::npos && second.size() == 4)
            buffer = second == "rwxp"; // the head line of a mapping
        else if (buffer && first == "Rss:")
            kb += std::stoll(second);
    }
    return kb;
}

class ModuleHost : public ModuleTest {};

TEST_F(ModuleHost, ScanModuleRegisterContract) {
    LoadSet("register_dump");
    struct Case {
        uint16_t mode;
        int32_t handle;
        uint32_t answer; // the module's whole EAX; only AX counts
        uint16_t expected;
    };
    const Case cases[] = {
        {1, 5, 0x12340000, 0x0000},
        {2, 0x80, 0x0000FFFF, 0xFFFF},
        {0xFFFF, 7, 0xABCD0001, 0x0001},
        {0x8000, -1, 0xFFFF8001, 0x8001},
    };
    for (const Case& c : cases) {
        SetDword(kAnswer, c.answer);
        std::optional<uint16_t> got = Scan(c.mode, c.handle);
        ASSERT_TRUE(got) << c.mode;
        EXPECT_EQ(*got, c.expected);
        EXPECT_EQ(Dword(kEax), c.mode) << "the mode, zero-extended";
        EXPECT_EQ(Dword(kEbx), static_cast<uint32_t>(c.handle));
        EXPECT_EQ(Dword(kEcx), Dword(kOwnEntry)) << "ECX is the module's own entry";
        EXPECT_TRUE(IsBlockAddress(Dword(kEcx)));
        // The dump landed in the work buffer through ESI, so ESI is the work buffer.
        EXPECT_TRUE(IsBlockAddress(Dword(kEsi)));
        EXPECT_EQ(Dword(kEbp), guest::kServiceEntry);
        EXPECT_EQ(Dword(kEsp), guest::kStackTop - 4);
        EXPECT_EQ(Dword(kReturn), guest::kReturnTrap);
        EXPECT_EQ(Dword(kEmulator), guest::kEmulatorEntry);
        EXPECT_EQ(Dword(kFlags) & kDirectionFlag, 0u);
    }
}

TEST_F(ModuleHost, RepairRoutineRegisterContract) {
    LoadSet("register_dump", {"register_dump_repair"});
    EngineMemory code;
    ASSERT_TRUE(code.Allocate(kRepairRoutineSize));
    std::vector<uint8_t> routine = ModuleCode("register_dump_repair");
    std::memcpy(code.data(), routine.data(), routine.size());
    for (size_t i = 0; i < 90; ++i)
        Library.RecordBuffer[i] = static_cast<uint8_t>(0x30 + i);
    std::span<uint8_t> record{Library.RecordBuffer.data(), Library.RecordBuffer.size()};

    struct Case {
        bool memory;
        int32_t handle;
        ModuleSubject subject;
        uint32_t answer; // only AL counts
        uint8_t expected;
    };
    const Case cases[] = {
        {true, 9, ModuleSubject::File, 0x11223301, 1},
        {false, 9, ModuleSubject::File, 0x00000002, 2},
        {true, 0, ModuleSubject::Drive, 0xFFFFFF00, 0},
        {false, 0x80, ModuleSubject::Drive, 0x000000FD, 0xFD},
    };
    for (const Case& c : cases) {
        EngineMemory memory;
        if (c.memory) {
            ASSERT_TRUE(memory.Allocate(kRepairMemorySize));
        }
        SetDword(kAnswer, c.answer);
        SetDword(kWorkEmulatorEntryOffset, 0);
        uint8_t got = CallRepairRoutine({code.data(), code.size()}, {memory.data(), memory.size()},
                                        c.handle, Work(), record, c.subject);
        EXPECT_EQ(got, c.expected) << static_cast<int>(LastModuleFault());
        if (c.memory) {
            EXPECT_TRUE(IsBlockAddress(Dword(kEax)));
            EXPECT_EQ(Dword(kEcx), kRepairMemorySize);
            // The routine reached the first and the last byte of its working memory.
            EXPECT_EQ(memory.data()[0], 0x5A);
            EXPECT_EQ(memory.data()[kRepairMemorySize - 1], 0xA5);
        } else {
            EXPECT_EQ(Dword(kEax), 0u);
            EXPECT_EQ(Dword(kEcx), 0u);
        }
        EXPECT_EQ(Dword(kEdx) & 0xFFFF, kRepairMarker);
        EXPECT_EQ(Dword(kEbx), static_cast<uint32_t>(c.handle));
        EXPECT_TRUE(IsBlockAddress(Dword(kEdi)));
        EXPECT_TRUE(IsBlockAddress(Dword(kEsi)));
        EXPECT_EQ(Dword(kRecord), tables::Load32(Library.RecordBuffer.data()))
            << "ESI is the signature record";
        EXPECT_EQ(Dword(kEbp), guest::kServiceEntry);
        EXPECT_EQ(Dword(kReturn), guest::kReturnTrap);
        EXPECT_EQ(Dword(kEmulator), guest::kEmulatorEntry);
        memory.Free();
    }
}

// The module overwrote EmulatorEntry on its last call; the next call finds it set again.
TEST_F(ModuleHost, EmulatorEntryIsStoredBeforeEveryCall) {
    LoadSet("emulator_call");
    uint8_t* work = Work().data();
    // MOV SI,0x164 / MOV CX,4 / XOR [SI],0x55 / INC SI / LOOP back: decrypts 4 bytes.
    const uint8_t code[] = {0xBE, 0x64, 0x01, 0xB9, 0x04, 0x00, 0x80, 0x34, 0x55, 0x46, 0xE2, 0xFA};
    const size_t codeAt = 3000;
    const size_t dataAt = 3100;
    for (int call = 0; call < 3; ++call) {
        std::memcpy(work + codeAt, code, sizeof code);
        const uint8_t secret[] = {'W' ^ 0x55, 'D' ^ 0x55, '1' ^ 0x55, '6' ^ 0x55};
        std::memcpy(work + dataAt, secret, sizeof secret);
        SetDword(kTestArea + 0, codeAt);
        SetDword(kTestArea + 4, codeAt + sizeof code);
        SetDword(kTestArea + 8, dataAt);
        SetDword(kTestArea + 12, dataAt + 4);
        SetDword(kTestArea + 16, 0x100); // StartIp: the data stand at 0x100 + 100
        SetDword(kTestArea + 20, 100);   // StepLimit
        SetDword(kTestArea + 24, 0);
        std::optional<uint16_t> got = Scan(1, 5);
        ASSERT_TRUE(got) << "call " << call;
        EXPECT_EQ(*got, EMU_END);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(work + dataAt), 4), "WD16");
        EXPECT_EQ(Dword(kWorkEmulatorEntryOffset), 0xFFFFFFFFu) << "the module spoilt it";
    }
}

// What a module hands the emulator must lie in its own memory; the emulator's steps of a
// call have a budget of their own.
TEST_F(ModuleHost, EmulatorRecordsOutsideTheModuleFailTheCall) {
    LoadSet("emulator_call");
    uint8_t* work = Work().data();
    work[3000] = 0xEB; // JMP $
    work[3001] = 0xFE;
    struct Case {
        const char* name;
        uint32_t code, codeEnd, data, dataEnd, stepLimit, flags, record;
        ModuleFault fault; // None: the call answers
        uint16_t answer;
    };
    const uint32_t trap = guest::kTrapPage;
    const Case cases[] = {
        {"record unmapped", 3000, 3002, 3100, 3104, 10, 2, 0x40, ModuleFault::Memory, 0},
        {"record in the trap page", 3000, 3002, 3100, 3104, 10, 2, trap, ModuleFault::Memory, 0},
        {"code outside", 0x40, 0x50, 3100, 3104, 10, 1, 0, ModuleFault::Memory, 0},
        {"data past the buffer", 3000, 3002, 8000, 13000, 10, 0, 0, ModuleFault::Memory, 0},
        {"step limit of the module", 3000, 3002, 3100, 3104, 1000, 0, 0, ModuleFault::None,
         EMU_STEP_LIMIT},
        {"no code", 3000, 3000, 3100, 3104, 1, 0, 0, ModuleFault::None, EMU_END},
        {"past the call's budget", 3000, 3002, 3100, 3104, 0x7FFFFFFF, 0, 0,
         ModuleFault::EmulatorBudget, 0},
    };
    for (const Case& c : cases) {
        const uint32_t values[] = {c.code, c.codeEnd,   c.data,  c.dataEnd,
                                   0x100,  c.stepLimit, c.flags, c.record};
        for (size_t i = 0; i < std::size(values); ++i)
            SetDword(kTestArea + 4 * i, values[i]);
        std::optional<uint16_t> got = Scan(1, 5);
        EXPECT_EQ(got.has_value(), c.fault == ModuleFault::None) << c.name;
        EXPECT_EQ(LastModuleFault(), c.fault) << c.name;
        if (got) {
            EXPECT_EQ(*got, c.answer) << c.name;
        }
    }
}

TEST_F(ModuleHost, MisbehavingModulesFailTheirCall) {
    LoadSet("fault");
    struct Case {
        uint16_t mode;
        const char* name;
        ModuleFault fault;
    };
    const Case cases[] = {
        {1, "reads unmapped memory", ModuleFault::Memory},
        {2, "writes the trap page", ModuleFault::Memory},
        {3, "runs the work buffer", ModuleFault::Memory},
        {4, "divides by zero", ModuleFault::Exception},
        {5, "raises another interrupt", ModuleFault::Exception},
        {6, "runs an invalid opcode", ModuleFault::Exception},
        {7, "halts", ModuleFault::Exception},
        {8, "overflows its stack", ModuleFault::Memory},
        {9, "returns elsewhere", ModuleFault::Memory},
        {10, "writes past the work buffer", ModuleFault::Memory},
        {11, "raises the trap vector elsewhere", ModuleFault::Exception},
        {12, "never returns", ModuleFault::Budget},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Scan(c.mode, 5)) << c.name;
        EXPECT_EQ(LastModuleFault(), c.fault) << c.name;
        // The next call runs on a sound machine.
        std::optional<uint16_t> next = Scan(0, 5);
        ASSERT_TRUE(next) << "after: " << c.name;
        EXPECT_EQ(*next, 0);
    }
}

// A module may change its own code as it runs, and may change the machine's tables; the
// next call inherits neither a stale translation nor the tables.
TEST_F(ModuleHost, ChangesToTheMachineDoNotOutliveTheCall) {
    LoadSet("fault");
    auto replaceCode = [&](const std::string& name) {
        std::vector<uint8_t> code = ModuleCode(name);
        ASSERT_LE(code.size(), ScanCode().size());
        std::memcpy(ScanCode().data(), code.data(), code.size());
        NoteCodeLoaded(ScanCode()); // as every load announces new code
    };
    std::optional<uint16_t> got = Scan(14, 5);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 7) << "the patched instruction ran";
    ASSERT_TRUE(Scan(0, 5));

    // New code in the same buffer, written outside the sandbox: mode 1 of the old code
    // would fault, the new code answers.
    replaceCode("register_dump");
    SetDword(kAnswer, 0x4242);
    got = Scan(1, 5);
    ASSERT_TRUE(got) << static_cast<int>(LastModuleFault());
    EXPECT_EQ(*got, 0x4242);

    // A descriptor table of the module's own stays with its call.
    replaceCode("fault");
    got = Scan(15, 5);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0) << "a fresh machine has an empty table";
    ASSERT_TRUE(Scan(13, 5));
    got = Scan(15, 5);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0) << "the table of the call before";
}

// The emulator library drops what it translated at the address a run stops at, and it
// reuses the room of a dropped translation only once its 1 GB buffer is full: calls that
// translate nothing new leave the buffer as it was.
TEST_F(ModuleHost, RepeatedCallsTranslateNothingNew) {
    LoadSet("fault");
    ASSERT_TRUE(Scan(0, 5));
    const int64_t before = TranslationBufferKb();
    ASSERT_GT(before, 0) << "no translation buffer among the mappings of the process";
    for (int call = 0; call < 25000; ++call) {
        ASSERT_TRUE(Scan(0, 5)) << call;
    }
    EXPECT_LT(TranslationBufferKb() - before, 2048);
}

// Code a module ran and then wrote over is translated again: a call pays for it from its
// budget, and a machine that translated much again is closed after the call, which gives
// the buffer back. The rewritten instruction runs all the same.
TEST_F(ModuleHost, RewritingRunCodeIsPaidFor) {
    LoadSet("rewrite_loop");
    const int64_t before = TranslationBufferKb();
    for (int call = 0; call < 3; ++call) {
        std::optional<uint16_t> got = Scan(1000, 5);
        ASSERT_TRUE(got) << static_cast<int>(LastModuleFault());
        EXPECT_EQ(*got, 1);
    }
    EXPECT_LT(TranslationBufferKb() - before, 4096);

    EXPECT_FALSE(Scan(2000, 5)) << "rewrites more than its budget pays for";
    EXPECT_EQ(LastModuleFault(), ModuleFault::Budget);
}

// A module that runs on into the zeros after its code (ADD [EAX],AL, EAX its own start)
// writes over its first instruction again and again until it leaves its page. The library
// keeps a map of where the page's code lies, which closing the machine must give back
// (the sanitizer build's leak check).
TEST_F(ModuleHost, ClosingTheMachineLeavesNothingBehind) {
    LoadSet("fault");
    const uint8_t code[] = {
        0xFC,       // CLD
        0x89, 0xC8, // MOV EAX,ECX
        0xEB, 0x40, // JMP +40h
    };
    std::memset(ScanCode().data(), 0, ScanCode().size());
    std::memcpy(ScanCode().data(), code, sizeof code);
    NoteCodeLoaded(ScanCode());
    EXPECT_FALSE(Scan(1, 5));
    ResetModuleHost();
}

// Byte sequences on which the emulator library would abort the process, and their
// neighbours that it translates.
TEST(Untranslatable, Sequences) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::optional<size_t> at;
    };
    const Case cases[] = {
        {{0xFF, 0xD8}, 0},                        // CALL FAR EAX
        {{0x90, 0xFF, 0xED}, 1},                  // JMP FAR EBP
        {{0xFF, 0xD0}, std::nullopt},             // CALL EAX
        {{0xFF, 0x18}, std::nullopt},             // CALL FAR [EAX]
        {{0xFF}, std::nullopt},                   // cut off at the end
        {{0xF0, 0x38, 0x00}, 0},                  // LOCK CMP [EAX],AL
        {{0xF0, 0x38, 0xC0}, std::nullopt},       // LOCK CMP AL,AL: a fault it knows
        {{0xF0, 0x66, 0x2E, 0xA7}, 0},            // LOCK CMPSW, prefixes between
        {{0xF0, 0x80, 0x38, 0x01}, 0},            // LOCK CMP BYTE [EAX],1
        {{0xF0, 0x80, 0x00, 0x01}, std::nullopt}, // LOCK ADD BYTE [EAX],1
        {{0xF0, 0x0F, 0xAB, 0xC0}, 0},            // LOCK BTS EAX,EAX
        {{0xF0, 0x0F, 0xAB, 0x00}, std::nullopt}, // LOCK BTS [EAX],EAX
        {{0xF0, 0x0F, 0xBA, 0xE8, 0x01}, 0},      // LOCK BTS EAX,1
        {{0xF0, 0x0F, 0xBA, 0x28, 0x01}, std::nullopt},
        {{0xB8, 0xFF, 0xD8, 0x00, 0x00}, 1}, // inside an immediate: refused all the same
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindUntranslatable(c.bytes), c.at) << ::testing::PrintToString(c.bytes);
    }
}

// Code that holds such bytes is never run, whether it came with the module, the module
// wrote it, or the 16-bit emulator did; the process lives on.
TEST_F(ModuleHost, UntranslatableCodeIsNeverRun) {
    LoadSet("fault");
    EXPECT_FALSE(Scan(16, 5)) << "the module writes FF DD into its code";
    EXPECT_EQ(LastModuleFault(), ModuleFault::Untranslatable);
    EXPECT_FALSE(Scan(0, 5)) << "its buffer still holds them";
    EXPECT_EQ(LastModuleFault(), ModuleFault::Untranslatable);

    std::vector<uint8_t> code = ModuleCode("fault");
    std::memcpy(ScanCode().data(), code.data(), code.size());
    NoteCodeLoaded(ScanCode());
    EXPECT_TRUE(Scan(0, 5)) << "loaded again";

    const uint8_t loaded[] = {0xFC, 0x31, 0xC0, 0xC3, 0xFF, 0xD8};
    std::memcpy(ScanCode().data(), loaded, sizeof loaded);
    NoteCodeLoaded(ScanCode());
    EXPECT_FALSE(Scan(0, 5)) << "came with the module, after its RET";
    EXPECT_EQ(LastModuleFault(), ModuleFault::Untranslatable);

    // MOV SI,0200h / XOR BYTE [SI],FFh / INC SI / XOR BYTE [SI],D8h, over a window in the
    // module's own code page.
    code = ModuleCode("emulator_call");
    std::memcpy(ScanCode().data(), code.data(), code.size());
    const uint8_t writer[] = {0xBE, 0x00, 0x02, 0x80, 0x34, 0xFF, 0x46, 0x80, 0x34, 0xD8};
    std::memcpy(ScanCode().data() + 0x800, writer, sizeof writer);
    NoteCodeLoaded({ScanCode().data(), kModulePageSize});
    const uint32_t params[] = {0x800, 0x800 + sizeof writer, 0x900, 0x902, 0x100, 100, 4};
    for (size_t i = 0; i < std::size(params); ++i)
        SetDword(kTestArea + 4 * i, params[i]);
    EXPECT_FALSE(Scan(1, 5));
    EXPECT_EQ(LastModuleFault(), ModuleFault::Untranslatable);
}

TEST_F(ModuleHost, EndlessLoopStopsAtTheBudget) {
    LoadSet("endless_loop", {"endless_loop"});
    EXPECT_FALSE(Scan(1, 5));
    EXPECT_EQ(LastModuleFault(), ModuleFault::Budget);
    EXPECT_EQ(RunRepairRoutine(RoutineOffset(0), 5, ModuleSubject::File), kRepairFailed);
    EXPECT_EQ(LastModuleFault(), ModuleFault::Budget);
}

// Blocks are mapped in place: one that does not start on a page cannot be shown.
TEST_F(ModuleHost, BlocksMustBeWholePages) {
    LoadSet("register_dump");
    EXPECT_FALSE(CallScanModule(1, 5, Work().subspan(16), ScanCode(), ModuleSubject::File));
    EXPECT_EQ(LastModuleFault(), ModuleFault::Unmappable);
    EXPECT_FALSE(CallScanModule(1, 5, Work().first(100), ScanCode(), ModuleSubject::File))
        << "too short to hold EmulatorEntry";
    EXPECT_TRUE(Scan(1, 5));
}

// The modules' include file and the engine agree on every value they share.
TEST(ModuleInclude, AgreesWithTheEngine) {
    std::istringstream in(wd::test::ReadFile(wd::test::SourceDir() / "tables/modules/module.inc"));
    std::map<std::string, long> defined;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string directive, name, value;
        if (words >> directive >> name >> value && directive == "%define")
            defined[name] = std::stol(value, nullptr, 0);
    }
    const std::pair<const char*, long> shared[] = {
        {"WORK_START", kWorkStartOffset},
        {"WORK_LENGTH", kWorkLengthOffset},
        {"WORK_OBJECT_KIND", kWorkObjectKindOffset},
        {"WORK_ENTRY_POSITION", kWorkEntryPositionOffset},
        {"WORK_DATA", kWorkHeadSize},
        {"WORK_ENTRY_ADJUST", kWorkEntryAdjustOffset},
        {"WORK_HEADER", kWorkHeaderOffset},
        {"WORK_HEADER_SIZE", kWorkHeaderSize},
        {"WORK_FILE_TYPE", kWorkFileTypeOffset},
        {"WORK_EMULATOR", kWorkEmulatorEntryOffset},
        {"WORK_EXTENSION", kWorkExtensionOffset},
        {"WORK_SIZE", kWorkBufferSize},
        {"ENTRY_WINDOW", kMatchOrigin},
        {"ENTRY_WINDOW_SIZE", kWorkDataSize - kMatchOrigin},
        {"SERVICE_BIOS_READ", kServiceBiosRead},
        {"SERVICE_BIOS_WRITE", kServiceBiosWrite},
        {"SERVICE_READ", kServiceRead},
        {"SERVICE_WRITE", kServiceWrite},
        {"SERVICE_VBA_MODULE", kServiceVbaModule},
        {"SERVICE_MEMORY", kServiceMemory},
        {"REPAIR_MARKER", kRepairMarker},
        {"REPAIR_START", kRepairRoutineStart},
        {"REPAIR_LEFT", kRepairLeftToLibrary},
        {"REPAIR_REMOVED", kRepairRemoved},
        {"REPAIR_IMPOSSIBLE", kRepairImpossible},
        {"RECORD_VIRUS_SIZE", tables::rec::kVirusSize},
        {"RECORD_SAVED_FROM", tables::rec::kSavedFrom},
        {"RECORD_SAVED_COUNT", tables::rec::kSavedCount},
        {"RECORD_SAVED_TO", tables::rec::kSavedTo},
        {"RECORD_END_ADJUST", tables::rec::kEndAdjust},
    };
    for (const auto& [name, value] : shared) {
        ASSERT_TRUE(defined.count(name)) << name;
        EXPECT_EQ(defined[name], value) << name;
    }
}

} // namespace
} // namespace wd::engine::test
