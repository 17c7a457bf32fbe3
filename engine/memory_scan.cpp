#include "memory_scan.h"

#include "library_state.h"
#include "search.h"
#include "wd/engine/limits.h"

#include <algorithm>
#include <cstring>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Store16;
using tables::Store32;

constexpr intptr_t kDosInterrupt = 0x21;
constexpr uint32_t kListOfListsCall = 0x5200; // AH 52h
constexpr size_t kRegEbx = 16;
constexpr size_t kRegEax = 28;
constexpr size_t kRegEs = 34;
constexpr uint32_t kBiosMemorySize = 0x413; // 0040:0013, conventional memory in KB
constexpr uint32_t kMemoryOnly = 0x4000;    // signatures meant for files only are left out
constexpr uint16_t kPspStart = 0x20CD;      // INT 20h opens a program segment prefix
constexpr char kHarmless[] = "gB";

enum class Hit { None, Harmless, Virus, Failed };

bool ReadMemory(void* to, uint32_t linear, uint32_t count) {
    return SendRequest(REQ_READ_MEMORY, reinterpret_cast<intptr_t>(to), linear, count);
}

// Reads record number n of table file 1 into the record buffer, unscrambled.
bool ReadHitRecord(uint16_t n) {
    int32_t h = EngineOpen(Library.CurrentBlock->Table1Path, REQ_OPEN);
    if (h == -1)
        return false;
    uint8_t* record = Library.RecordBuffer.data();
    bool ok =
        EngineSeek(h, (static_cast<int32_t>(n) - 1) * static_cast<int32_t>(tables::kRecordSize),
                   0) != -1 &&
        EngineRead(h, record, tables::kRecordSize) == static_cast<int32_t>(tables::kRecordSize);
    // The close counts too; a failed read still closes.
    ok = EngineClose(h) && ok;
    if (ok)
        tables::ScrambleRecord(record, n - 1u);
    return ok;
}

// Searches the window set in the work buffer; a hit is read from table file 1.
Hit Search() {
    uint16_t n = FindSignature(kMemoryOnly);
    if (n == 0)
        return Hit::None;
    if (!ReadHitRecord(n))
        return Hit::Failed;
    const uint8_t* name = Library.RecordBuffer.data() + tables::rec::kName;
    return std::memcmp(name, kHarmless, 2) == 0 ? Hit::Harmless : Hit::Virus;
}

void SetWindow(uint8_t* work, uint16_t start, uint32_t length) {
    Store16(work + kWorkStartOffset, start);
    Store16(work + kWorkLengthOffset,
            static_cast<uint16_t>(std::min<uint32_t>(length & 0xFFFF, kMemoryWindow)));
}

void Report(uint16_t segment) {
    ScanBlock* block = Library.CurrentBlock;
    const uint8_t* record = Library.RecordBuffer.data();
    if (block->VirusName)
        std::memcpy(block->VirusName, record + tables::rec::kName, tables::rec::kNameSize);
    block->Flags = tables::Load32(record + tables::rec::kFlags);
    block->Handle = segment;
    block->Status = found::kVirus;
}

} // namespace

void ScanMemory() {
    uint8_t* work = Library.Tables.WorkBuffer.data();
    if (!work)
        return;
    uint8_t* data = work + kWorkHeadSize;
    uint8_t* regs = Library.RealModeRegisters.data();
    Store32(regs + kRegEax, kListOfListsCall);
    if (!SendRequest(REQ_REAL_INTERRUPT, kDosInterrupt, reinterpret_cast<intptr_t>(regs)))
        return;
    uint32_t list = Load16(regs + kRegEs) * 16u + Load16(regs + kRegEbx);
    uint8_t first[2];
    if (!ReadMemory(first, list - 2, 2))
        return;

    // The walk goes on past a 'Z' block and ends at the first segment without a control
    // block. A chain that does not move forward ends it too, so a loop cannot hold it.
    uint16_t seg = Load16(first);
    for (;;) {
        if (!ReadMemory(data, seg * 16u, kMemoryBlockRead) || (data[0] != 'M' && data[0] != 'Z'))
            break;
        uint16_t size = Load16(data + 3);
        uint16_t start = kMcbHeaderSize;
        uint32_t length = std::min<uint32_t>((size * 16u) & 0xFFFF, kMemoryWindow);
        if (length > kPspSize && Load16(data + kMcbHeaderSize) == kPspStart) {
            start += kPspSize;
            length -= kPspSize;
        }
        SetWindow(work, start, length);
        Hit hit = Search();
        if (hit == Hit::Failed)
            return;
        if (hit == Hit::Virus) {
            Report(seg);
            return;
        }
        uint16_t next = static_cast<uint16_t>(seg + size + 1);
        if (next <= seg)
            break;
        seg = next;
    }

    // Nothing in the chain: the memory just below the top the BIOS reports.
    uint8_t kb[2];
    if (!ReadMemory(kb, kBiosMemorySize, 2))
        return;
    uint16_t top = static_cast<uint16_t>(Load16(kb) * 64u);
    if (top >= kConventionalTopSegment) {
        SetStatus(status::kClean);
        return;
    }
    if (!ReadMemory(data, top * 16u, kMemoryWindow))
        return;
    // Ten bytes for each paragraph below segment A000, not sixteen.
    SetWindow(work, 0, (kConventionalTopSegment - top) * 10u);
    Hit hit = Search();
    if (hit == Hit::Failed)
        return;
    if (hit == Hit::Virus)
        Report(top);
    else
        SetStatus(status::kClean);
}

} // namespace wd::engine
