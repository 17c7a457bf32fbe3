#pragma once
// Lays out a program the way a scan module does: code standing at StartIp and a data
// window at its own offset of the same 64 KB space, each in a host buffer of its own
// exact size, so that a sanitizer build catches any byte read or written past either.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "emulator16.h"

namespace wd::engine::test {

using Bytes = std::vector<uint8_t>;

struct TestProgram {
    Bytes code;
    Bytes window;
    uint16_t startIp = 0x0100;
    uint16_t windowAt = 0x0200; // offset of the window's first byte
    int32_t stepLimit = 1000;
    uint32_t codeBegin = 0x00400000; // any address: only differences matter

    EmulatorRecord Record() const {
        EmulatorRecord r{};
        r.CodeBegin = codeBegin;
        r.CodeEnd = codeBegin + static_cast<uint32_t>(code.size());
        r.DataBegin = codeBegin + static_cast<uint32_t>(int32_t{windowAt} - int32_t{startIp});
        r.DataEnd = r.DataBegin + static_cast<uint32_t>(window.size());
        r.StartIp = startIp;
        r.StepLimit = stepLimit;
        return r;
    }
};

// An emulator over a program; the program must outlive it.
inline Emulator16 MakeEmulator(TestProgram& p) {
    return Emulator16(p.Record(), p.code, p.window);
}

using RegisterValues = std::initializer_list<std::pair<Register16, uint16_t>>;

inline MachineState WithRegisters(MachineState s, RegisterValues values, uint16_t flags) {
    for (const auto& [reg, value] : values)
        s.Regs[reg] = value;
    s.Flags = flags;
    return s;
}

} // namespace wd::engine::test
