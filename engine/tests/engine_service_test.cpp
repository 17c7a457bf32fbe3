// Every row of the service table, called by the service_probe module through its
// service entry, as a scan module and as a repair routine.
#include "compound_file_writer.h"
#include "engine_service.h"
#include "module_fixtures.h"
#include "module_sandbox.h"
#include "office_fixtures.h"
#include "ole/compound_file.h"
#include "ole/vba_module.h"
#include "test_env.h"
#include "vba_module_builder.h"
#include "wd/outside/qrm_test.h"
#include "wd/tables/table_format.h"

#include <array>
#include <cstdlib>
#include <cstring>

// The stand-in engine QRMNT.DLL, linked in.
extern "C" intptr_t CALLHANDLEREQUEST(EngineRequest* request);

namespace wd::engine::test {
namespace {

// The probe's row: registers in, and what to add to them.
enum Fix : uint32_t { kBxWork = 1, kCxWork = 2, kDxWork = 4, kCxLast = 8, kTouch = 16 };
// One probe row. Run writes the five inputs as dwords at kTestArea + 4 + i * kRowSize, and the
// probe leaves EAX at +20, flags at +24 and a preservation word at +28.
struct Row {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, fix = 0;
};
// Read back from a row: carry is bit 0 of the flags dword, and preserved holds when the word at
// +28 equals 1.
struct Out {
    uint32_t eax = 0;
    bool carry = false;
    bool preserved = false;
};
// Five input dwords and three output dwords, 4 bytes each.
constexpr size_t kRowSize = 32;

// Stand-ins in rows and expectations, replaced when the case runs.
constexpr uint32_t kHandle = 0xF11E0000;      // the handle of the call
constexpr uint32_t kOtherFile = 0xF11E0001;   // another open file
constexpr uint32_t kFirstResult = 0xF11E0002; // EAX of the first set-up row
constexpr uint32_t kAnyBlock = 0xF11E0003;    // any block address
constexpr uint32_t kInsideFirst = 0xF11E0004; // 16 bytes into the set-up's first result
// Only checked against request parameters, where Expected swaps it for the host address.
constexpr intptr_t kBuffer = -1001;           // host address of the work buffer + offset
constexpr intptr_t kAllocated = -1002;        // host address the set-up allocated
constexpr intptr_t kHandleParam = -1003;

constexpr uint32_t kAt = 5000;      // work buffer offset of the rows' buffers
// A buffer at kMapped - 8 leaves 8 bytes, so a 16-byte read crosses the end.
constexpr uint32_t kMapped = 12288; // the work buffer's pages
// The 32-bit pattern a register holds for -10; the seek cases expect it to reach the engine as
// -10.
constexpr uint32_t kNegative10 = static_cast<uint32_t>(-10);

// A 100-byte file: "WDPROBE:" followed by letters cycling from a. A seek of -10 from the end
// therefore gives 90, and each offset's bytes are told apart.
const std::string kFileBytes = [] {
    std::string s = "WDPROBE:";
    for (int i = 0; s.size() < 100; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}();
// SetUp puts these eight bytes at work + kAt. A 4-byte file write thus turns the file's start into
// "PATC", and a BIOS write puts all eight at drive 0's start.
const std::string kPrefill = "PATCHED!";

// A 512-byte sector of fill whose first eight bytes are "BOOTSECT", so a read shows which sector
// arrived.
std::string Sector(char fill) {
    std::string s(512, fill);
    s.replace(0, 8, "BOOTSECT");
    return s;
}

constexpr auto kScan = ModuleKind::ScanModule;
constexpr auto kRepair = ModuleKind::RepairRoutine;
constexpr auto kFile = ModuleSubject::File;
constexpr auto kDrive = ModuleSubject::Drive;

// Trailing defaults mean a case may leave out expectations: request 0 expects no request, failNext
// 0 fails nothing, and an empty string checks nothing.
struct ServiceCase {
    ServiceCase(const char* name, ModuleKind kind, ModuleSubject subject, bool clean,
                std::vector<Row> setup, Row row, uint32_t eax = 0, bool carry = false,
                int32_t request = 0, std::array<intptr_t, 4> params = {}, int32_t failNext = 0,
                std::string dataAfter = {}, std::string fileAfter = {}, std::string diskAfter = {})
        : name(name), kind(kind), subject(subject), clean(clean), setup(std::move(setup)), row(row),
          eax(eax), carry(carry), request(request), params(params), failNext(failNext),
          dataAfter(std::move(dataAfter)), fileAfter(std::move(fileAfter)),
          diskAfter(std::move(diskAfter)) {}

    const char* name;
    ModuleKind kind;
    ModuleSubject subject;
    // Copied into Library.CleanMode before every Run.
    bool clean;
    std::vector<Row> setup; // run in a call of their own first
    Row row;
    // kAnyBlock accepts any page-aligned address at or above guest::kFirstBlock.
    uint32_t eax;
    bool carry;
    int32_t request; // the request the row sends; 0 none
    std::array<intptr_t, 4> params;
    int32_t failNext;      // this request code fails once
    std::string dataAfter; // at work + kAt afterwards
    std::string fileAfter; // the file afterwards
    std::string diskAfter; // the first bytes of drive 0 afterwards
};

// Runs the service_probe set, keeps its repair routine in engine memory, and opens the probe file
// and a second file. Its disk 0 has two marked sectors followed by zeros.
class EngineServiceTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        LoadSet("service_probe");
        std::vector<uint8_t> routine = ModuleCode("service_probe_repair");
        // SetUp runs again for each case in the loops below, so this block may be left from the
        // previous round.
        repairCode_.Forget(); // the engine's memory went with the reset
        ASSERT_TRUE(repairCode_.Allocate(kRepairRoutineSize));
        // The routine must fit in kRepairRoutineSize bytes for this copy to stay inside the block.
        std::memcpy(repairCode_.data(), routine.data(), routine.size());
        file_ = OpenFile("C:\\PROBE.COM", kFileBytes);
        other_ = OpenFile("C:\\OTHER.COM", "other");
        // Sectors '0' and '1', then 2878 zero sectors: 2880 sectors in all.
        engine_.AddDisk(0, Sector('0') + Sector('1') + std::string(2878 * 512, 0));
        std::memcpy(Work().data() + kAt, kPrefill.data(), kPrefill.size());
    }

