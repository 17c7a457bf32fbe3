#pragma once
// How the fuzz targets over hostile table sets (the table loader's, the virus list's)
// read their input, shared with the program that writes their seeds: a mode byte, then
// table files 1, 3 and 2 and a signature file, each a 32-bit little-endian length and its
// bytes, then the data of a search window (or of a table file 1 that replaces the loaded
// one).
#include <cstddef>
#include <cstdint>
#include <string>

namespace wd::engine::fuzz {

enum Mode : uint8_t {
    kLaterStepsDone = 1,  // the macro and name tables' steps stand in as done
    kRawSignature = 2,    // the signature file as given, not made for the files
    kSearchAfterLoad = 4, // search the window with the tree walk and the index
    kReplaceTable1 = 8,   // the window replaces table file 1 after the load (virus list)
};

struct TableSetInput {
    uint8_t mode = 0;
    std::string table1, table3, table2, signature, window;
};

inline bool TakeChunk(const uint8_t*& p, const uint8_t* end, std::string& out) {
    if (end - p < 4)
        return false;
    uint32_t n = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    p += 4;
    if (static_cast<size_t>(end - p) < n)
        return false;
    out.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
}

inline bool ParseInput(const uint8_t* data, size_t size, TableSetInput& in) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    if (p == end)
        return false;
    in.mode = *p++;
    if (!TakeChunk(p, end, in.table1) || !TakeChunk(p, end, in.table3) ||
        !TakeChunk(p, end, in.table2) || !TakeChunk(p, end, in.signature))
        return false;
    in.window.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
    return true;
}

inline std::string WriteInput(const TableSetInput& in) {
    std::string out(1, static_cast<char>(in.mode));
    for (const std::string* chunk : {&in.table1, &in.table3, &in.table2, &in.signature}) {
        uint32_t n = static_cast<uint32_t>(chunk->size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(n >> (8 * i)));
        out += *chunk;
    }
    return out + in.window;
}

} // namespace wd::engine::fuzz
