#pragma once
// Decoding helpers of the 16-bit emulator: ModR/M lengths, effective offsets and the
// little-endian loads and stores every operand goes through.
#include <array>
#include <cstdint>
#include <cstring>

namespace wd::engine::emu16 {

template <class T> inline T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> inline void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

inline unsigned ModOf(uint8_t modrm) {
    return modrm >> 6;
}
inline unsigned RegOf(uint8_t modrm) {
    return (modrm >> 3) & 7u;
}
inline unsigned RmOf(uint8_t modrm) {
    return modrm & 7u;
}
inline bool IsRegisterForm(uint8_t modrm) {
    return ModOf(modrm) == 3;
}

// Bytes the ModR/M byte and its displacement take.
inline unsigned ModRmLength(uint8_t modrm) {
    switch (ModOf(modrm)) {
    case 0:
        return RmOf(modrm) == 6 ? 3 : 1;
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return 1;
    }
}

// The 16-bit offset of a memory operand; `disp` points just past the ModR/M byte.
// All arithmetic wraps at 64 KB.
inline uint16_t EffectiveOffset(uint8_t modrm, const uint8_t* disp,
                                const std::array<uint16_t, 8>& r) {
    enum { ax, cx, dx, bx, sp, bp, si, di };
    const unsigned mod = ModOf(modrm);
    if (mod == 0 && RmOf(modrm) == 6)
        return Load<uint16_t>(disp);
    unsigned base;
    switch (RmOf(modrm)) {
    case 0:
        base = r[bx] + r[si];
        break;
    case 1:
        base = r[bx] + r[di];
        break;
    case 2:
        base = r[bp] + r[si];
        break;
    case 3:
        base = r[bp] + r[di];
        break;
    case 4:
        base = r[si];
        break;
    case 5:
        base = r[di];
        break;
    case 6:
        base = r[bp];
        break;
    default:
        base = r[bx];
        break;
    }
    if (mod == 1)
        base += static_cast<int8_t>(disp[0]);
    else if (mod == 2)
        base += Load<uint16_t>(disp);
    return static_cast<uint16_t>(base);
}

} // namespace wd::engine::emu16