    void TearDown() override {
        repairCode_.Free();
        ModuleTest::TearDown();
    }

    // Drive cases pass handle 0.
    int32_t HandleFor(const ServiceCase& c) const { return c.subject == kFile ? file_ : 0; }

    uint32_t Resolve(uint32_t v, const ServiceCase& c) const {
        if (v == kHandle)
            return static_cast<uint32_t>(HandleFor(c));
        if (v == kOtherFile)
            return static_cast<uint32_t>(other_);
        if (v == kFirstResult)
            return firstResult_;
        if (v == kInsideFirst)
            return firstResult_ + 16;
        return v;
    }

    // Every row in one Run shares a single call of the module, so blocks and file positions carry
    // from row to row. A scan call is checked to succeed, and a repair call must not return
    // kRepairFailed.
    std::vector<Out> Run(const std::vector<Row>& rows, const ServiceCase& c) {
        SetDword(kTestArea, static_cast<uint32_t>(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            const uint32_t in[] = {Resolve(r.eax, c), Resolve(r.ebx, c), Resolve(r.ecx, c),
                                   Resolve(r.edx, c), r.fix};
            for (size_t k = 0; k < std::size(in); ++k)
                SetDword(kTestArea + 4 + i * kRowSize + 4 * k, in[k]);
        }
        Library.CleanMode = c.clean ? 1 : 0;
        if (c.kind == kScan) {
            EXPECT_TRUE(Scan(1, HandleFor(c), c.subject)) << c.name;
        } else {
            std::span<uint8_t> record{Library.RecordBuffer.data(), Library.RecordBuffer.size()};
            EXPECT_NE(CallRepairRoutine({repairCode_.data(), repairCode_.size()}, {}, HandleFor(c),
                                        Work(), record, c.subject),
                      kRepairFailed)
                << c.name;
        }
        std::vector<Out> outs;
        for (size_t i = 0; i < rows.size(); ++i) {
            size_t row = kTestArea + 4 + i * kRowSize;
            // The output slots follow the five input dwords within the same 32-byte row.
            outs.push_back({Dword(row + 20), (Dword(row + 24) & 1) != 0, Dword(row + 28) == 1});
        }
        return outs;
    }

    intptr_t Expected(intptr_t p, const ServiceCase& c) const {
        if (p == kBuffer)
            return reinterpret_cast<intptr_t>(Work().data() + kAt);
        if (p == kAllocated)
            return allocated_;
        if (p == kHandleParam)
            return HandleFor(c);
        return p;
    }

    // Set-up rows run in a call of their own first. Then the log is cleared and, if asked, one
    // request code is made to fail once, so the checks see only the row's own call.
    void Check(const ServiceCase& c) {
        firstResult_ = 0;
        allocated_ = 0;
        if (!c.setup.empty()) {
            std::vector<Out> outs = Run(c.setup, c);
            firstResult_ = outs.front().eax;
            // Each successful REQ_ALLOC overwrites allocated_, so the last one wins.
            for (const LoggedRequest& r : engine_.Log())
                if (r.code == REQ_ALLOC && r.error == 0)
                    allocated_ = r.result[0];
        }
        engine_.ClearLog();
        if (c.failNext)
            engine_.FailNth(c.failNext, 1);
        Out out = Run({c.row}, c).front();
        if (c.eax == kAnyBlock) {
            EXPECT_GE(out.eax, guest::kFirstBlock) << c.name;
            EXPECT_EQ(out.eax % kModulePageSize, 0u) << c.name;
        } else {
            EXPECT_EQ(out.eax, c.eax) << c.name;
        }
        EXPECT_EQ(out.carry, c.carry) << c.name;
        EXPECT_TRUE(out.preserved) << c.name;

        // The row's request comes first; a repair routine's call may end with frees.
        const LoggedRequest* sent = engine_.Log().empty() ? nullptr : &engine_.Log().front();
        if (c.request == 0) {
            EXPECT_EQ(sent, nullptr) << c.name << ": request " << (sent ? sent->code : 0);
        } else {
            ASSERT_NE(sent, nullptr) << c.name;
            EXPECT_EQ(sent->code, c.request) << c.name;
            for (size_t k = 0; k < 4; ++k)
                EXPECT_EQ(sent->p[k], Expected(c.params[k], c)) << c.name << " P" << k + 1;
        }
        // Only dataAfter.size() bytes are compared; an empty string checks nothing, leaving the
        // prefill unexamined.
        std::string data(reinterpret_cast<char*>(Work().data() + kAt), c.dataAfter.size());
        EXPECT_EQ(data, c.dataAfter) << c.name;
        if (!c.fileAfter.empty()) {
            EXPECT_EQ(engine_.File("C:\\PROBE.COM"), c.fileAfter) << c.name;
        }
        // An empty diskAfter compares an empty prefix and so always passes.
        EXPECT_EQ(engine_.Disk(0).substr(0, c.diskAfter.size()), c.diskAfter) << c.name;
    }

    EngineMemory repairCode_;
    int32_t file_ = -1;
    int32_t other_ = -1;
    // First set-up row's EAX; 0 when there is no set-up.
    uint32_t firstResult_ = 0;
    intptr_t allocated_ = 0;
};

// Reads 16 bytes of the call's file. kDxWork makes EDX address work + kAt, which is why the
// request's buffer is kBuffer.
const Row kRead{0x3F00, kHandle, 16, kAt, kDxWork};
const Row kWrite{0x4000, kHandle, 4, kAt, kDxWork};
// Function 4200h with ECX 10 seeks to offset 10.
const Row kSeekTo10{0x4200, kHandle, 10, 0, 0};
const Row kAllocate{0xFF00, 0, 100, 0, kTouch};
// Frees whatever the set-up's first row returned.
const Row kFreeFirst{0xFF01, 0, kFirstResult, 0, 0};
// Reads sector ECX 0001h of drive EDX 0 into work + kAt. The request's parameters come out as EDX,
// ECX, the host buffer and EAX.
const Row kBiosRead{0x0201, kAt, 0x0001, 0x0000, kBxWork};
const Row kBiosWrite{0x0301, kAt, 0x0001, 0x0000, kBxWork};
const std::array<intptr_t, 4> kNone{0, 0, 0, 0};

TEST_F(EngineServiceTest, FileServices) {
    // Reads and seeks are sent only for the call's own file, and a write only from a repair
    // routine in clean mode. A read at the end returns 0 without carry, and a write of zero bytes
    // cuts the file at the position. A request the engine fails sets carry, as for the seek before
    // the start. Refusals judged by the library, such as another handle, a bad buffer, origin 3 or
    // a drive subject, send nothing.
    const ServiceCase cases[] = {
        {"read",
         kScan,
         kFile,
         false,
         {},
         kRead,
         16,
         false,
         REQ_READ,
         {kHandleParam, kBuffer, 16, 0},
         0,
         kFileBytes.substr(0, 16)},
        {"read at the end",
         kScan,
         kFile,
         false,
         {{0x4202, kHandle, 0, 0, 0}},
         kRead,
         0,
         false,
         REQ_READ,
         {kHandleParam, kBuffer, 16, 0}},
        {"read from a repair routine",
         kRepair,
         kFile,
         false,
         {},
         kRead,
         16,
         false,
         REQ_READ,
         {kHandleParam, kBuffer, 16, 0},
         0,
         kFileBytes.substr(0, 16)},
        {"read another file",
         kScan,
         kFile,
         false,
         {},
         {0x3F00, kOtherFile, 16, kAt, kDxWork},
         0,
         true,
         0,
         kNone},
        {"read that the engine refuses",
         kScan,
         kFile,
         false,
         {},
         kRead,
         0,
         true,
         REQ_READ,
         {kHandleParam, kBuffer, 16, 0},
         REQ_READ},
        {"read into unmapped memory",
         kScan,
         kFile,
         false,
         {},
         {0x3F00, kHandle, 16, 0x40, 0},
         0,
         true,
         0,
         kNone},
        {"read into the trap page",
         kScan,
         kFile,
         false,
         {},
         {0x3F00, kHandle, 16, guest::kTrapPage, 0},
         0,
         true,
         0,
         kNone},
        {"read across the buffer's end",
         kScan,
         kFile,
         false,
         {},
         {0x3F00, kHandle, 16, kMapped - 8, kDxWork},
         0,
         true,
         0,
         kNone},
        {"read on a drive",
         kScan,
         kDrive,
         false,
         {},
         {0x3F00, 0, 16, kAt, kDxWork},
         0,
         true,
         0,
         kNone},
        {"write from a scan module", kScan, kFile, true, {}, kWrite, 0, true, 0, kNone},
        {"write outside clean mode", kRepair, kFile, false, {}, kWrite, 0, true, 0, kNone},
        {"write",
         kRepair,
         kFile,
         true,
         {},
         kWrite,
         4,
         false,
         REQ_WRITE,
         {kHandleParam, kBuffer, 4, 0},
         0,
         "",
         "PATC" + kFileBytes.substr(4)},
        {"write of nothing cuts the file",
         kRepair,
         kFile,
         true,
         {kSeekTo10},
         {0x4000, kHandle, 0, kAt, kDxWork},
         0,
         false,
         REQ_WRITE,
         {kHandleParam, kBuffer, 0, 0},
         0,
         "",
         kFileBytes.substr(0, 10)},
        {"seek from the start",
         kScan,
         kFile,
         false,
         {},
         kSeekTo10,
         10,
         false,
         REQ_SEEK_SET,
         {kHandleParam, 10, 0, 0}},
        {"seek from here",
         kScan,
         kFile,
         false,
         {kSeekTo10},
         {0x4201, kHandle, 5, 0, 0},
         15,
         false,
         REQ_SEEK_CUR,
         {kHandleParam, 5, 0, 0}},
        {"seek from the end",
         kScan,
         kFile,
         false,
         {},
         {0x4202, kHandle, kNegative10, 0, 0},
         90,
         false,
         REQ_SEEK_END,
         {kHandleParam, -10, 0, 0}},
        {"seek from a repair routine",
         kRepair,
         kFile,
         false,
         {},
         kSeekTo10,
         10,
         false,
         REQ_SEEK_SET,
         {kHandleParam, 10, 0, 0}},
        {"any other function seeks",
         kScan,
         kFile,
         false,
         {},
         {0x0000, kHandle, 7, 0, 0},
         7,
         false,
         REQ_SEEK_SET,
         {kHandleParam, 7, 0, 0}},
        {"seek with origin 3",
         kScan,
         kFile,
         false,
         {},
         {0x4203, kHandle, 0, 0, 0},
         0,
         true,
         0,
         kNone},
        {"seek before the start",
         kScan,
         kFile,
         false,
         {},
         {0x4201, kHandle, kNegative10, 0, 0},
         0,
         true,
         REQ_SEEK_CUR,
         {kHandleParam, -10, 0, 0}},
        {"seek another file",
         kScan,
         kFile,
         false,
         {},
         {0x4200, kOtherFile, 0, 0, 0},
         0,
         true,
         0,
         kNone},
        {"seek on a drive", kScan, kDrive, false, {}, {0x4200, 0, 0, 0, 0}, 0, true, 0, kNone},
        {"VBA module check with a state outside the module's memory",
         kScan,
         kFile,
         false,
         {},
         {0xFE00, kHandle, 0, 0x40, 0},
         0,
         true,
         0,
         kNone},
    };
    // SetUp runs again per case so the engine, the files, the disk and the prefill start over. The
    // fixture's TearDown runs only once, after the last case.
    for (const ServiceCase& c : cases) {
        SetUp();
        Check(c);
    }
}

TEST_F(EngineServiceTest, MemoryServices) {
    // A zero-byte allocation still yields a block. An allocation above kModuleMemoryLimit is
    // refused before any request. A free returns 1 and must name a block's start: a block already
    // freed by the set-up, the work buffer, or an address 16 bytes inside a block is refused
    // without a request.
    const ServiceCase cases[] = {
        {"allocate",
         kScan,
         kFile,
         false,
         {},
         kAllocate,
         kAnyBlock,
         false,
         REQ_ALLOC,
         {100, 0, 0, 0}},
        {"allocate from a repair routine",
         kRepair,
         kFile,
         false,
         {},
         kAllocate,
         kAnyBlock,
         false,
         REQ_ALLOC,
         {100, 0, 0, 0}},
        {"allocate nothing",
         kScan,
         kFile,
         false,
         {},
         {0xFF00, 0, 0, 0, kTouch},
         kAnyBlock,
         false,
         REQ_ALLOC,
         {0, 0, 0, 0}},
        {"allocate what the engine refuses",
         kScan,
         kFile,
         false,
         {},
         kAllocate,
         0,
         true,
         REQ_ALLOC,
         {100, 0, 0, 0},
         REQ_ALLOC},
        {"allocate past the limit",
         kScan,
         kFile,
         false,
         {},
         {0xFF00, 0, static_cast<uint32_t>(kModuleMemoryLimit) + 1, 0, 0},
         0,
         true,
         0,
         kNone},
        {"free",
         kScan,
         kFile,
         false,
         {kAllocate},
         kFreeFirst,
         1,
         false,
         REQ_FREE,
         {kAllocated, 0, 0, 0}},
        {"free twice",
         kScan,
         kFile,
         false,
         {kAllocate, {0xFF01, 0, 0, 0, kCxLast}},
         kFreeFirst,
         0,
         true,
         0,
         kNone},
        {"free the work buffer",
         kScan,
         kFile,
         false,
         {},
         {0xFF01, 0, 0, 0, kCxWork},
         0,
         true,
         0,
         kNone},
        {"free inside a block",
         kScan,
         kFile,
         false,
         {kAllocate},
         {0xFF01, 0, kInsideFirst, 0, 0},
         0,
         true,
         0,
         kNone},
    };
    for (const ServiceCase& c : cases) {
        SetUp();
        Check(c);
    }
}

TEST_F(EngineServiceTest, DiskServices) {
    const std::string sector0 = Sector('0');
    // Only the call's drive is served, and only with a drive subject. Eight sectors at 9000 need
    // 9000 + 4096 = 13096 bytes, past the 12288 mapped, so that read is refused. A BIOS write runs
    // only from a repair routine in clean mode and copies the prefill onto drive 0. The 0013h case
    // is sent, and the engine itself fails it.
    const ServiceCase cases[] = {
        {"BIOS read",
         kScan,
         kDrive,
         false,
         {},
         kBiosRead,
         0,
         false,
         REQ_BIOS_DISK,
         {0x0000, 0x0001, kBuffer, 0x0201},
         0,
         sector0.substr(0, 16)},
        {"BIOS read of two sectors",
         kRepair,
         kDrive,
         false,
         {},
         {0x0202, kAt, 0x0001, 0x0000, kBxWork},
         0,
         false,
         REQ_BIOS_DISK,
         {0x0000, 0x0001, kBuffer, 0x0202},
         0,
         sector0.substr(0, 16)},
        {"BIOS read of another drive",
         kScan,
         kDrive,
         false,
         {},
         {0x0201, kAt, 0x0001, 0x0001, kBxWork},
         0,
         true,
         0,
         kNone},
        {"BIOS read for a file", kScan, kFile, false, {}, kBiosRead, 0, true, 0, kNone},
        {"BIOS read larger than the buffer",
         kScan,
         kDrive,
         false,
         {},
         {0x0208, 9000, 0x0001, 0x0000, kBxWork},
         0,
         true,
         0,
         kNone},
        {"BIOS write from a scan module", kScan, kDrive, true, {}, kBiosWrite, 0, true, 0, kNone},
        {"BIOS write outside clean mode",
         kRepair,
         kDrive,
         false,
         {},
         kBiosWrite,
         0,
         true,
         0,
         kNone},
        {"BIOS write",
         kRepair,
         kDrive,
         true,
         {},
         kBiosWrite,
         0,
         false,
         REQ_BIOS_DISK,
         {0x0000, 0x0001, kBuffer, 0x0301},
         0,
         "",
         "",
         kPrefill},
        {"BIOS read the engine refuses",
         kScan,
         kDrive,
         false,
         {},
         {0x0201, kAt, 0x0013, 0x0000, kBxWork},
         0,
         true,
         REQ_BIOS_DISK,
         {0x0000, 0x0013, kBuffer, 0x0201}},
    };
    for (const ServiceCase& c : cases) {
        SetUp();
        Check(c);
    }
}

// Each kind of module frees only its own blocks; the scan module's outlive its call and
// go back when the set is released, a repair routine's when its call ends.
TEST_F(EngineServiceTest, BlocksBelongToTheirKindOfModule) {
    ServiceCase scan{"scan module", kScan, kFile, false, {}, kAllocate};
    std::vector<Out> out = Run({kAllocate}, scan);
    ASSERT_FALSE(out[0].carry);
    const uint32_t block = out[0].eax;
    // The scan module's block stays live after its call returns.
    const size_t held = engine_.LiveBlocks();

    ServiceCase repair{"repair routine", kRepair, kFile, false, {}, {}};
    // In one repair call, freeing the scan module's block fails while the routine's own allocation
    // of 64 succeeds. The live count is back at held afterwards, so the routine's block went with
    // its call.
    out = Run({{0xFF01, 0, block, 0, 0}, {0xFF00, 0, 64, 0, kTouch}}, repair);
    EXPECT_TRUE(out[0].carry) << "a repair routine cannot free the scan module's block";
    EXPECT_FALSE(out[1].carry);
    EXPECT_EQ(engine_.LiveBlocks(), held) << "the routine's block went back with its call";

    out = Run({{0x3F00, kHandle, 4, block, 0}}, repair);
    EXPECT_TRUE(out[0].carry) << "nor read into it";

    // A later scan call can still read into its block and free it, dropping the live count by one.
    out = Run({{0x3F00, kHandle, 4, block, 0}, {0xFF01, 0, block, 0, 0}}, scan);
    EXPECT_EQ(out[0].eax, 4u) << "the scan module's block lives on between its calls";
    EXPECT_EQ(out[1].eax, 1u);
    EXPECT_EQ(engine_.LiveBlocks(), held - 1);

    out = Run({kAllocate}, scan);
    ASSERT_FALSE(out[0].carry);
    // The repair routine's code block is freed first, so only the scan module's blocks remain for
    // the release to give back.
    ASSERT_TRUE(repairCode_.Free());
    ModuleTest::TearDown();
    // The terminate call releases the set, and with it every block the scan module still held.
    ScanCall terminate(SF_TERMINATE);
    terminate.Run();
    EXPECT_EQ(terminate.block.Status, status::kClean);
    EXPECT_EQ(engine_.LiveBlocks(), 0u) << "released with the set";
}

// Service FE over a document's module stream: the scan module's reader state, its output
// buffer and its copies of the allocation tables all lie in blocks it allocated.
class VbaModuleService : public EngineServiceTest {
protected:
    struct Document {
        int32_t start = 0;
        uint32_t size = 0;
        // Holds the whole module stream as read by Prepare; tests cut it down themselves.
        std::string tail;
    };

