/*
 * Packs a Frame into the fixed 24-byte layout and reads it back, rejecting a packet with the wrong
 * size, wrong magic, or a kind the reading end may not receive.
 */
#include "window_frame.h"

#include <cstring>

namespace wd::platform::detail {
namespace {

// The least significant byte goes first, whatever the host's own byte order, so both ends agree on
// the layout.
void Put(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

uint32_t Get(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

} // namespace

void EncodeFrame(const Frame& frame, uint8_t (&out)[kFrameSize]) {
    Put(out, kFrameMagic);
    Put(out + 4, uint32_t(frame.kind));
    Put(out + 8, frame.serial);
    Put(out + 12, frame.message);
    Put(out + 16, frame.wParam);
    // lParam travels as its two's-complement bit pattern, and DecodeFrame turns it back into
    // int32_t, so -1 goes out as 0xFFFFFFFF and comes back as -1.
    Put(out + 20, uint32_t(frame.lParam));
}

bool DecodeFrame(const uint8_t* data, std::size_t size, FrameReader reader, Frame& frame) {
    if (size != kFrameSize || Get(data) != kFrameMagic)
        return false;
    const uint32_t kind = Get(data + 4);
    const bool allowed = reader == FrameReader::Window ? kind == uint32_t(FrameKind::Post) ||
                                                             kind == uint32_t(FrameKind::Send)
                                                       : kind == uint32_t(FrameKind::Reply);
    if (!allowed)
        return false;
    frame.kind = FrameKind(kind);
    frame.serial = Get(data + 8);
    frame.message = Get(data + 12);
    frame.wParam = Get(data + 16);
    frame.lParam = int32_t(Get(data + 20));
    return true;
}

} // namespace wd::platform::detail
