#pragma once
// Flag primitives of the 16-bit emulator: each computes one result and its CF, ZF, SF
// and OF in one place, for bytes (uint8_t) and words (uint16_t). AF and PF are left as
// they are; no instruction the emulator knows reads them.
#include <cstdint>

#include "emulator16.h"

namespace wd::engine::emu16 {

// The arithmetic and logic operations in the x86 order of opcodes 00-3F and of the
// reg field of group 1.
enum AluOp : unsigned { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };

// The shift and rotate kinds of D0/D1 in the order of their reg field; 6 is SHL again.
enum ShiftKind : unsigned { kRol, kRor, kRcl, kRcr, kShl, kShr, kSal, kSar };

inline constexpr uint16_t kStatusFlags = kFlagCF | kFlagZF | kFlagSF | kFlagOF;

template <class T> inline constexpr unsigned kBits = sizeof(T) * 8;
template <class T> inline constexpr unsigned kSign = 1u << (kBits<T> - 1);

template <class T> inline uint16_t ZeroSign(T r) {
    return (r == 0 ? kFlagZF : 0) | (r & kSign<T> ? kFlagSF : 0);
}

inline uint16_t Bit(bool on, uint16_t flag) {
    return on ? flag : 0;
}

template <class T> inline T Add(T a, T b, unsigned carry, uint16_t& flags) {
    const unsigned wide = unsigned{a} + b + carry;
    const T r = static_cast<T>(wide);
    flags = (flags & ~kStatusFlags) | Bit(wide >> kBits<T>, kFlagCF) | ZeroSign(r) |
            Bit((a ^ r) & (b ^ r) & kSign<T>, kFlagOF);
    return r;
}

template <class T> inline T Sub(T a, T b, unsigned borrow, uint16_t& flags) {
    const T r = static_cast<T>(unsigned{a} - b - borrow);
    flags = (flags & ~kStatusFlags) | Bit(unsigned{a} < unsigned{b} + borrow, kFlagCF) |
            ZeroSign(r) | Bit((a ^ b) & (a ^ r) & kSign<T>, kFlagOF);
    return r;
}

// OR and XOR: CF and OF cleared.
template <class T> inline T Logic(T r, uint16_t& flags) {
    flags = (flags & ~kStatusFlags) | ZeroSign(r);
    return r;
}

// INC and DEC keep CF.
template <class T> inline T Inc(T a, uint16_t& flags) {
    const uint16_t cf = flags & kFlagCF;
    const T r = Add<T>(a, 1, 0, flags);
    flags = (flags & ~kFlagCF) | cf;
    return r;
}

template <class T> inline T Dec(T a, uint16_t& flags) {
    const uint16_t cf = flags & kFlagCF;
    const T r = Sub<T>(a, 1, 0, flags);
    flags = (flags & ~kFlagCF) | cf;
    return r;
}

template <class T> inline T Neg(T a, uint16_t& flags) {
    return Sub<T>(0, a, 0, flags);
}

// One of the group-1 and 00-3F operations; AND never reaches here.
template <class T> inline T Alu(unsigned op, T a, T b, uint16_t& flags) {
    const unsigned cf = flags & kFlagCF;
    switch (op) {
    case kAdd:
        return Add<T>(a, b, 0, flags);
    case kOr:
        return Logic<T>(a | b, flags);
    case kAdc:
        return Add<T>(a, b, cf, flags);
    case kSbb:
        return Sub<T>(a, b, cf, flags);
    case kXor:
        return Logic<T>(a ^ b, flags);
    default: // kSub, kCmp
        return Sub<T>(a, b, 0, flags);
    }
}

// Shift or rotate by one. Rotates change CF and OF only; shifts also ZF and SF.
template <class T> inline T Shift(unsigned kind, T a, uint16_t& flags) {
    constexpr unsigned top = kBits<T> - 1;
    const unsigned cfIn = flags & kFlagCF;
    const unsigned msb = a >> top;
    const unsigned lsb = a & 1u;
    unsigned r;
    unsigned cf;
    switch (kind) {
    case kRol:
        r = (unsigned{a} << 1) | msb, cf = msb;
        break;
    case kRor:
        r = (a >> 1) | (lsb << top), cf = lsb;
        break;
    case kRcl:
        r = (unsigned{a} << 1) | cfIn, cf = msb;
        break;
    case kRcr:
        r = (a >> 1) | (cfIn << top), cf = lsb;
        break;
    case kShr:
        r = a >> 1, cf = lsb;
        break;
    case kSar:
        r = (a >> 1) | (a & kSign<T>), cf = lsb;
        break;
    default: // kShl, kSal
        r = unsigned{a} << 1, cf = msb;
        break;
    }
    const T result = static_cast<T>(r);
    const unsigned newMsb = result >> top;
    bool of;
    switch (kind) {
    case kRor:
    case kRcr:
        of = (newMsb ^ (result >> (top - 1))) & 1u;
        break;
    case kShr:
        of = msb;
        break;
    case kSar:
        of = false;
        break;
    default: // ROL, RCL, SHL: the top bit against the bit shifted out
        of = newMsb ^ cf;
        break;
    }
    uint16_t changed = kFlagCF | kFlagOF;
    uint16_t set = Bit(cf, kFlagCF) | Bit(of, kFlagOF);
    if (kind >= kShl) {
        changed |= kFlagZF | kFlagSF;
        set |= ZeroSign(result);
    }
    flags = (flags & ~changed) | set;
    return result;
}

} // namespace wd::engine::emu16
