// Runs any bytes as code through the 16-bit emulator, with a record and registers taken
// from the input's head. Code and window live in heap blocks of their exact size with
// guard bytes around the window, so the sanitizers catch any read or write past them;
// the guards and, unless the window covers it, the code must come back unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "emulator16.h"
#include "fuzz/fuzz_check.h"

namespace {

using wd::engine::Emulator16;
using wd::engine::EmulatorRecord;

constexpr size_t kHead = 26;
constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xE7;
constexpr int32_t kMaxSteps = 4096; // keeps one input fast

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead)
        return 0;
    // Head: StartIp, window offset, window size, mode, step limit, eight registers.
    const uint16_t startIp = Word(data);
    const uint16_t windowAt = Word(data + 2);
    const size_t windowSize = Word(data + 4) % 4097;
    const uint8_t mode = data[6];
    const int32_t stepLimit = static_cast<int16_t>(Word(data + 7)) % (kMaxSteps + 1);
    const uint16_t flags = data[9];
    const uint8_t* regs = data + 10;
    const size_t codeSize = size - kHead;

    // One block: guard, window-or-code area, guard. With mode bit 0 the window covers
    // the code (code that changes itself); otherwise the code has its own block.
    const bool windowOverCode = mode & 1;
    const size_t areaSize = windowOverCode ? std::max(codeSize, windowSize) : windowSize;
    std::vector<uint8_t> block(kGuard + areaSize + kGuard, kGuardByte);
    uint8_t* area = block.data() + kGuard;
    std::unique_ptr<uint8_t[]> ownCode(new uint8_t[codeSize ? codeSize : 1]);
    uint8_t* code = windowOverCode ? area : ownCode.get();
    std::memcpy(code, data + kHead, codeSize);
    if (!windowOverCode)
        std::fill(area, area + windowSize, 0x5A);
    uint8_t* window = windowOverCode ? area + std::min<size_t>(mode >> 4, areaSize) : area;
    const size_t windowBytes = std::min<size_t>(windowSize, area + areaSize - window);

    EmulatorRecord r{};
    r.CodeBegin = 0x00100000;
    r.CodeEnd = r.CodeBegin + static_cast<uint32_t>(codeSize);
    r.DataBegin = windowOverCode ? r.CodeBegin + static_cast<uint32_t>(window - code)
                                 : r.CodeBegin + windowAt - startIp;
    r.DataEnd = r.DataBegin + static_cast<uint32_t>(windowBytes);
    r.StartIp = startIp;
    r.StepLimit = stepLimit;
    std::span<const uint8_t> codeSpan(code, codeSize);
    std::span<uint8_t> dataSpan(window, windowBytes);
    if (mode & 2) { // reversed ranges hold nothing the host could pass
        std::swap(r.CodeBegin, r.CodeEnd);
        codeSpan = {};
    }
    if (mode & 4) {
        std::swap(r.DataBegin, r.DataEnd);
        dataSpan = {};
    }

    const std::vector<uint8_t> blockBefore = block;
    const std::vector<uint8_t> codeBefore(code, code + codeSize);
    Emulator16 emu(r, codeSpan, dataSpan);
    for (int i = 0; i < 8; ++i)
        emu.State.Regs[i] = Word(regs + 2 * i);
    using namespace wd::engine;
    const uint16_t bits[] = {kFlagCF, kFlagZF, kFlagSF, kFlagOF, kFlagDF, kFlagIF};
    for (int i = 0; i < 6; ++i)
        if (flags & (1 << i))
            emu.State.Flags |= bits[i];
    const auto result = emu.Run();

    CHECK(result <= EMU_OUTSIDE_DATA);
    CHECK(static_cast<int64_t>(emu.Steps()) <= std::max(stepLimit, 0));
    // Nothing outside the window changed: guards, the rest of the block, the code.
    const size_t low = static_cast<size_t>(dataSpan.data() ? dataSpan.data() - block.data() : 0);
    for (size_t i = 0; i < block.size(); ++i)
        CHECK(block[i] == blockBefore[i] || (i >= low && i < low + dataSpan.size()));
    if (!windowOverCode)
        CHECK(std::equal(codeBefore.begin(), codeBefore.end(), code));
    return 0;
}
