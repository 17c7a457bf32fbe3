// Steps per second of the 16-bit emulator on the kind of code it is there for: a
// decryption loop over a few KB of a file's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "emulator16.h"

namespace {

using wd::engine::EmulateInstructions;
using wd::engine::EmulatorRecord;

constexpr uint16_t kStartIp = 0x0100;
constexpr uint16_t kWindowAt = 0x0200;
constexpr uint16_t kWindowSize = 4096;

struct Decryptor {
    std::vector<uint8_t> code;
    uint64_t steps; // per run
};

// XOR and ADD each byte with constants, one byte a turn.
Decryptor ByteLoop() {
    return {{
                0xBE, 0x00, 0x02, // MOV SI,0200h
                0xB9, 0x00, 0x10, // MOV CX,4096
                0x80, 0x34, 0x5A, // XOR BYTE [SI],5Ah
                0x80, 0x04, 0x13, // ADD BYTE [SI],13h
                0x46,             // INC SI
                0xE2, 0xF7,       // LOOP back to the XOR
            },
            2 + 4096 * 4};
}

// A sliding key over words: XOR with the key, then change the key.
Decryptor WordLoop() {
    return {{
                0xBB, 0x00, 0x02,       // MOV BX,0200h
                0xB9, 0x00, 0x08,       // MOV CX,2048
                0xBA, 0x34, 0x12,       // MOV DX,1234h
                0x31, 0x17,             // XOR [BX],DX
                0x81, 0xC2, 0x05, 0x9E, // ADD DX,9E05h
                0xD1, 0xC2,             // ROL DX,1
                0x43,                   // INC BX
                0x43,                   // INC BX
                0xE2, 0xF4,             // LOOP back to the XOR
            },
            3 + 2048 * 6};
}

void Run(benchmark::State& state, const Decryptor& d) {
    std::vector<uint8_t> window(kWindowSize);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<uint8_t>(i * 7);
    EmulatorRecord r{};
    r.CodeBegin = 0x00400000;
    r.CodeEnd = r.CodeBegin + static_cast<uint32_t>(d.code.size());
    r.DataBegin = r.CodeBegin + (kWindowAt - kStartIp);
    r.DataEnd = r.DataBegin + kWindowSize;
    r.StartIp = kStartIp;
    r.StepLimit = 1 << 20;
    for (auto _ : state) {
        const auto result = EmulateInstructions(r, d.code, window);
        if (result != wd::engine::EMU_END)
            state.SkipWithError("the decryptor did not run to its end");
        benchmark::DoNotOptimize(window.data());
    }
    state.counters["steps/s"] = benchmark::Counter(
        static_cast<double>(d.steps * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ByteDecryptor(benchmark::State& state) {
    Run(state, ByteLoop());
}
void BM_WordDecryptor(benchmark::State& state) {
    Run(state, WordLoop());
}

BENCHMARK(BM_ByteDecryptor);
BENCHMARK(BM_WordDecryptor);

} // namespace
