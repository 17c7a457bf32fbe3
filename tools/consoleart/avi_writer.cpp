/*
 * Assembles a video-only AVI file in memory from finished JPEG frames. U32 and U16 write
 * little-endian fields, Chunk wraps a body in a chunk with its size and pad byte, and List puts a
 * type word in front of a list body. The header chunks are built first from the frame count and
 * the largest frame. Then one pass over the frames fills the movi list and the idx1 index
 * together, and everything is nested into one RIFF chunk.
 */
#include "avi_writer.h"

#include <QtEndian>
#include <algorithm>

namespace wd::tools {

namespace {

void U32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void U16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

// The size word counts the body without the pad byte; an odd body gets one zero byte so the next
// chunk starts at an even offset. Example: a 5-byte body takes 4 + 4 + 5 + 1 = 14 bytes.
void Chunk(QByteArray& out, const char* id, const QByteArray& body) {
    out.append(id, 4);
    U32(out, quint32(body.size()));
    out.append(body);
    if (body.size() % 2)
        out.append('\0');
}

// Not a chunk itself: the caller wraps the result in a LIST chunk, whose size then includes the
// type word.
QByteArray List(const char* type, const QByteArray& body) {
    QByteArray out(type, 4);
    out.append(body);
    return out;
}

} // namespace

QByteArray MjpegAvi(const QList<QByteArray>& frames, int width, int height, int framesPerSecond) {
    quint32 largest = 0;
    for (const QByteArray& f : frames)
        largest = std::max(largest, quint32(f.size()));

    QByteArray avih;
    // Microseconds per frame: at 8 frames a second this is 125000; framesPerSecond must not be
    // zero.
    U32(avih, quint32(1000000 / framesPerSecond));
    // An upper bound on bytes per second taken from the largest frame: a 6000-byte largest frame
    // at 8 frames a second gives 48000.
    U32(avih, largest * quint32(framesPerSecond));
    U32(avih, 0);
    U32(avih, 0x10); // has an index
    U32(avih, quint32(frames.size()));
    U32(avih, 0);
    U32(avih, 1);
    U32(avih, largest);
    U32(avih, quint32(width));
    U32(avih, quint32(height));
    for (int i = 0; i < 4; ++i)
        U32(avih, 0);

    QByteArray strh("vidsMJPG", 8);
    U32(strh, 0);
    U16(strh, 0);
    U16(strh, 0);
    U32(strh, 0);
    // A scale of 1 with the rate below makes the stream run at framesPerSecond frames a second.
    U32(strh, 1);
    U32(strh, quint32(framesPerSecond));
    U32(strh, 0);
    U32(strh, quint32(frames.size()));
    U32(strh, largest);
    U32(strh, 0xFFFFFFFFu);
    U32(strh, 0);
    U16(strh, 0);
    U16(strh, 0);
    U16(strh, quint16(width));
    U16(strh, quint16(height));

    QByteArray strf;
    // A 40-byte bitmap header: one plane, 24 bits, the MJPG code and an image size of width times
    // height times 3, for 432 by 270 that is 349920.
    U32(strf, 40);
    U32(strf, quint32(width));
    U32(strf, quint32(height));
    U16(strf, 1);
    U16(strf, 24);
    strf.append("MJPG", 4);
    U32(strf, quint32(width * height * 3));
    for (int i = 0; i < 4; ++i)
        U32(strf, 0);

    QByteArray strl;
    Chunk(strl, "strh", strh);
    Chunk(strl, "strf", strf);
    QByteArray hdrl;
    Chunk(hdrl, "avih", avih);
    Chunk(hdrl, "LIST", List("strl", strl));

    QByteArray movi;
    QByteArray idx1;
    for (const QByteArray& f : frames) {
        // Offsets count from the "movi" type word.
        idx1.append("00dc", 4);
        U32(idx1, 0x10); // key frame
        // The first frame's chunk starts right after the 4-byte "movi" type word, so its offset is
        // 4. A second frame after a 5000-byte first one is at 4 + 8 + 5000 = 5012.
        U32(idx1, quint32(movi.size() + 4));
        U32(idx1, quint32(f.size()));
        Chunk(movi, "00dc", f);
    }

    QByteArray body("AVI ", 4);
    Chunk(body, "LIST", List("hdrl", hdrl));
    Chunk(body, "LIST", List("movi", movi));
    Chunk(body, "idx1", idx1);
    QByteArray out;
    Chunk(out, "RIFF", body);
    return out;
}

} // namespace wd::tools
