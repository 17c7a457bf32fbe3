#pragma once
// The frames on a window-message connection. Every frame has the same size and travels
// as one packet of a SOCK_SEQPACKET socket, so a post is written whole or not at all.
//
//   offset  0  magic   "WDM1"
//           4  kind    1 post, 2 synchronous send, 3 reply to a send
//           8  serial  of the send a reply answers (0 in a post)
//          12  message
//          16  wParam
//          20  lParam  (in a reply: the handler's result)
//
// A sender writes posts and sends and reads replies; the window's side reads posts and
// sends and writes replies. Anything else on a connection is malformed and closes it.
#include <cstddef>
#include <cstdint>

namespace wd::platform::detail {

inline constexpr std::size_t kFrameSize = 24;
inline constexpr uint32_t kFrameMagic = 0x314D4457; // "WDM1" in file order

enum class FrameKind : uint32_t { Post = 1, Send = 2, Reply = 3 };

// Which end of a connection reads the frame.
enum class FrameReader { Window, Sender };

struct Frame {
    FrameKind kind = FrameKind::Post;
    uint32_t serial = 0;
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
};

void EncodeFrame(const Frame& frame, uint8_t (&out)[kFrameSize]);

// False for a packet that is not one whole frame of a kind this end may receive.
bool DecodeFrame(const uint8_t* data, std::size_t size, FrameReader reader, Frame& frame);

} // namespace wd::platform::detail