    // Opens the document as the call's file, finds the module stream, and fills a reader
    // state as the scan module would keep it.
    Document Prepare(const std::string& bytes, const std::string& module) {
        // Replaces the probe file as the call's file, so HandleFor now yields the document's
        // handle.
        file_ = OpenFile("C:\\BOOK.XLS", bytes);
        // One scan call allocates the state (4096), the output buffer (4096) and the tables block
        // (8192).
        std::vector<Out> out =
            Run({{0xFF00, 0, 4096, 0, 0}, {0xFF00, 0, 4096, 0, 0}, {0xFF00, 0, 8192, 0, 0}},
                {"set-up", kScan, kFile, false, {}, {}});
        state_ = out[0].eax;
        output_ = out[1].eax;
        tables_ = out[2].eax;
        DocumentContext ctx;
        ctx.Handle = file_;
        OpenCompoundFile(ctx);
        EXPECT_EQ(ReloadAllocationTables(ctx), 0);
        Document doc;
        DirectoryWalk walk(ctx);
        while (const uint8_t* entry = walk.Next())
            if (SameEntryName(entry, module.c_str()) == 0)
                doc = {EntryStart(entry), EntrySize(entry), {}};
        doc.tail.resize(doc.size);
        AddressStream(ctx, doc.start, doc.size);
        EXPECT_TRUE(ReadStream(ctx, 0, doc.tail.data(), doc.size));

        namespace rs = reader_state;
        using tables::Store16;
        using tables::Store32;
        uint8_t* state = Host(state_, kModuleReaderStateSize);
        // Fields not set below hold a fixed pattern rather than zeros.
        std::memset(state, 0x5A, kModuleReaderStateSize);
        // HandsBackTheTail expects this counter to read 8 after one call.
        Store16(state + rs::kCounter, 7);
        Store32(state + rs::kOutput, output_);
        Store32(state + rs::kHandle, static_cast<uint32_t>(file_));
        Store32(state + rs::kFatSectorCount, ctx.FatSectorCount);
        Store32(state + rs::kCurSector, 0);
        Store32(state + rs::kCachedFatIndex, 0xFFFFFFFF);
        Store32(state + rs::kMiniCutoff, ctx.MiniCutoff);
        Store32(state + rs::kMiniStreamStart, static_cast<uint32_t>(ctx.MiniStreamStart));
        Store32(state + rs::kFatSectorList, tables_);
        const uint32_t listBytes = ctx.FatSectorCount * 4;
        // The mini FAT sits right after the FAT-sector list in the tables block, so listBytes plus
        // MiniFatBytes must fit in 8192 bytes.
        Store32(state + rs::kMiniFat, tables_ + listBytes);
        Store32(state + rs::kMiniFatStart, static_cast<uint32_t>(ctx.MiniFatStart));
        Store16(state + rs::kMiniFatBytes, static_cast<uint16_t>(ctx.MiniFatBytes));
        uint8_t* tables = Host(tables_, listBytes + ctx.MiniFatBytes);
        std::memcpy(tables, ctx.FatSectorList, listBytes);
        std::memcpy(tables + listBytes, ctx.MiniFat, ctx.MiniFatBytes);
        // Only the host copies are freed; the guest copies stay in the tables block.
        FreeAllocationTables(ctx);
        return doc;
    }

    uint8_t* Host(uint32_t guest, uint32_t size) {
        // Translates a guest address for the scan module's blocks. A null result fails the test
        // but is still returned.
        uint8_t* p = ModuleMemoryAt(guest, size, kScan);
        EXPECT_NE(p, nullptr);
        return p;
    }
    std::string State() {
        return {reinterpret_cast<char*>(Host(state_, kModuleReaderStateSize)),
                kModuleReaderStateSize};
    }
    Out Analyze(const Document& doc, uint32_t state) {
        // EAX FE00h, EBX the stream size, ECX its start sector and EDX the guest state address.
        return Run({{0xFE00, doc.size, static_cast<uint32_t>(doc.start), state, 0}},
                   {"FE", kScan, kFile, false, {}, {}})
            .front();
    }

    uint32_t state_ = 0, output_ = 0, tables_ = 0;
};

TEST_F(VbaModuleService, HandsBackTheTail) {
    OFFICE_FIXTURE_OR_SKIP(bytes, "53446.xls");
    Document doc = Prepare(bytes, "Sheet612");
    const size_t tailAt = 1459; // where this module's p-code ends
    const std::string tail = doc.tail.substr(tailAt);
    Out out = Analyze(doc, state_);
    EXPECT_EQ(out.eax, 0u);
    EXPECT_FALSE(out.carry);
    const std::string state = State();
    // The 16-bit field at 1058 counts the bytes handed back, and it must equal the tail's length.
    EXPECT_EQ(tables::Load16(reinterpret_cast<const uint8_t*>(state.data()) + 1058), tail.size());
    EXPECT_EQ(tables::Load16(reinterpret_cast<const uint8_t*>(state.data())), 8) << "the counter";
    EXPECT_EQ(tables::Load16(reinterpret_cast<const uint8_t*>(state.data()) + 1598), 0);
    // The output buffer holds the tail itself.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Host(output_, 2112)), tail.size()), tail);
}

TEST_F(VbaModuleService, ForgedModuleGetsItsBlock) {
    const struct {
        uint32_t crc;
        std::string block;
    } cases[] = {{0x4499D255, kVbaFirstSampleBlock},
                 {0xF761CDEB, kVbaFirstSampleBlock},
                 {0x55E14CFE, "W97M.Class.BW97M.Class.B"},
                 {0xC75367C4, "W97M.Class.BW97M.Class.B"},
                 {0xE4F3949F, "W97M.DerochWW97M.DerochW"}};
    // Each CRC is forged into p-code and wrapped in a two-entry compound file. The service must
    // hand back a 24-byte block and set the count at 1058 to 24.
    for (const auto& c : cases) {
        SetUp();
        Vba5Module m;
        m.lines = ForgePcode(c.crc);
        m.source = "Sub AutoOpen()\r\nEnd Sub\r\n";
        ole::OleFile f;
        f.entries.resize(2);
        f.entries[0].name = ole::Utf16("Root Entry");
        f.entries[0].type = ole::kTypeRoot;
        f.entries[1].name = ole::Utf16("Module1");
        f.entries[1].data = BuildVba5Module(m);
        Document doc = Prepare(ole::WriteCompoundFile(f).bytes, "Module1");
        Out out = Analyze(doc, state_);
        EXPECT_EQ(out.eax, 0u) << std::hex << c.crc;
        EXPECT_EQ(tables::Load16(reinterpret_cast<const uint8_t*>(State().data()) + 1058), 24);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(Host(output_, 24)), 24), c.block);
    }
}

// A state, output buffer or table outside the module's blocks, or another file's handle:
// the service fails and the state stays as it was.
TEST_F(VbaModuleService, RefusesWhatIsNotTheModules) {
    OFFICE_FIXTURE_OR_SKIP(bytes, "53446.xls");
    namespace rs = reader_state;
    const struct {
        const char* what;
        size_t field; // 0: the state's own address
        uint32_t value;
    } cases[] = {
        {"a state outside the blocks", 0, 0x40},
        {"a state across a block's end", 0, 1},
        {"another file's handle", rs::kHandle, 0},
        {"an output buffer outside the blocks", rs::kOutput, 0x40},
        {"a FAT-sector list outside the blocks", rs::kFatSectorList, 0x40},
        {"a FAT-sector list longer than its block", rs::kFatSectorCount, 0x100000},
        {"a mini FAT outside the blocks", rs::kMiniFat, 0x40},
    };
    for (const auto& c : cases) {
        SetUp();
        Document doc = Prepare(bytes, "Sheet612");
        uint32_t state = state_;
        // Value 1 places the state 100 bytes before the end of its 4096-byte block, at state_ +
        // 3996, so it runs across the block's end.
        if (c.field == 0)
            state = c.value == 1 ? state_ + 4096 - 100 : c.value;
        else
            tables::Store32(Host(state_, kModuleReaderStateSize) + c.field,
                            c.field == rs::kHandle ? static_cast<uint32_t>(other_) : c.value);
        // Taken after the field is set, so the check shows the failed call wrote nothing.
        const std::string before = State();
        Out out = Analyze(doc, state);
        EXPECT_EQ(out.eax, 0u) << c.what;
        EXPECT_TRUE(out.carry) << c.what;
        EXPECT_EQ(State(), before) << c.what;
    }
}

// The same services over the stand-in engine: its blocks are pages it maps itself, and
// request 143 reads the diskette image that its drive map names.
TEST_F(EngineServiceTest, OverTheStandInEngine) {
    wd::test::TempDir dir;
    // A zeroed image of 1474560 bytes with a 12-byte mark at byte 512, the start of its second
    // sector.
    std::string image(1474560, '\0');
    image.replace(512, 12, "QRMNT:SECTOR");
    wd::test::WriteFile(dir / "a.img", image);
    wd::test::WriteFile(dir / "drives.map", "0 ro a.img\n");
    ASSERT_EQ(setenv("WD_DISK_MAP", (dir / "drives.map").c_str(), 1), 0);
    QrmTestReset();
    call_.request.Handler = &CALLHANDLEREQUEST;

    ServiceCase drive{"stand-in", kScan, kDrive, false, {}, {}};
    // One call allocates 5000 bytes and frees it, then reads with ECX 0002h from drive 0 and then
    // from drive 1.
    std::vector<Out> out = Run({{0xFF00, 0, 5000, 0, kTouch},
                                {0xFF01, 0, 0, 0, kCxLast},
                                {0x0201, kAt, 0x0002, 0x0000, kBxWork},
                                {0x0201, kAt, 0x0002, 0x0001, kBxWork}},
                               drive);
    EXPECT_GE(out[0].eax, guest::kFirstBlock);
    EXPECT_FALSE(out[0].carry);
    EXPECT_EQ(out[1].eax, 1u);
    EXPECT_FALSE(out[2].carry);
    // ECX 0002h brought the image's bytes at 512 into work + kAt.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Work().data() + kAt), 12), "QRMNT:SECTOR");
    EXPECT_TRUE(out[3].carry) << "drive 1 is not the call's";
    EXPECT_EQ(QrmTestLiveBlocks(), 0u);

    call_.request.Handler = &FakeEngine::Handle;
    unsetenv("WD_DISK_MAP");
    QrmTestReset();
}

} // namespace
} // namespace wd::engine::test
